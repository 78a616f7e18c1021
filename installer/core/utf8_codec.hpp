// Strict UTF-8, decoded exactly as CPython decodes it.
//
// Invalid UTF-8 is reported as Python's text mode reports it. That reader hands the file
// to an incremental decoder in chunks of kReadChunkSize bytes, each prefixed with the
// incomplete sequence left over from the previous chunk, and decodes the leftover with a
// final call at the end of the file; the failure's byte run and positions are those of
// the call that failed.
#pragma once

#include <cstddef>
#include <string_view>

#include "text_codec.hpp"

namespace quintara::installer {

// The byte count of one read of Python's text-mode reader.
inline constexpr std::size_t kReadChunkSize = 8192;

// The outcome of one call of CPython's strict UTF-8 decoder on `data`.
struct Utf8Check {
  std::size_t consumed = 0;  // bytes decoded; an incomplete tail is left pending
  bool failed = false;
  std::size_t start = 0;  // the failure's byte range in `data`
  std::size_t end = 0;
  const char* reason = "";
};

// Runs CPython's UTF-8 decoder logic on `data`; with `final` false an incomplete
// sequence at the end is left unconsumed instead of failing.
Utf8Check check_utf8(std::string_view data, bool final);

// Throws DecodeError unless `bytes` is valid UTF-8, reporting as Python's text mode does.
void require_utf8_text(std::string_view bytes);

}  // namespace quintara::installer
