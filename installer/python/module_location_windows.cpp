// Where the library lies on Windows: the module that holds this function's code, as the
// loader names it, in UTF-16 and beyond MAX_PATH.
#include <windows.h>

#include <vector>

#include "module_location.hpp"

namespace quintara::installer::binding {

py::str own_library_path() {
  HMODULE library = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&own_library_path), &library)) {
    PyErr_SetFromWindowsErr(0);
    throw py::error_already_set();
  }
  // The path may be longer than MAX_PATH; grow the buffer until it fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(library, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      PyErr_SetFromWindowsErr(0);
      throw py::error_already_set();
    }
    if (length < buffer.size()) {
      return py::reinterpret_steal<py::str>(
          PyUnicode_FromWideChar(buffer.data(), static_cast<Py_ssize_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quintara::installer::binding
