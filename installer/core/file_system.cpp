// The platform-neutral half of the file layer: the retrying helpers over FileIo.
#include "file_system.hpp"

#include <algorithm>
#include <cerrno>

namespace quintara::installer {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // Closes the file held so far before taking over the other's. Without the self-check, a handle
    // moved onto itself would close its own file and end up invalid.
    reset();
    native_ = other.release();
  }
  return *this;
}

FileHandle::Native FileHandle::release() {
  const Native native = native_;
  // Marks this handle invalid, so its destructor no longer closes the file; whoever takes the
  // returned value must.
  native_ = kInvalid;
  return native;
}

FileIo& system_file_io() {
  static FileIo io;
  return io;
}

namespace {

// Runs `call` (which answers 0 or an error number) until no signal interrupts it.
template <class Call>
int retrying(FileIo& io, Call call) {
  for (;;) {
    const int error = call();
    if (error != EINTR) {
      return error;
    }
    // May throw, which leaves the loop and the helper that called it. Otherwise the whole call
    // runs again with the same arguments.
    io.interrupted();
  }
}

constexpr std::size_t kReadSize = 1 << 16;

}  // namespace

FileHandle open_file(FileIo& io, const Folder* folder, const std::string& path, OpenMode mode,
                     int& error) {
  FileHandle file;
  error = retrying(io, [&] { return io.open(folder, path, mode, file); });
  if (error != 0) {
    // Keeps the handle and `error` in agreement, so callers may test either.
    file.reset();
  }
  return file;
}

// Appends to what `bytes` already holds. Spare capacity is filled first; once there is none, the
// room doubles, by 64 KiB at least: 65536 bytes used with none spare gives 131072.
int read_to_end(FileIo& io, const FileHandle& file, std::string& bytes) {
  for (;;) {
    const std::size_t used = bytes.size();
    std::size_t room = bytes.capacity() - used;
    if (room == 0) {
      room = std::max(kReadSize, used);
    }
    bytes.resize(used + room);
    std::size_t count = 0;
    const int error = retrying(io, [&] { return io.read(file, bytes.data() + used, room, count); });
    // Cuts off the room that the read did not fill. After an error, the bytes of earlier reads
    // stay.
    bytes.resize(used + (error == 0 ? count : 0));
    if (error != 0 || count == 0) {
      return error;
    }
  }
}

int write_all(FileIo& io, const FileHandle& file, std::string_view data) {
  while (!data.empty()) {
    std::size_t count = 0;
    if (const int error =
            retrying(io, [&] { return io.write(file, data.data(), data.size(), count); })) {
      return error;
    }
    data.remove_prefix(count);
  }
  return 0;
}

int write_all_at(FileIo& io, const FileHandle& file, std::string_view data, std::uint64_t offset) {
  while (!data.empty()) {
    std::size_t count = 0;
    if (const int error = retrying(
            io, [&] { return io.write_at(file, data.data(), data.size(), offset, count); })) {
      return error;
    }
    data.remove_prefix(count);
    // Moves in step with the data: if 4 of 10 bytes went to offset 0, the other 6 go to offset 4.
    offset += count;
  }
  return 0;
}

int sync(FileIo& io, const FileHandle& file) {
  return retrying(io, [&] { return io.sync(file); });
}

int truncate_to(FileIo& io, const FileHandle& file, std::uint64_t size) {
  return retrying(io, [&] { return io.truncate(file, size); });
}

int reserve(FileIo& io, const FileHandle& file, std::uint64_t size) {
  // fallocate(2) rejects a length of zero with EINVAL, which would make emptying a page fail.
  if (size == 0) {
    return 0;
  }
  const int error = retrying(io, [&] { return io.reserve(file, size); });
  // A file system that cannot reserve without lengthening the file gets no reservation:
  // a full disk then fails the write itself, and the old text goes back.
  return error == EOPNOTSUPP || error == ENOSYS ? 0 : error;
}

int rewrite_whole(FileIo& io, const FileHandle& file, std::string_view data) {
  int error = write_all_at(io, file, data, 0);
  if (error == 0) {
    // Cuts the old tail: 6 bytes written over 10 leave 4 to drop.
    error = truncate_to(io, file, data.size());
  }
  if (error == 0) {
    error = sync(io, file);
  }
  return error;
}

int replace_in(FileIo& io, const FileHandle& file, const Folder& folder, const std::string& from,
               const std::string& to) {
  return retrying(io, [&] { return io.replace(file, folder, from, to); });
}

// Every line feed is converted, even one after a carriage return: with "\r\n" as line end, "a\r\n"
// becomes "a\r\r\n". `text` must not point into `out`, whose buffer may move as it grows.
void append_with_native_line_ends(std::string_view text, std::string& out) {
  const std::string_view line_end = native_line_end();
  if (line_end == "\n") {
    out += text;
    return;
  }
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n')) {
    out += text.substr(0, at);
    out += line_end;
    text.remove_prefix(at + 1);
  }
  // The rest after the last line feed, empty when the text ends with one.
  out += text;
}

}  // namespace quintara::installer
