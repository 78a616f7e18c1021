/*
 * Sends console lines to Python's print, which needs the GIL, and runs computations with it
 * released until they end.
 */
#include "python_console.hpp"

#include <pybind11/pybind11.h>

namespace quintara::binding {

namespace py = pybind11;

void PythonConsole::line(std::string_view text) {
  py::print(py::str(text.data(), text.size()));
}

void GilReleasingComputation::run(const std::function<void()>& work) {
  py::gil_scoped_release release;
  work();
}

}  // namespace quintara::binding
