#include "python_file_io.hpp"

namespace quintara::installer::binding {

namespace py = pybind11;

namespace {

// Runs `call` with the GIL released.
template <class Call>
int without_gil(Call call) {
  PyThreadState* const state = PyEval_SaveThread();
  const int result = call();
  PyEval_RestoreThread(state);
  return result;
}

}  // namespace

int PythonFileIo::open(const Folder* folder, const std::string& path, OpenMode mode,
                       FileHandle& file) {
  return without_gil([&] { return FileIo::open(folder, path, mode, file); });
}

int PythonFileIo::read(const FileHandle& file, void* data, std::size_t size, std::size_t& count) {
  return without_gil([&] { return FileIo::read(file, data, size, count); });
}

int PythonFileIo::write(const FileHandle& file, const void* data, std::size_t size,
                        std::size_t& count) {
  return without_gil([&] { return FileIo::write(file, data, size, count); });
}

int PythonFileIo::write_at(const FileHandle& file, const void* data, std::size_t size,
                           std::uint64_t offset, std::size_t& count) {
  return without_gil([&] { return FileIo::write_at(file, data, size, offset, count); });
}

int PythonFileIo::sync(const FileHandle& file) {
  return without_gil([&] { return FileIo::sync(file); });
}

int PythonFileIo::truncate(const FileHandle& file, std::uint64_t size) {
  return without_gil([&] { return FileIo::truncate(file, size); });
}

int PythonFileIo::reserve(const FileHandle& file, std::uint64_t size) {
  return without_gil([&] { return FileIo::reserve(file, size); });
}

int PythonFileIo::replace(const FileHandle& file, const Folder& folder, const std::string& from,
                          const std::string& to) {
  return without_gil([&] { return FileIo::replace(file, folder, from, to); });
}

void PythonFileIo::interrupted() {
  // Nonzero means a handler raised and left its exception set, which error_already_set then
  // carries to the caller.
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
}

}  // namespace quintara::installer::binding
