// `Quintara_Strategy`: the live run called from the host.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

struct Signature;

// The operation's name and its eleven parameters, in order.
const Signature& live_run_signature();

// Binds the eleven arguments, then plays the run on the host's modules and Python's clock.
void live_run(const pybind11::args& args, const pybind11::kwargs& kwargs);

}  // namespace quintara::binding
