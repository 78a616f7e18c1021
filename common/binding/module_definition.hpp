// The module definition of both extension modules, written out with multi-phase init.
//
// pybind11's module macro wraps a failing load in "initialization failed" and hands a
// fresh import the module it made the first time. Written out, a failure reaches the
// importer as the Python error it carries, and each new module object runs the module's
// own set-up. As the macro does, the set-up first creates pybind11's own state, so no
// later call has to create it, and a load in a subinterpreter is refused at once.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

// The definition's module object, or NULL with ImportError outside the main interpreter.
PyObject* initialise_module(PyModuleDef* definition) noexcept;

// Runs `set_up` on `module` once pybind11 is ready; 0 on success, -1 with the Python error
// set on failure.
int execute_module(PyObject* module, void (*set_up)(pybind11::module_&)) noexcept;

// The value of a module's PyInit function: a definition whose exec step is `SetUp`.
template <void (*SetUp)(pybind11::module_&)>
PyObject* define_module(const char* name, const char* doc) {
  static PyModuleDef_Slot slots[] = {
      {Py_mod_exec,
       reinterpret_cast<void*>(+[](PyObject* module) { return execute_module(module, SetUp); })},
#ifdef Py_mod_multiple_interpreters
      {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
      {0, nullptr},
  };
  static PyModuleDef definition = {
      PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots, nullptr, nullptr, nullptr,
  };
  return initialise_module(&definition);
}

}  // namespace quintara::binding
