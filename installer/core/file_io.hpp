// The system calls through which the installer reads and writes pages.
//
// Every call that may block (opening a FIFO, reading from a slow mount, writing,
// flushing, reserving space) goes through FileIo, so that the Python binding can let the
// host's other threads run while it waits, and a test can make any of them fail. A call
// that a signal interrupts is retried after `interrupted()`, which lets the binding run
// the host's signal handlers and end the operation with what they raise
// (KeyboardInterrupt for Ctrl-C), as Python's own file calls do.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quintara::installer {

class FileIo {
 public:
  virtual ~FileIo() = default;
  // openat(2); `folder` is a descriptor of a folder or AT_FDCWD.
  virtual int open(int folder, const char* path, int flags, mode_t mode);
  virtual ssize_t read(int fd, void* data, std::size_t size);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t size);
  // Reserves disk space without changing the file's length (fallocate(2) with
  // FALLOC_FL_KEEP_SIZE): 0, or the error number; EOPNOTSUPP where it cannot.
  virtual int allocate(int fd, off_t offset, off_t size);
  // renameat(2).
  virtual int rename(int from_folder, const char* from, int to_folder, const char* to);
  // A call was interrupted by a signal and is about to be retried; may throw to end the
  // operation instead.
  virtual void interrupted() {}
};

// The real system calls, retried on a signal without further ado.
FileIo& system_file_io();

// An open descriptor, closed on every way out.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// The calls below retry what a signal interrupted (after FileIo::interrupted) and
// finish partial transfers. Each answers 0, or the error number of the call that failed.

// Opens `path` relative to `folder`; the descriptor is invalid when the open failed, with
// the error number in `error`.
Descriptor open_file(FileIo& io, int folder, const std::string& path, int flags, int& error,
                     mode_t mode = 0);
int read_to_end(FileIo& io, int fd, std::string& bytes);
int write_all(FileIo& io, int fd, std::string_view data);
int write_all_at(FileIo& io, int fd, std::string_view data, off_t offset);
int sync(FileIo& io, int fd);
int truncate_to(FileIo& io, int fd, off_t size);
// Reserves room for `size` bytes from the start, keeping the length; 0 where the file
// system cannot reserve so.
int reserve(FileIo& io, int fd, off_t size);
// Makes `data` the file's whole content, from its start, and syncs it.
int rewrite_whole(FileIo& io, int fd, std::string_view data);
// Makes the names in `folder` (any descriptor of it, O_PATH too) durable.
int sync_folder(FileIo& io, int folder);
int rename_in(FileIo& io, int folder, const std::string& from, const std::string& to);

}  // namespace quintara::installer
