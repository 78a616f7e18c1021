// Where the library lies on POSIX systems: the object that dladdr(3) finds this
// function's code in, named in the file system's bytes.
#include <dlfcn.h>

#include "module_location.hpp"

namespace quintara::installer::binding {

py::str own_library_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_library_path), &info) == 0 || info.dli_fname == nullptr) {
    throw py::import_error("Add_strategy_Quintara cannot find its own library file");
  }
  PyObject* path = PyUnicode_DecodeFSDefault(info.dli_fname);
  if (path == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(path);
}

}  // namespace quintara::installer::binding
