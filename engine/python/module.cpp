// The `Quintara` extension module: binds the host's modules, then publishes the four
// operations. A failed host import fails the load before anything is published, with
// the host's own error: pybind11's module macro would wrap it in "initialization
// failed", so the module definition is written out here, with multi-phase init.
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

int execute_module(PyObject* raw_module) {
  try {
    auto module = py::reinterpret_borrow<py::module_>(raw_module);
    // A fresh import after `del sys.modules[...]` gets the engine already set up: the
    // host's modules stay bound as they were, only the operations are published again.
    if (!quintara::binding::host_modules_bound()) {
      quintara::binding::bind_host_modules();
    }
    quintara::binding::register_operations(module);
    return 0;
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_ImportError, error.what());
  }
  return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&execute_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "Quintara",
    "The Quintara staking plan: live run, simulator, estimate and base-unit search.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_Quintara() {
  return PyModuleDef_Init(&module_definition);
}
