/*
 * Finds the library's own path by asking the system which loaded module contains the address of
 * own_library_path, with one variant for Windows and one for systems with dladdr.
 */
#include "module_location.hpp"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#else
#include <dlfcn.h>
#endif

namespace quintara::installer::binding {

#ifdef _WIN32

py::str own_library_path() {
  HMODULE library = nullptr;
  // The flags make the second argument an address inside the module and leave its reference count
  // alone, so no FreeLibrary is due.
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
    // A length equal to the buffer size means the path was cut: 260 characters in a 260 buffer
    // lead to a retry with 520.
    if (length < buffer.size()) {
      return py::reinterpret_steal<py::str>(
          PyUnicode_FromWideChar(buffer.data(), static_cast<Py_ssize_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

#else

py::str own_library_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_library_path), &info) == 0 || info.dli_fname == nullptr) {
    throw py::import_error("Add_strategy_Quintara cannot find its own library file");
  }
  // Decodes with Python's file-system encoding, so undecodable bytes in the path survive a round
  // trip.
  PyObject* path = PyUnicode_DecodeFSDefault(info.dli_fname);
  if (path == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(path);
}

#endif

}  // namespace quintara::installer::binding
