// The four operations that the `Quintara` module publishes.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

void register_operations(pybind11::module_& module);

}  // namespace quintara::binding
