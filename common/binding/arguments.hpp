// Argument binding for the modules' plain operations.
//
// Every operation of both modules takes required parameters that may be passed by
// position or by name. pybind11's own overload machinery reports a mismatch without
// naming the parameter at fault, so the operations are bound over (*args, **kwargs)
// and resolved here, failing with CPython's own wording for functions:
//   "f() missing 1 required positional argument: 'x'"
//   "f() takes 4 positional arguments but 5 were given"
//   "f() got multiple values for argument 'x'"
//   "f() got an unexpected keyword argument 'x'"
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quintara::binding {

namespace py = pybind11;

// A Python-visible operation: its name and its parameters in order.
struct Signature {
  std::string_view name;
  std::vector<std::string_view> parameters;
};

// The signature in CPython's own documentation form, "name(a, b)\n--\n\n", from which
// `__text_signature__`, inspect.signature() and help() read the parameters.
std::string text_signature(const Signature& signature);

// Publishes an operation bound over (*args, **kwargs) under its signature's name, its
// documentation opening with text_signature(), so introspection and stub checkers see
// the very parameters bind_arguments() accepts rather than pybind11's "(*args, **kwargs)".
template <class Function>
void define_operation(py::module_& module, const Signature& signature, Function&& function,
                      std::string_view summary) {
  py::options options;
  options.disable_function_signatures();
  const std::string doc = text_signature(signature).append(summary);
  module.def(std::string(signature.name).c_str(), std::forward<Function>(function), doc.c_str());
}

// Resolves a call to one value per parameter, in parameter order, or throws TypeError.
std::vector<py::object> bind_arguments(const Signature& signature, const py::args& args,
                                       const py::kwargs& kwargs);

// Converts a number the way float() does (float, int, Decimal, numpy scalars, anything
// with __float__ or __index__). Nothing when the value has no such conversion at all;
// a failure of its own conversion propagates as it is, as float() lets it: the host's
// exception from its __float__ or __index__, CPython's TypeError for a __float__ that
// returns a non-float, OverflowError for an int too large for a float.
std::optional<double> as_real_number(py::handle value);

// An amount from the caller; a value without a numeric conversion raises TypeError
// naming the operation and the parameter.
double to_amount(const Signature& signature, std::string_view parameter, py::handle value);

// Python's truth test of a value; an exception from its __bool__ or __len__ propagates.
bool truth(py::handle value);

}  // namespace quintara::binding
