// The failures of the text-editing core.
//
// Each type carries what a caller needs to report the failure in its own terms: the
// Python binding turns a FileError into the OSError subclass that Python's own open(),
// read() and write() raise for the same errno, naming the file the call was working on,
// and a DecodeError into the UnicodeDecodeError that Python's text mode raises for the
// same bytes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quintara::installer {

// What a failed system call was working on, which decides what the message names.
enum class FileRole {
  page,            // opening the page: named as the caller gave it, as open() names it
  open_page,       // reading or writing the open page: named as the caller gave it too,
                   // since a load touches two pages and the cause alone does not say which
  temporary_file,  // the replacement beside the page: named by its own path
};

// A system call on a file failed.
class FileError : public std::runtime_error {
 public:
  FileError(int error_number, FileRole role, std::string path);

  int error_number() const noexcept { return error_number_; }
  FileRole role() const noexcept { return role_; }
  // The caller's path of the page, or the path of the temporary file.
  const std::string& path() const noexcept { return path_; }

 private:
  int error_number_;
  FileRole role_;
  std::string path_;
};

// The file's bytes are not valid UTF-8 (the native codec's failure; other encodings fail
// with the binding's own errors).
//
// `object` is the byte run the decoder was given when it failed and `start`/`end` are
// positions inside it: a reader that decodes in chunks reports positions relative to the
// chunk (with the bytes left pending from the one before), not to the file.
class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string object, std::size_t start, std::size_t end, std::string reason);

  const std::string& object() const noexcept { return object_; }
  std::size_t start() const noexcept { return start_; }
  std::size_t end() const noexcept { return end_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::string object_;
  std::size_t start_;
  std::size_t end_;
  std::string reason_;
};

// The page changed under the edit: another process wrote to it, or put another file
// under its name, between the read and the replacement. Nothing was written.
class PageChangedError : public std::runtime_error {
 public:
  explicit PageChangedError(std::string path);

  // What the message says after the quoted path.
  static constexpr const char* kWhatHappened =
      " changed while it was being edited: it is left as the other process made it, without "
      "this edit";

  // The caller's path of the page.
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// The page is not a regular file (a FIFO, a device, a socket): a rewrite would send the
// text into it as a stream, where nothing keeps it, so it is refused before anything is
// written. `kind` names what the page is ("a FIFO").
class NotARegularFileError : public std::runtime_error {
 public:
  NotARegularFileError(std::string path, std::string kind);

  // What the message says after the quoted path.
  static std::string what_happened(const std::string& kind);

  const std::string& path() const noexcept { return path_; }
  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string path_;
  std::string kind_;
};

// The three-line insertion needs a line after the anchor line that the file lacks.
class MissingLineError : public std::out_of_range {
 public:
  MissingLineError() : std::out_of_range("list index out of range") {}
};

}  // namespace quintara::installer
