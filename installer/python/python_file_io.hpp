// The installer's system calls as a Python host needs them.
//
// Each call that may block runs with the GIL released, so that the host's other threads
// go on while a page (a FIFO, a slow mount) keeps the call waiting. A signal that
// interrupts a call runs the host's Python signal handlers, as Python's own file calls
// do: when one raises (KeyboardInterrupt for Ctrl-C), the operation ends with that
// exception; otherwise the call is retried.
#pragma once

#include <pybind11/pybind11.h>

#include "file_io.hpp"

namespace quintara::installer::binding {

class PythonFileIo final : public FileIo {
 public:
  int open(int folder, const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* data, std::size_t size) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int allocate(int fd, off_t offset, off_t size) override;
  int rename(int from_folder, const char* from, int to_folder, const char* to) override;
  void interrupted() override;
};

}  // namespace quintara::installer::binding
