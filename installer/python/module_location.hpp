// Where the installer's own library file lies.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::installer::binding {

namespace py = pybind11;

// The path of this library file as the system loaded it, as a Python str.
py::str own_library_path();

}  // namespace quintara::installer::binding
