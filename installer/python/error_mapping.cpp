#include "error_mapping.hpp"

#include <cerrno>
#include <exception>
#include <new>

#include "errors.hpp"

namespace quintara::installer::binding {

PathArgument path_argument(py::handle value) {
  PathArgument path;
  path.filename = py::reinterpret_steal<py::object>(PyOS_FSPath(value.ptr()));
  if (!path.filename) {
    throw py::error_already_set();
  }
  PyObject* bytes = nullptr;
  // On success the converter hands back a new reference to a bytes object, which the steal below
  // releases; an embedded null byte makes it fail with ValueError.
  if (PyUnicode_FSConverter(path.filename.ptr(), &bytes) == 0) {
    throw py::error_already_set();
  }
  const auto owned = py::reinterpret_steal<py::bytes>(bytes);
  path.native = static_cast<std::string>(owned);
  return path;
}

namespace {

[[noreturn]] void raise_file_error(const FileError& failure, const PathArgument& path) {
  py::object filename;
  switch (failure.role()) {
    case FileRole::page:
    case FileRole::open_page:
      filename = path.filename;
      break;
    case FileRole::temporary_file:
      filename = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
          failure.path().data(), static_cast<Py_ssize_t>(failure.path().size())));
      if (!filename) {
        throw py::error_already_set();
      }
      break;
  }
  // Built as PyErr_SetFromErrno builds it, but from the error number itself: on Windows
  // this library's C runtime and Python's need not share one errno.
  const int number = failure.error_number();
  const py::object text = py::module_::import("os").attr("strerror")(number);
  const py::object error = filename ? py::handle(PyExc_OSError)(number, text, filename)
                                    : py::handle(PyExc_OSError)(number, text);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_decode_error(const DecodeError& failure) {
  PyObject* error = PyUnicodeDecodeError_Create(
      "utf-8", failure.object().data(), static_cast<Py_ssize_t>(failure.object().size()),
      static_cast<Py_ssize_t>(failure.start()), static_cast<Py_ssize_t>(failure.end()),
      failure.reason().c_str());
  if (error != nullptr) {
    // PyErr_SetObject takes its own reference, so the one from creation is dropped. If creation
    // failed, its own error is already set and the throw below carries that instead.
    PyErr_SetObject(PyExc_UnicodeDecodeError, error);
    Py_DECREF(error);
  }
  throw py::error_already_set();
}

}  // namespace

void with_python_errors(const PathArgument& path, const std::function<void()>& work) {
  try {
    work();
  } catch (const FileError& failure) {
    raise_file_error(failure, path);
  } catch (const DecodeError& failure) {
    raise_decode_error(failure);
  } catch (const PageChangedError&) {
    // Shown as Python's OSError shows a file: by the repr of the caller's path.
    const py::str shown = py::repr(path.filename);
    PyErr_SetObject(PyExc_OSError, (shown + py::str(PageChangedError::kWhatHappened)).ptr());
    throw py::error_already_set();
  } catch (const NotARegularFileError& failure) {
    const py::str shown = py::repr(path.filename);
    PyErr_SetObject(PyExc_OSError,
                    (shown + py::str(NotARegularFileError::what_happened(failure.kind()))).ptr());
    throw py::error_already_set();
  } catch (const MissingLineError& failure) {
    PyErr_SetString(PyExc_IndexError, failure.what());
    throw py::error_already_set();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    throw py::error_already_set();
  } catch (const py::error_already_set&) {
    throw;
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_RuntimeError, failure.what());
    throw py::error_already_set();
  }
}

}  // namespace quintara::installer::binding
