// The installer's system calls as a Python host needs them.
//
// Each call that may block runs with the GIL released, so that the host's other threads
// go on while a page (a FIFO, a slow mount) keeps the call waiting. A signal that
// interrupts a call runs the host's Python signal handlers, as Python's own file calls
// do: when one raises (KeyboardInterrupt for Ctrl-C), the operation ends with that
// exception; otherwise the call is retried.
#pragma once

#include <pybind11/pybind11.h>

#include "file_system.hpp"

namespace quintara::installer::binding {

class PythonFileIo final : public FileIo {
 public:
  int open(const Folder* folder, const std::string& path, OpenMode mode, FileHandle& file) override;
  int read(const FileHandle& file, void* data, std::size_t size, std::size_t& count) override;
  int write(const FileHandle& file, const void* data, std::size_t size,
            std::size_t& count) override;
  int write_at(const FileHandle& file, const void* data, std::size_t size, std::uint64_t offset,
               std::size_t& count) override;
  int sync(const FileHandle& file) override;
  int truncate(const FileHandle& file, std::uint64_t size) override;
  int reserve(const FileHandle& file, std::uint64_t size) override;
  int replace(const FileHandle& file, const Folder& folder, const std::string& from,
              const std::string& to) override;
  void interrupted() override;
};

}  // namespace quintara::installer::binding
