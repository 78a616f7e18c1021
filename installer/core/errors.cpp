/*
 * Builds each failure's message when the error is constructed and keeps the parts beside it, so a
 * caller can report them in its own words. Base classes are initialised before members, which is
 * why the messages can still read the parameters that the members then move from.
 */
#include "errors.hpp"

#include <cstring>
#include <utility>

namespace quintara::installer {

FileError::FileError(int error_number, FileRole role, std::string path)
    : std::runtime_error(std::string(std::strerror(error_number)) + ": '" + path + "'"),
      error_number_(error_number),
      role_(role),
      path_(std::move(path)) {}

PageChangedError::PageChangedError(std::string path)
    : std::runtime_error("'" + path + "'" + kWhatHappened), path_(std::move(path)) {}

NotARegularFileError::NotARegularFileError(std::string path, std::string kind)
    : std::runtime_error("'" + path + "'" + what_happened(kind)),
      path_(std::move(path)),
      kind_(std::move(kind)) {}

std::string NotARegularFileError::what_happened(const std::string& kind) {
  return " is " + kind + ", not a regular file: it is left as it is, without this edit";
}

namespace {

std::string describe_decode_failure(const std::string& object, std::size_t start, std::size_t end,
                                    const std::string& reason) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "'utf-8' codec can't decode ";
  // The byte is shown only if it lies inside `object`. Otherwise a range is named with its last
  // position included: start 3 and end 6 give "3-5".
  if (end == start + 1 && start < object.size()) {
    // Unsigned, because a negative char would index outside kHex; 0xe9 then gives 'e' and '9'.
    const auto byte = static_cast<unsigned char>(object[start]);
    text += "byte 0x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
    text += " in position " + std::to_string(start);
  } else {
    text += "bytes in position " + std::to_string(start) + "-" + std::to_string(end - 1);
  }
  return text + ": " + reason;
}

}  // namespace

DecodeError::DecodeError(std::string object, std::size_t start, std::size_t end, std::string reason)
    : std::runtime_error(describe_decode_failure(object, start, end, reason)),
      object_(std::move(object)),
      start_(start),
      end_(end),
      reason_(std::move(reason)) {}

}  // namespace quintara::installer
