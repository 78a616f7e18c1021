// The `Quintara` extension module: binds the host's modules, then publishes the four
// operations. A failed host import fails the load before anything is published.
#include <pybind11/pybind11.h>

#include "host_modules.hpp"
#include "operations.hpp"

namespace quintara::binding {

namespace {

// Kept for the life of the process: the interpreter may outlive any static destructor.
HostModules* bound_modules = nullptr;

}  // namespace

void bind_host_modules() {
  py::object rotaflux = py::module_::import("Rotaflux");
  py::object live_graph = py::module_::import("Live_Graph");
  if (bound_modules == nullptr) {
    bound_modules = new HostModules;
  }
  bound_modules->rotaflux = std::move(rotaflux);
  bound_modules->live_graph = std::move(live_graph);
}

const HostModules& host_modules() {
  return *bound_modules;
}

}  // namespace quintara::binding

PYBIND11_MODULE(Quintara, module) {
  quintara::binding::bind_host_modules();
  quintara::binding::register_operations(module);
}
