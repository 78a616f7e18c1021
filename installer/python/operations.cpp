#include "operations.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "block_removal.hpp"
#include "error_mapping.hpp"
#include "insertion.hpp"
#include "page_encoding.hpp"
#include "python_file_io.hpp"

namespace quintara::installer::binding {

namespace {

using quintara::binding::bind_arguments;
using quintara::binding::Signature;

// The UTF-8 bytes of a str, or nothing when it holds lone surrogates, which no line of
// a strictly decoded file can contain.
bool utf8_of(py::handle text, std::string& bytes) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  bytes.assign(data, static_cast<std::size_t>(size));
  return true;
}

// Raises the TypeError of `value in line` for a value that is not a str.
[[noreturn]] void raise_not_a_text(py::handle value) {
  const py::str empty("");
  PySequence_Contains(empty.ptr(), value.ptr());
  throw py::error_already_set();
}

// `target_line in line` for each line.
LineMatcher anchor_matcher(const py::object& target) {
  if (!PyUnicode_Check(target.ptr())) {
    return [target](std::string_view) -> bool { raise_not_a_text(target); };
  }
  std::string anchor;
  if (!utf8_of(target, anchor)) {
    return [](std::string_view) { return false; };
  }
  return holding(std::move(anchor));
}

// One entry of `start_markers`: a text, or a value whose test raises.
struct Marker {
  py::object value;
  bool is_text = false;
  bool encodable = false;
  std::string bytes;
};

Marker marker_of(py::handle value) {
  Marker marker;
  marker.value = py::reinterpret_borrow<py::object>(value);
  marker.is_text = PyUnicode_Check(value.ptr()) != 0;
  if (marker.is_text) {
    marker.encodable = utf8_of(value, marker.bytes);
  }
  return marker;
}

// Tests one marker against a line; the markers before it have not matched.
bool marker_in_line(const Marker& marker, std::string_view line) {
  if (!marker.is_text) {
    raise_not_a_text(marker.value);
  }
  return marker.encodable && line.find(marker.bytes) != std::string_view::npos;
}

// `any(marker in line for marker in start_markers)` for each line: markers are tested
// in order until one matches, so a marker that is not a text fails only when reached.
LineMatcher marker_matcher(const py::object& start_markers) {
  if (PyList_CheckExact(start_markers.ptr()) || PyTuple_CheckExact(start_markers.ptr())) {
    std::vector<Marker> markers;
    for (const py::handle item : start_markers) {
      markers.push_back(marker_of(item));
    }
    return [markers = std::move(markers)](std::string_view line) {
      for (const Marker& marker : markers) {
        if (marker_in_line(marker, line)) {
          return true;
        }
      }
      return false;
    };
  }
  // Any other iterable is iterated afresh for every line, as the generator would be.
  return [start_markers](std::string_view line) {
    for (const py::handle item : py::iter(start_markers)) {
      if (marker_in_line(marker_of(item), line)) {
        return true;
      }
    }
    return false;
  };
}

}  // namespace

Notice printing_notice() {
  return [](const std::string& line) {
    const auto text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(line.data(), static_cast<Py_ssize_t>(line.size())));
    if (!text) {
      throw py::error_already_set();
    }
    print_line(text);
  };
}

py::str description(const py::error_already_set& failure) {
  const py::str text(failure.value());
  if (PyUnicode_GetLength(text.ptr()) != 0) {
    return text;
  }
  return failure.type().attr("__name__");
}

namespace {

void insert(const Signature& signature, InsertionKind kind, const py::args& args,
            const py::kwargs& kwargs) {
  const std::vector<py::object> values = bind_arguments(signature, args, kwargs);
  const py::object& code = values[1];
  const py::object& target = values[2];
  try {
    const PathArgument path = path_argument(values[0]);
    PageEncoding encoding = PageEncoding::of_open();
    PythonFileIo io;
    InsertionOutcome outcome = InsertionOutcome::inserted;
    with_python_errors(path, [&] {
      outcome = insert_code(
          path.native, kind, [&] { return encoding.encode(code); }, anchor_matcher(target), io,
          encoding.codec(), printing_notice());
    });
    if (outcome == InsertionOutcome::anchor_not_found) {
      const auto shown = py::reinterpret_steal<py::object>(PyObject_Format(target.ptr(), nullptr));
      if (!shown) {
        throw py::error_already_set();
      }
      print_line(py::str("Target line '") + shown +
                 py::str("' not found in file. Code not added."));
    }
  } catch (py::error_already_set& failure) {
    if (!failure.matches(PyExc_Exception)) {
      throw;
    }
    print_line(py::str("An error occurred: ") + description(failure));
  }
}

void remove(const Signature& signature, BlockSyntax syntax, const py::args& args,
            const py::kwargs& kwargs) {
  const std::vector<py::object> values = bind_arguments(signature, args, kwargs);
  const PathArgument path = path_argument(values[0]);
  const LineMatcher is_marker_line = marker_matcher(values[1]);
  PageEncoding encoding = PageEncoding::of_open();
  PythonFileIo io;
  with_python_errors(path, [&] {
    delete_blocks(path.native, syntax, is_marker_line, io, encoding.codec(), printing_notice());
  });
}

}  // namespace

void print_line(const py::object& text) {
  const py::object print = py::module_::import("builtins").attr("print");
  try {
    print(text);
  } catch (py::error_already_set& failure) {
    if (!failure.matches(PyExc_Exception)) {
      throw;
    }
    // A host whose standard output is closed or broken still gets an operation that
    // ends normally; the message it could not take is reported as Python reports an
    // error that it cannot raise.
    failure.discard_as_unraisable(print);
  }
}

const Signature kAddCodeAfterLine{"add_code_after_line",
                                  {"file_path", "code_to_add", "target_line"}};
const Signature kAddCodeAfterTwoLines{"add_code_after_two_lines",
                                      {"file_path", "code_to_add", "target_line"}};
const Signature kAddCodeAfterThreeLines{"add_code_after_three_lines",
                                        {"file_path", "code_to_add", "target_line"}};
const Signature kDeleteBlocksFromHtmlFile{"delete_blocks_from_html_file",
                                          {"file_path", "start_markers"}};
const Signature kDeleteBlocksFromJsFile{"delete_blocks_from_js_file",
                                        {"file_path", "start_markers"}};

void add_code_after_line(const py::args& args, const py::kwargs& kwargs) {
  insert(kAddCodeAfterLine, InsertionKind::after_line, args, kwargs);
}

void add_code_after_two_lines(const py::args& args, const py::kwargs& kwargs) {
  insert(kAddCodeAfterTwoLines, InsertionKind::after_two_lines, args, kwargs);
}

void add_code_after_three_lines(const py::args& args, const py::kwargs& kwargs) {
  insert(kAddCodeAfterThreeLines, InsertionKind::after_three_lines, args, kwargs);
}

void delete_blocks_from_html_file(const py::args& args, const py::kwargs& kwargs) {
  remove(kDeleteBlocksFromHtmlFile, BlockSyntax::html_div, args, kwargs);
}

void delete_blocks_from_js_file(const py::args& args, const py::kwargs& kwargs) {
  remove(kDeleteBlocksFromJsFile, BlockSyntax::js_brace, args, kwargs);
}

}  // namespace quintara::installer::binding
