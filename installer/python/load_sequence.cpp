#include "load_sequence.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error_mapping.hpp"
#include "insertion.hpp"
#include "load_journal.hpp"
#include "module_location.hpp"
#include "operations.hpp"
#include "page_edit.hpp"
#include "page_encoding.hpp"
#include "payloads.hpp"
#include "python_file_io.hpp"

namespace quintara::installer::binding {

namespace {

py::str text(std::string_view bytes) {
  return py::str(bytes.data(), bytes.size());
}

// One insertion of the load: into which page, how, what, after which anchor.
struct LoadStep {
  std::size_t page;
  InsertionKind kind;
  std::string_view code;
  std::string_view anchor;
};

// Where a page of the load stands.
struct LoadPage {
  py::object path;
  std::optional<PathArgument> argument;
  std::optional<PageEdit> edit;
  std::optional<py::str> open_failure;  // why it could not be opened and read
  bool failed = false;                  // one of its insertions cannot be made
  bool written = false;
};

void print_failure(const py::str& what) {
  print_line(py::str("An error occurred: ") + what);
}

py::str quoted(const py::object& path) {
  return py::str("'") + py::str(path) + py::str("'");
}

// Runs `work`; a failure that the load reports (any Exception) is answered as its
// description, anything else (KeyboardInterrupt) goes on up.
template <class Work>
std::optional<py::str> reported(const LoadPage& page, Work work) {
  try {
    with_python_errors(*page.argument, work);
    return std::nullopt;
  } catch (py::error_already_set& failure) {
    if (!failure.matches(PyExc_Exception)) {
      throw;
    }
    return description(failure);
  }
}

// Puts back the pages that this load wrote, after a later one failed; true when every
// page is back in one state, its old text or another process's.
bool put_back_written(std::vector<LoadPage>& pages) {
  bool whole = true;
  for (LoadPage& page : pages) {
    if (!page.written) {
      continue;
    }
    PageEdit::PutBack outcome = PageEdit::PutBack::done;
    const auto failure = reported(page, [&] { outcome = page.edit->put_back(); });
    if (failure) {
      whole = false;
      print_line(py::str("Could not put back the old text of ") + quoted(page.path) +
                 py::str(" (") + *failure +
                 py::str("): it keeps its part of this load, which did not finish"));
    } else if (outcome == PageEdit::PutBack::changed_since) {
      print_line(py::str("Left ") + quoted(page.path) +
                 py::str(" as another process made it after this load wrote it"));
    } else {
      print_line(py::str("Put back the old text of ") + quoted(page.path) +
                 py::str(": the load adds the plan to every page or to none"));
    }
  }
  return whole;
}

void print_left_as_they_were(const std::vector<LoadPage>& pages) {
  for (const LoadPage& page : pages) {
    if (page.edit && !page.failed) {
      print_line(py::str("Left ") + quoted(page.path) +
                 py::str(" as it was: the load adds the plan to every page or to none"));
    }
  }
}

// Brings the pages of a load that a kill interrupted to one state, before anything else;
// false, with the cause printed, when the load must not go on.
bool recover_interrupted_load(std::vector<LoadPage>& pages, FileIo& io, const Notice& notice) {
  std::vector<std::string> paths;
  try {
    for (LoadPage& page : pages) {
      page.argument = path_argument(page.path);
      paths.push_back(page.argument->native);
    }
  } catch (py::error_already_set& failure) {
    if (!failure.matches(PyExc_Exception)) {
      throw;
    }
    return true;  // the page's own open reports it
  }
  const auto failure = reported(pages.front(), [&] { LoadJournal::recover(paths, io, notice); });
  if (failure) {
    print_failure(*failure);
    for (const LoadPage& page : pages) {
      print_line(py::str("Left ") + quoted(page.path) +
                 py::str(" as it was: the pages of an interrupted load are brought to one "
                         "state before another load"));
    }
    return false;
  }
  return true;
}

// The load's insertions, whole or not at all: every page is opened and every insertion
// planned first, each failure reported in its step's own words and in step order; only
// when all can be made are the pages written, in order, and a page that cannot be
// written has the pages before it put back.
void insert_whole(std::vector<LoadPage>& pages, const std::vector<LoadStep>& steps) {
  std::optional<PageEncoding> encoding;
  std::optional<py::str> encoding_failure;
  try {
    encoding.emplace(PageEncoding::of_open());
  } catch (py::error_already_set& failure) {
    if (!failure.matches(PyExc_Exception)) {
      throw;
    }
    encoding_failure = description(failure);
  }
  PythonFileIo io;
  const Notice notice = printing_notice();
  if (!encoding_failure && !recover_interrupted_load(pages, io, notice)) {
    return;
  }
  bool whole = true;
  std::vector<bool> opened(pages.size(), false);
  for (const LoadStep& step : steps) {
    LoadPage& page = pages[step.page];
    if (!opened[step.page]) {
      opened[step.page] = true;
      if (encoding_failure) {
        page.open_failure = encoding_failure;
      } else {
        try {
          page.argument = path_argument(page.path);
          page.open_failure = reported(page, [&] {
            page.edit.emplace(PageEdit::open(page.argument->native, io, encoding->codec(), notice));
          });
        } catch (py::error_already_set& failure) {
          if (!failure.matches(PyExc_Exception)) {
            throw;
          }
          page.open_failure = description(failure);
        }
      }
    }
    if (page.open_failure) {
      print_failure(*page.open_failure);
      page.failed = true;
      whole = false;
      continue;
    }
    InsertionOutcome outcome = InsertionOutcome::inserted;
    const auto failure = reported(page, [&] {
      outcome = page.edit->insert(step.kind, step.code, holding(std::string(step.anchor)));
    });
    if (failure) {
      print_failure(*failure);
    } else if (outcome == InsertionOutcome::anchor_not_found) {
      print_line(py::str("Target line '") + text(step.anchor) +
                 py::str("' not found in file. Code not added."));
    } else {
      continue;
    }
    page.failed = true;
    whole = false;
  }
  if (!whole) {
    print_left_as_they_were(pages);
    return;
  }
  // The journal holds every page's old and new bytes before the first write, so that a
  // kill between the writes is undone by the next load.
  std::vector<LoadJournal::Page> planned;
  for (LoadPage& page : pages) {
    const auto failure = reported(page, [&] {
      planned.push_back({page.argument->native, page.edit->old_bytes(), page.edit->planned()});
    });
    if (failure) {
      print_failure(*failure);
      page.failed = true;
      print_left_as_they_were(pages);
      return;
    }
  }
  std::optional<LoadJournal> journal = LoadJournal::begin(planned, io, notice);
  const auto undone = [&] {
    if (put_back_written(pages) && journal) {
      journal->finish(notice);
    }
  };
  for (LoadPage& page : pages) {
    std::optional<py::str> failure;
    try {
      failure = reported(page, [&] { page.edit->write(); });
    } catch (...) {
      undone();
      throw;
    }
    if (failure) {
      print_failure(*failure);
      undone();
      return;
    }
    page.written = true;
  }
  if (journal) {
    journal->finish(notice);
  }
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

  // The option into the page, then the call and its function into the script: the
  // function's insertion is planned on the script as the call's left it, and the load
  // writes all three or none, so that the script never holds the call without the
  // function.
  std::vector<LoadPage> pages(2);
  pages[0].path = file_path_html;
  pages[1].path = file_path_js;
  insert_whole(pages, {{0, InsertionKind::after_line, code1(), kOptionAnchor},
                       {1, InsertionKind::after_line, code2(), kToggleAnchor},
                       {1, InsertionKind::after_three_lines, code3(), kChaseAnchor}});
}

}  // namespace quintara::installer::binding
