// A text file as the editing operations see it: strictly decoded UTF-8, split into
// lines in universal-newline fashion.
//
// A carriage return followed by a line feed, a lone carriage return and a lone line
// feed each end a line and all read as one line feed; every line keeps its line feed
// and the last one has none when the file does not end with a line end. Lines are held
// as UTF-8 bytes: a substring of valid UTF-8 text is the same whether counted in bytes
// or in characters, so matching needs no decoding to code points.
//
// Invalid UTF-8 is reported exactly as Python's text mode reports it. That reader hands
// the file to an incremental decoder in chunks of kReadChunkSize bytes, each prefixed
// with the incomplete sequence left over from the previous chunk, and decodes the
// leftover with a final call at the end of the file; the failure's byte run and
// positions are those of the call that failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintara::installer {

using Lines = std::vector<std::string>;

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

// Splits decoded text into lines, translating every line end to a line feed.
Lines split_lines(std::string_view text);

// require_utf8_text, then split_lines.
Lines decode_lines(std::string_view bytes);

// Reads the whole file at `path` and decodes it into lines; throws FileError or
// DecodeError.
Lines read_lines(const std::string& path);

}  // namespace quintara::installer
