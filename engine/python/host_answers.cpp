/*
 * Turns what a host's operation returned into C++ numbers, or into Python errors that name the
 * operation and quote the answer. Whole numbers are recognised first and then converted exactly
 * sized or to the nearest double; other numbers go through the shared real-number conversion,
 * whose range failures are reworded here. All of it calls Python, so the GIL must be held.
 */
#include "host_answers.hpp"

#include <cmath>
#include <utility>

#include "arguments.hpp"

namespace quintara::binding {

namespace {

// Whether `number` converts to float by the code of int, Decimal or Fraction, whose
// failures say only that the value is beyond a float. A subclass that keeps that
// conversion counts; one with a __float__ of its own, or a type that converts only
// through its own __index__, runs the host's code.
bool converts_as_a_python_number(py::handle number) {
  // Looked up on the type, as Python does for special methods, so an attribute set on the instance
  // has no say.
  const py::object conversion =
      py::getattr(reinterpret_cast<PyObject*>(Py_TYPE(number.ptr())), "__float__", py::none());
  if (conversion.is_none()) {
    return false;
  }
  const std::pair<const char*, const char*> kinds[] = {
      {"builtins", "int"}, {"decimal", "Decimal"}, {"fractions", "Fraction"}};
  for (const auto& [module, type] : kinds) {
    // Identity is the test: a subclass that inherits the conversion gives the same object, one
    // that overrides it a different one.
    if (conversion.is(py::module_::import(module).attr(type).attr("__float__"))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string shown(py::handle answer) {
  // This may run the host's own __repr__, whose exception would then replace the message being
  // built.
  std::string text = py::cast<std::string>(py::repr(answer));
  constexpr std::size_t kLongest = 200;
  if (text.size() > kLongest) {
    text = text.substr(0, kLongest) + "...";
  }
  return text;
}

void refuse_type(const char* operation, py::handle answer, const std::string& what) {
  throw py::type_error(std::string(operation) + " returned " + shown(answer) + ", " + what);
}

void refuse_value(const char* operation, py::handle answer, const std::string& what) {
  throw py::value_error(std::string(operation) + " returned " + shown(answer) + ", " + what);
}

bool is_whole_number(py::handle value) {
  // A bool has __index__ too, so True would otherwise pass as 1.
  return PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

std::int64_t as_int64(py::handle value) {
  // With no exception type given, a number out of range is clipped to the nearest limit instead of
  // raising.
  const Py_ssize_t number = PyNumber_AsSsize_t(value.ptr(), nullptr);
  // -1 is also a valid number, so only a pending error tells a failure.
  if (number == -1 && PyErr_Occurred()) {
    throw py::error_already_set();
  }
  return static_cast<std::int64_t>(number);
}

double as_nearest_double(py::handle whole) {
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(whole.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  const double nearest = PyLong_AsDouble(index.ptr());
  if (nearest == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
      throw py::error_already_set();
    }
    // The comparison below must not start with an error pending. Beyond a double, only the sign
    // matters: 10**400 becomes HUGE_VAL and -10**400 its negative.
    PyErr_Clear();
    const int negative = PyObject_RichCompareBool(index.ptr(), py::int_(0).ptr(), Py_LT);
    if (negative < 0) {
      throw py::error_already_set();
    }
    return negative == 1 ? -HUGE_VAL : HUGE_VAL;
  }
  return nearest;
}

std::optional<double> answer_number(const char* operation, py::handle answer,
                                    const std::string& what, py::handle number) {
  try {
    return as_real_number(number);
  } catch (py::error_already_set& failure) {
    // Only range and value errors from Python's own number types are reworded; errors raised by
    // the host's code pass through unchanged.
    if ((!failure.matches(PyExc_OverflowError) && !failure.matches(PyExc_ValueError)) ||
        !converts_as_a_python_number(number)) {
      throw;
    }
    const std::string which = what.empty() ? "which" : what + " " + shown(number);
    const std::string message = std::string(operation) + " returned " + shown(answer) + ", " +
                                which + " has no float value (" +
                                py::cast<std::string>(py::str(failure.value())) + ")";
    // Sets the new error with the old one as its cause; the throw below then picks it up.
    py::raise_from(failure, PyExc_ValueError, message.c_str());
    throw py::error_already_set();
  }
}

}  // namespace quintara::binding
