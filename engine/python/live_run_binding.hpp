// `Quintara_Strategy`: the live run called from the host.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

// Binds the eleven arguments, then plays the run on the host's modules and Python's clock.
void live_run(const pybind11::args& args, const pybind11::kwargs& kwargs);

}  // namespace quintara::binding
