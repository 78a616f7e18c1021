// The module definition of both extension modules, written out with multi-phase init.
//
// pybind11's module macro wraps a failing load in "initialization failed" and hands a
// fresh import the module it made the first time. Written out, a failure reaches the
// importer as the Python error it carries, and each new module object runs the module's
// own set-up.
#pragma once

#include <pybind11/pybind11.h>

namespace quintara::binding {

// Runs `set_up` on `module`; 0 on success, -1 with the Python error set on failure.
int execute_module(PyObject* module, void (*set_up)(pybind11::module_&)) noexcept;

// The value of a module's PyInit function: a definition whose exec step is `SetUp`.
template <void (*SetUp)(pybind11::module_&)>
PyObject* define_module(const char* name, const char* doc) {
  static PyModuleDef_Slot slots[] = {
      {Py_mod_exec,
       reinterpret_cast<void*>(+[](PyObject* module) { return execute_module(module, SetUp); })},
      {0, nullptr},
  };
  static PyModuleDef definition = {
      PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, slots, nullptr, nullptr, nullptr,
  };
  return PyModuleDef_Init(&definition);
}

}  // namespace quintara::binding
