// The `Add_strategy_Quintara` module: its five operations, then the load sequence, which
// runs again on every fresh import of the module.
#include <pybind11/pybind11.h>

#include "arguments.hpp"
#include "load_sequence.hpp"
#include "module_definition.hpp"
#include "operations.hpp"

namespace {

namespace py = pybind11;
namespace binding = quintara::installer::binding;

// Each function is registered with the same Signature constant that it later passes to
// bind_arguments, so the two must be changed together.
void define_operations(py::module_& module) {
  using quintara::binding::define_operation;
  define_operation(module, binding::kAddCodeAfterLine, &binding::add_code_after_line,
                   "Inserts code_to_add right after the first line that holds target_line.");
  define_operation(module, binding::kAddCodeAfterTwoLines, &binding::add_code_after_two_lines,
                   "Inserts code_to_add after the first line that holds target_line and the line\n"
                   "after it, which then stands again after the code.");
  // When a line after the target is missing, the resulting IndexError is caught inside the
  // operation and printed, so the caller sees no exception.
  define_operation(module, binding::kAddCodeAfterThreeLines, &binding::add_code_after_three_lines,
                   "Inserts code_to_add after the first line that holds target_line and the three\n"
                   "lines after it, which then stand again after the code.");
  // Unlike the insertions, the two removals don't catch and print failures; these reach the Python
  // caller as exceptions.
  define_operation(module, binding::kDeleteBlocksFromHtmlFile,
                   &binding::delete_blocks_from_html_file,
                   "Drops every div block that begins at a line holding one of start_markers.");
  define_operation(module, binding::kDeleteBlocksFromJsFile, &binding::delete_blocks_from_js_file,
                   "Drops every brace block that begins at a line holding one of start_markers.");
}

void set_up(py::module_& module) {
  // The load sequence calls the C++ functions directly rather than through these module
  // attributes.
  define_operations(module);
  binding::run_load_sequence(module);
}

}  // namespace

// Python looks up this symbol by name: the part after PyInit_ must equal the module's import name.
extern "C" PYBIND11_EXPORT PyObject* PyInit_Add_strategy_Quintara() {
  return quintara::binding::define_module<&set_up>(
      "Add_strategy_Quintara",
      "Adds the Quintara plan to the host's index.html and scripts.js when loaded.");
}
