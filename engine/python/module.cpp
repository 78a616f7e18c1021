// The `Quintara` extension module: binds the host's modules, then publishes the four
// operations. A failed host import fails the load before anything is published, with
// the host's own error.
#include <pybind11/pybind11.h>

#include "host_modules.hpp"
#include "module_definition.hpp"
#include "operations.hpp"

namespace quintara::binding {

namespace {

// Kept for the life of the process: the interpreter may outlive any static destructor.
HostModules* bound_modules = nullptr;

}  // namespace

void bind_host_modules() {
  py::object rotaflux = py::module_::import("Rotaflux");
  py::object live_graph = py::module_::import("Live_Graph");
  bound_modules = new HostModules{std::move(rotaflux), std::move(live_graph)};
}

const HostModules& host_modules() {
  return *bound_modules;
}

bool host_modules_bound() {
  return bound_modules != nullptr;
}

}  // namespace quintara::binding

namespace {

namespace py = pybind11;

void set_up(py::module_& module) {
  // A fresh import after `del sys.modules[...]` gets the engine already set up: the
  // host's modules stay bound as they were, only the operations are published again.
  if (!quintara::binding::host_modules_bound()) {
    quintara::binding::bind_host_modules();
  }
  quintara::binding::register_operations(module);
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_Quintara() {
  return quintara::binding::define_module<&set_up>(
      "Quintara", "The Quintara staking plan: live run, simulator, estimate and base-unit search.");
}
