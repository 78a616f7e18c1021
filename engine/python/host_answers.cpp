#include "host_answers.hpp"

namespace quintara::binding {

std::string shown(py::handle answer) {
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
  return PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

std::int64_t as_int64(py::handle value) {
  const Py_ssize_t number = PyNumber_AsSsize_t(value.ptr(), nullptr);
  if (number == -1 && PyErr_Occurred()) {
    throw py::error_already_set();
  }
  return static_cast<std::int64_t>(number);
}

}  // namespace quintara::binding
