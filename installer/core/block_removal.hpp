// Marked-block removal: the two operations that drop blocks of lines from a page or a
// script file.
//
// A block begins at any line that holds a start marker and ends at the line where the
// balance of opening minus closing tokens, counted from the marker line, falls to 0 or
// below; both of those lines go. A marker line inside a block restarts the count. The
// tokens are counted without overlap and without regard to the file's syntax: "<div"
// and "</div>" for pages, "{" and "}" for scripts. The file is always rewritten, also
// when nothing was dropped.
#pragma once

#include <string>
#include <vector>

#include "file_replacement.hpp"
#include "insertion.hpp"
#include "text_lines.hpp"

namespace quintara::installer {

enum class BlockSyntax { html_div, js_brace };

// The lines that stay.
Lines remove_blocks(const Lines& lines, BlockSyntax syntax, const LineMatcher& is_marker_line);

// The matcher for a list of texts: a line holding any of them.
LineMatcher holding_any(std::vector<std::string> markers);

// Reads the file, removes the blocks and rewrites it.
void delete_blocks(const std::string& path, BlockSyntax syntax, const LineMatcher& is_marker_line,
                   FileIo& io = system_file_io());

void delete_blocks_from_html_file(const std::string& path,
                                  const std::vector<std::string>& start_markers,
                                  FileIo& io = system_file_io());
void delete_blocks_from_js_file(const std::string& path,
                                const std::vector<std::string>& start_markers,
                                FileIo& io = system_file_io());

}  // namespace quintara::installer
