/*
 * Puts the POSIX file calls behind one object and builds on it helpers that answer 0 or an error
 * number. Interrupted calls are repeated in one shared loop, and the read and write helpers add
 * loops of their own for partial transfers. The whole-file rewrite chains these helpers and stops
 * at the first error.
 */
#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace quintara::installer {

int FileIo::open(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
ssize_t FileIo::read(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}
ssize_t FileIo::write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
ssize_t FileIo::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int FileIo::fsync(int fd) {
  return ::fsync(fd);
}
int FileIo::ftruncate(int fd, off_t size) {
  return ::ftruncate(fd, size);
}
// Unlike its neighbours this answers the error number itself, not -1 with errno, so its caller
// needs its own retry loop.
int FileIo::allocate(int fd, off_t offset, off_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, size) == 0 ? 0 : errno;
#else
  (void)fd;
  (void)offset;
  (void)size;
  return EOPNOTSUPP;
#endif
}
int FileIo::rename(int from_folder, const char* from, int to_folder, const char* to) {
  return ::renameat(from_folder, from, to_folder, to);
}

FileIo& system_file_io() {
  static FileIo io;
  return io;
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test, assigning a descriptor to itself would close the file it holds.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

// The caller now owns the descriptor and must close it; this object holds -1, so a later reset
// closes nothing.
int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Descriptor::reset() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

namespace {

// Runs `call` (which answers -1 with errno set on failure) until no signal interrupts it;
// answers 0 or the error number.
template <class Call>
int retrying(FileIo& io, Call call) {
  for (;;) {
    if (call() >= 0) {
      return 0;
    }
    // Saved at once, since any later call may overwrite errno.
    const int error = errno;
    if (error != EINTR) {
      return error;
    }
    io.interrupted();
  }
}

constexpr std::size_t kReadSize = 1 << 16;

}  // namespace

// On failure `error` is set and the Descriptor holds -1.
Descriptor open_file(FileIo& io, int folder, const std::string& path, int flags, int& error,
                     mode_t mode) {
  int fd = -1;
  error = retrying(io, [&] { return fd = io.open(folder, path.c_str(), flags, mode); });
  return Descriptor(fd);
}

int read_to_end(FileIo& io, int fd, std::string& bytes) {
  for (;;) {
    const std::size_t used = bytes.size();
    std::size_t room = bytes.capacity() - used;
    if (room == 0) {
      // Spare capacity is used up first. A full string then grows by at least 65536 bytes, or by
      // its own length once that is larger, so a big file takes few reallocations.
      room = std::max(kReadSize, used);
    }
    bytes.resize(used + room);
    ssize_t count = 0;
    const int error = retrying(io, [&] { return count = io.read(fd, bytes.data() + used, room); });
    // Cuts the string back to what arrived. On an error the count is -1 and must not be used as a
    // size; the bytes read earlier stay.
    bytes.resize(used + (error == 0 ? static_cast<std::size_t>(count) : 0));
    if (error != 0 || count == 0) {
      return error;
    }
  }
}

int write_all(FileIo& io, int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t count = 0;
    if (const int error =
            retrying(io, [&] { return count = io.write(fd, data.data(), data.size()); })) {
      return error;
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round sends the
    // other 6.
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

int write_all_at(FileIo& io, int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    ssize_t count = 0;
    if (const int error =
            retrying(io, [&] { return count = io.pwrite(fd, data.data(), data.size(), offset); })) {
      return error;
    }
    data.remove_prefix(static_cast<std::size_t>(count));
    // pwrite does not move the file's own position, so the offset must advance together with the
    // data.
    offset += static_cast<off_t>(count);
  }
  return 0;
}

int sync(FileIo& io, int fd) {
  return retrying(io, [&] { return io.fsync(fd); });
}

int truncate_to(FileIo& io, int fd, off_t size) {
  return retrying(io, [&] { return io.ftruncate(fd, size); });
}

int reserve(FileIo& io, int fd, off_t size) {
  // fallocate refuses a length of 0, and an empty text needs no room.
  if (size == 0) {
    return 0;
  }
  for (;;) {
    const int error = io.allocate(fd, 0, size);
    // A file system that cannot reserve without lengthening the file gets no
    // reservation: a full disk then fails the write itself, and the old text goes back.
    if (error == EOPNOTSUPP || error == ENOSYS) {
      return 0;
    }
    if (error != EINTR) {
      return error;
    }
    io.interrupted();
  }
}

// The cut comes after the write: 60 new bytes over a 100-byte file leave 40 old ones until then. A
// failure part-way can leave new and old text mixed, so the caller must be able to restore it.
int rewrite_whole(FileIo& io, int fd, std::string_view data) {
  int error = write_all_at(io, fd, data, 0);
  if (error == 0) {
    error = truncate_to(io, fd, static_cast<off_t>(data.size()));
  }
  if (error == 0) {
    error = sync(io, fd);
  }
  return error;
}

// Syncing a file does not cover its name; a rename is made durable by syncing the folder that
// holds the entry.
int sync_folder(FileIo& io, int folder) {
  const Descriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened) {
    return errno;
  }
  return sync(io, opened.get());
}

// Both names are resolved in the same folder, and an existing `to` is replaced in one step.
int rename_in(FileIo& io, int folder, const std::string& from, const std::string& to) {
  return retrying(io, [&] { return io.rename(folder, from.c_str(), folder, to.c_str()); });
}

}  // namespace quintara::installer
