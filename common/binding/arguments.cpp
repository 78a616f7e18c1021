/*
 * Turns a call's raw positional and keyword arguments into one value per declared parameter, then
 * into C++ numbers and truth values. The binder fills a slot vector indexed like the signature's
 * parameters: positional values first, then keywords, then the checks for surplus and missing
 * values. Mismatches leave as Python TypeErrors that name the operation, while exceptions raised
 * by a value's own conversion pass through unchanged.
 */
#include "arguments.hpp"

#include <string>

namespace quintara::binding {

namespace {

std::string quoted(std::string_view name) {
  std::string text = "'";
  text += name;
  text += "'";
  return text;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": CPython's list of missing names.
std::string name_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    }
    text += quoted(names[i]);
  }
  return text;
}

// Never returns, so callers may go on as if their check had passed: to_amount dereferences its
// optional right after.
[[noreturn]] void fail(const Signature& signature, const std::string& what) {
  throw py::type_error(std::string(signature.name) + "() " + what);
}

}  // namespace

std::string text_signature(const Signature& signature) {
  std::string text(signature.name);
  text += "(";
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += signature.parameters[i];
  }
  text += ")\n--\n\n";
  return text;
}

std::vector<py::object> bind_arguments(const Signature& signature, const py::args& args,
                                       const py::kwargs& kwargs) {
  const std::size_t count = signature.parameters.size();
  const std::size_t given = args.size();
  // A default-constructed py::object holds a null pointer, which marks a parameter as not yet
  // given; Python's None is a non-null object and counts as given.
  std::vector<py::object> values(count);
  // Surplus positional values are passed over here and reported only after the keywords, so a bad
  // keyword wins over a wrong count.
  for (std::size_t i = 0; i < given && i < count; ++i) {
    values[i] = py::reinterpret_borrow<py::object>(args[i]);
  }

  // CPython settles the keywords before it counts the positional values.
  for (const auto& item : kwargs) {
    PyObject* key = item.first.ptr();
    if (!PyUnicode_Check(key)) {
      throw py::type_error("keywords must be strings");
    }
    // Ends equal to count when no name matches; that case must be tested before values[index] is
    // read.
    std::size_t index = 0;
    while (index < count && PyUnicode_CompareWithASCIIString(
                                key, std::string(signature.parameters[index]).c_str()) != 0) {
      ++index;
    }
    // The key is formatted by Python itself, so any text (a lone surrogate, a NUL) shows
    // as CPython shows it.
    const char* problem = index == count  ? "got an unexpected keyword argument"
                          : values[index] ? "got multiple values for argument"
                                          : nullptr;
    if (problem != nullptr) {
      const std::string name(signature.name);
      PyErr_Format(PyExc_TypeError, "%s() %s '%U'", name.c_str(), problem, key);
      throw py::error_already_set();
    }
    values[index] = py::reinterpret_borrow<py::object>(item.second);
  }

  if (given > count) {
    fail(signature, "takes " + std::to_string(count) + " positional argument" +
                        (count == 1 ? "" : "s") + " but " + std::to_string(given) +
                        (given == 1 ? " was" : " were") + " given");
  }

  // With parameters a, b, c and only b=1 given, slots 0 and 2 are still null: "missing 2 required
  // positional arguments: 'a' and 'c'".
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < count; ++i) {
    if (!values[i]) {
      missing.push_back(signature.parameters[i]);
    }
  }
  if (!missing.empty()) {
    fail(signature, "missing " + std::to_string(missing.size()) + " required positional argument" +
                        (missing.size() == 1 ? "" : "s") + ": " + name_list(missing));
  }
  return values;
}

std::optional<double> as_real_number(py::handle value) {
  // The test float() makes before it converts: a float, or a type with a conversion.
  const PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
  // A str has neither slot and stops here, although PyNumber_Float would parse text such as "1.5".
  if (!PyFloat_Check(value.ptr()) &&
      (number == nullptr || (number->nb_float == nullptr && number->nb_index == nullptr))) {
    return std::nullopt;
  }
  // PyNumber_Float returns a new reference, so it is stolen, not borrowed; null means a Python
  // exception is already set.
  const auto converted = py::reinterpret_steal<py::object>(PyNumber_Float(value.ptr()));
  if (!converted) {
    throw py::error_already_set();
  }
  return PyFloat_AS_DOUBLE(converted.ptr());
}

double to_amount(const Signature& signature, std::string_view parameter, py::handle value) {
  const std::optional<double> amount = as_real_number(value);
  if (!amount) {
    fail(signature, "argument " + quoted(parameter) + " must be a real number, not " +
                        std::string(Py_TYPE(value.ptr())->tp_name));
  }
  return *amount;
}

bool truth(py::handle value) {
  // Gives 1, 0, or -1 with a Python exception set.
  const int result = PyObject_IsTrue(value.ptr());
  if (result < 0) {
    throw py::error_already_set();
  }
  return result == 1;
}

}  // namespace quintara::binding
