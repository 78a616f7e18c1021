#include "load_sequence.hpp"

#include "module_location.hpp"
#include "operations.hpp"
#include "payloads.hpp"

namespace quintara::installer::binding {

namespace {

py::str text(std::string_view bytes) {
  return py::str(bytes.data(), bytes.size());
}

}  // namespace

void run_load_sequence(py::module_& module) {
  const py::str code1_text = text(code1());
  const py::str code2_text = text(code2());
  const py::str code3_text = text(code3());
  module.attr("code1") = code1_text;
  module.attr("code2") = code2_text;
  module.attr("code3") = code3_text;

  // A host packed as one executable unpacks its files into sys._MEIPASS; any other
  // host keeps them beside the installer.
  const py::module_ os_path = py::module_::import("os.path");
  const py::object own_folder =
      os_path.attr("dirname")(os_path.attr("abspath")(own_library_path()));
  const py::module_ sys = py::module_::import("sys");
  const py::object base_path =
      py::hasattr(sys, "_MEIPASS") ? py::object(sys.attr("_MEIPASS")) : own_folder;
  module.attr("base_path") = base_path;
  const py::object file_path_html = os_path.attr("join")(base_path, "index.html");
  const py::object file_path_js = os_path.attr("join")(base_path, "scripts.js");
  module.attr("file_path_html") = file_path_html;
  module.attr("file_path_js") = file_path_js;

  // Each insertion ends, file rewritten or message written, before the next begins;
  // the last two both edit scripts.js.
  add_code_after_line(py::make_tuple(file_path_html, code1_text, text(kOptionAnchor)),
                      py::kwargs());
  add_code_after_line(py::make_tuple(file_path_js, code2_text, text(kToggleAnchor)), py::kwargs());
  add_code_after_three_lines(py::make_tuple(file_path_js, code3_text, text(kChaseAnchor)),
                             py::kwargs());
}

}  // namespace quintara::installer::binding
