// Safe replacement of a file's whole content.
//
// The new content goes to a temporary file in the same folder, is flushed to the disk
// and only then renamed over the old file, so a failure at any point (a full disk, a
// refused write, a crash) leaves the old file whole: a reader sees the old content or
// the new, never a half-written page. The replacement keeps the old file's permission
// bits (and its owner and group where the process may set them), replaces the target of
// a symbolic link rather than the link, and is refused, before anything is written,
// wherever Python's open(path, 'w') would refuse to open the file.
//
// Every line feed written becomes the platform's native line end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quintara::installer {

// The system calls through which a replacement writes; a test substitutes its own to
// make a rewrite fail part-way.
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
};

// The real system calls.
FileIo& system_file_io();

// Receives the new content, piece after piece.
class ContentSink {
 public:
  virtual ~ContentSink() = default;
  virtual void write(std::string_view text) = 0;
};

// Replaces the content of the file at `path` with what `produce` writes to the sink;
// throws FileError, or whatever `produce` throws, and then leaves the file as it was.
// `produce` runs only once the file is known to be writable.
void replace_file(const std::string& path, const std::function<void(ContentSink&)>& produce,
                  FileIo& io = system_file_io());

}  // namespace quintara::installer
