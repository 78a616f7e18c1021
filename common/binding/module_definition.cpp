#include "module_definition.hpp"

#include <exception>

#include "headroom.hpp"

namespace quintara::binding {

namespace py = pybind11;

PyObject* initialise_module(PyModuleDef* definition) noexcept {
  // The modules keep the host's objects and pybind11's state for the whole process, and
  // pybind11 shares its state between interpreters only from Python 3.12 on.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_Format(PyExc_ImportError, "module %s does not support loading in subinterpreters",
                 definition->m_name);
    return nullptr;
  }
  return PyModuleDef_Init(definition);
}

int execute_module(PyObject* module, void (*set_up)(py::module_&)) noexcept {
  const char* name = PyModule_GetName(module);
  if (name == nullptr || !has_load_headroom(name)) {
    return -1;
  }
  try {
    // pybind11 creates its state at the first release of the GIL or the first exception
    // otherwise, wherever in the host's stack that happens to be.
    py::detail::ensure_internals();
    py::detail::get_local_internals();
    auto bound = py::reinterpret_borrow<py::module_>(module);
    set_up(bound);
    return 0;
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_ImportError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "the module's set-up failed");
  }
  return -1;
}

}  // namespace quintara::binding
