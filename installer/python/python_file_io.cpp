/*
 * Runs the base class's file calls with the GIL released and turns pending Python signals into C++
 * exceptions. Each forwarding override hands without_gil a lambda that captures its arguments by
 * reference, which holds because the lambda finishes before the override returns. interrupted()
 * differs: it may run Python code, so it needs the GIL held.
 */
#include "python_file_io.hpp"

#include <cerrno>

namespace quintara::installer::binding {

namespace py = pybind11;

namespace {

// Runs `call` with the GIL released; the errno that the call left is kept across taking
// the GIL back.
template <class Call>
auto without_gil(Call call) {
  PyThreadState* const state = PyEval_SaveThread();
  const auto result = call();
  // Read before PyEval_RestoreThread, which may wait for the GIL and change errno meanwhile.
  const int error = errno;
  PyEval_RestoreThread(state);
  errno = error;
  return result;
}

}  // namespace

int PythonFileIo::open(int folder, const char* path, int flags, mode_t mode) {
  // The FileIo:: qualifier bypasses virtual dispatch; a plain open() with these arguments would
  // call this override again without end.
  return without_gil([&] { return FileIo::open(folder, path, flags, mode); });
}

ssize_t PythonFileIo::read(int fd, void* data, std::size_t size) {
  return without_gil([&] { return FileIo::read(fd, data, size); });
}

ssize_t PythonFileIo::write(int fd, const void* data, std::size_t size) {
  return without_gil([&] { return FileIo::write(fd, data, size); });
}

ssize_t PythonFileIo::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return without_gil([&] { return FileIo::pwrite(fd, data, size, offset); });
}

int PythonFileIo::fsync(int fd) {
  return without_gil([&] { return FileIo::fsync(fd); });
}

int PythonFileIo::ftruncate(int fd, off_t size) {
  return without_gil([&] { return FileIo::ftruncate(fd, size); });
}

int PythonFileIo::allocate(int fd, off_t offset, off_t size) {
  return without_gil([&] { return FileIo::allocate(fd, offset, size); });
}

int PythonFileIo::rename(int from_folder, const char* from, int to_folder, const char* to) {
  return without_gil([&] { return FileIo::rename(from_folder, from, to_folder, to); });
}

void PythonFileIo::interrupted() {
  // Nonzero means a handler raised and left its exception set, which error_already_set then
  // carries to the caller.
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
}

}  // namespace quintara::installer::binding
