// The installer's load: the module values and the three insertions into the host's
// page and script.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::installer::binding {

namespace py = pybind11;

// Binds code1, code2, code3, base_path, file_path_html and file_path_js on the module,
// in this order, then runs the three insertions, each reporting its own failure; the
// pages take all three or none of them.
void run_load_sequence(py::module_& module);

}  // namespace quintara::installer::binding
