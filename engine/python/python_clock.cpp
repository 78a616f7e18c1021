#include "python_clock.hpp"

#include <pybind11/pybind11.h>

namespace quintara::binding {

namespace py = pybind11;

namespace {

py::object time_module() {
  return py::module_::import("time");
}

}  // namespace

double PythonClock::now() {
  return py::cast<double>(time_module().attr("time")());
}

void PythonClock::sleep(double seconds) {
  time_module().attr("sleep")(seconds);
}

CalendarDate PythonClock::today() {
  const py::object local = time_module().attr("localtime")();
  return {py::cast<int>(local.attr("tm_year")), py::cast<int>(local.attr("tm_mon")),
          py::cast<int>(local.attr("tm_mday"))};
}

}  // namespace quintara::binding
