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

#include <cstddef>
#include <string>
#include <vector>

#include "file_system.hpp"
#include "insertion.hpp"
#include "text_codec.hpp"
#include "text_lines.hpp"

namespace quintara::installer {

enum class BlockSyntax { html_div, js_brace };

// A run of whole lines of the text, [begin, end) in bytes.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextRange& other) const { return begin == other.begin && end == other.end; }
};

// The runs of lines that stay, in file order; neighbouring kept lines form one run.
std::vector<TextRange> remove_blocks(const TextLines& lines, BlockSyntax syntax,
                                     const LineMatcher& is_marker_line);

// The matcher for a list of texts: a line holding any of them.
LineMatcher holding_any(std::vector<std::string> markers);

// Reads the file, removes the blocks and rewrites it; `notice` hears what the edit
// cleaned up from an interrupted one first.
void delete_blocks(const std::string& path, BlockSyntax syntax, const LineMatcher& is_marker_line,
                   FileIo& io = system_file_io(), TextCodec& codec = utf8_codec(),
                   const Notice& notice = {});

void delete_blocks_from_html_file(const std::string& path,
                                  const std::vector<std::string>& start_markers,
                                  FileIo& io = system_file_io());
void delete_blocks_from_js_file(const std::string& path,
                                const std::vector<std::string>& start_markers,
                                FileIo& io = system_file_io());

}  // namespace quintara::installer
