// The host's modules, bound by name when `Quintara` is loaded.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

namespace py = pybind11;

// `Rotaflux` (the host's main module) and `Live_Graph` (its live-graph component).
struct HostModules {
  py::object rotaflux;
  py::object live_graph;
};

// Imports `Rotaflux`, then `Live_Graph`; an import failure propagates unchanged.
void bind_host_modules();

// The modules bound at load.
const HostModules& host_modules();

// Whether a load has bound them already.
bool host_modules_bound();

}  // namespace quintara::binding
