/*
 * Reads the time, the date and pauses from Python's time module and hands the run plain C++
 * values. Answers are checked on the way, so a wrong one raises instead of reaching the run. The
 * date fields share one helper that checks presence, then type, then range.
 */
#include "python_clock.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "arguments.hpp"
#include "host_answers.hpp"

namespace quintara::binding {

namespace py = pybind11;

namespace {

py::object time_module() {
  return py::module_::import("time");
}

// One field of a time.localtime answer, a whole number from `lowest` to `highest`.
int date_field(py::handle local, const char* field, int lowest, int highest, const char* what) {
  const auto value = py::reinterpret_steal<py::object>(PyObject_GetAttrString(local.ptr(), field));
  if (!value) {
    // Only a missing field is a wrong form; any other failure is the answer's own.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      throw py::error_already_set();
    }
    // The pending AttributeError must be cleared first, since wording the refusal runs Python
    // code, the answer's repr.
    PyErr_Clear();
    refuse_type("time.localtime", local, "which is not a local time");
  }
  if (!is_whole_number(value)) {
    refuse_type("time.localtime", local,
                std::string("whose ") + field + " " + shown(value) + " is not a whole number");
  }
  // A number beyond 64 bits arrives clipped to the nearest limit and still fails the range check;
  // a tm_mon of 13 is refused with "whose tm_mon 13 is not a month".
  const std::int64_t number = as_int64(value);
  if (number < lowest || number > highest) {
    refuse_value("time.localtime", local,
                 std::string("whose ") + field + " " + shown(value) + " is not " + what);
  }
  return static_cast<int>(number);
}

}  // namespace

double PythonClock::now() {
  const py::object answer = time_module().attr("time")();
  const std::optional<double> seconds = answer_number("time.time", answer, "", answer);
  if (!seconds) {
    refuse_type("time.time", answer, "which is not a number");
  }
  return *seconds;
}

void PythonClock::sleep(double seconds) {
  time_module().attr("sleep")(seconds);
}

CalendarDate PythonClock::today() {
  // All three fields come from one answer, so a midnight between two reads cannot mix two dates.
  const py::object local = time_module().attr("localtime")();
  return {date_field(local, "tm_year", 1, 9999, "a year from 1 to 9999"),
          date_field(local, "tm_mon", 1, 12, "a month"),
          date_field(local, "tm_mday", 1, 31, "a day of the month")};
}

}  // namespace quintara::binding
