// The installer's five operations as Python callables.
//
// The insertions catch every failure and write "An error occurred: " with the text of
// the exception Python itself would raise for it; the removals let that exception
// reach the caller. Parameters are bound by position or by name. Pages are read and
// written in the encoding of Python's open(), and the file calls let other threads
// run and Ctrl-C end the operation.
#pragma once

#include <pybind11/pybind11.h>

#include "arguments.hpp"
#include "open_page.hpp"

namespace quintara::installer::binding {

namespace py = pybind11;

// The five operations' names and parameters, in order.
extern const quintara::binding::Signature kAddCodeAfterLine;
extern const quintara::binding::Signature kAddCodeAfterTwoLines;
extern const quintara::binding::Signature kAddCodeAfterThreeLines;
extern const quintara::binding::Signature kDeleteBlocksFromHtmlFile;
extern const quintara::binding::Signature kDeleteBlocksFromJsFile;

void add_code_after_line(const py::args& args, const py::kwargs& kwargs);
void add_code_after_two_lines(const py::args& args, const py::kwargs& kwargs);
void add_code_after_three_lines(const py::args& args, const py::kwargs& kwargs);
void delete_blocks_from_html_file(const py::args& args, const py::kwargs& kwargs);
void delete_blocks_from_js_file(const py::args& args, const py::kwargs& kwargs);

// Writes one line through Python's print, so a redirected sys.stdout receives it; a
// sys.stdout that cannot take it does not fail the operation.
void print_line(const py::object& text);

// Prints each line that the core tells about an interrupted edit it cleaned up or a
// fallback it took; paths in it are the file system's bytes.
Notice printing_notice();

// What follows "An error occurred: ": the failure's own text, or its type's name where
// that text is empty (a MemoryError has none).
py::str description(const py::error_already_set& failure);

}  // namespace quintara::installer::binding
