#include "module_definition.hpp"

#include <exception>

namespace quintara::binding {

namespace py = pybind11;

int execute_module(PyObject* module, void (*set_up)(py::module_&)) noexcept {
  try {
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
