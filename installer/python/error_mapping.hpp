// How the core's failures reach a Python caller.
//
// Each failure becomes the exception that Python's own file handling raises for it:
// a FileError becomes the OSError subclass of its errno (FileNotFoundError,
// PermissionError, IsADirectoryError, ...) with Python's message, naming the caller's
// path for the page (a load touches two, so a read or write on the open page names it
// too) and the temporary file when writing that failed. A page that is not a regular
// file becomes an OSError that names it and what it is. A DecodeError
// becomes the UnicodeDecodeError of a text-mode read, and the three-line insertion's
// missing line becomes IndexError. A page that changed under the edit becomes an
// OSError that says so and names the page. A Python exception raised inside the core (by a
// marker, a code text, a codec or a signal handler) passes through as itself.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace quintara::installer::binding {

namespace py = pybind11;

// A path argument as Python's open() takes it: os.fspath() of the object, and the
// file-system bytes of that.
struct PathArgument {
  py::object filename;  // what Python's exceptions name
  std::string native;   // what the system calls get
};

// Converts like open() does; raises TypeError or ValueError as open() would.
PathArgument path_argument(py::handle value);

// Runs `work`; any C++ failure it ends with is rethrown as the matching Python exception.
void with_python_errors(const PathArgument& path, const std::function<void()>& work);

}  // namespace quintara::installer::binding
