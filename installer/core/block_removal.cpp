#include "block_removal.hpp"

#include <string_view>
#include <utility>

namespace quintara::installer {

namespace {

long count_occurrences(std::string_view line, std::string_view token) {
  long count = 0;
  for (auto at = line.find(token); at != std::string_view::npos;
       at = line.find(token, at + token.size())) {
    ++count;
  }
  return count;
}

}  // namespace

Lines remove_blocks(const Lines& lines, BlockSyntax syntax, const LineMatcher& is_marker_line) {
  const std::string_view opening = syntax == BlockSyntax::html_div ? "<div" : "{";
  const std::string_view closing = syntax == BlockSyntax::html_div ? "</div>" : "}";
  Lines kept;
  bool in_block = false;
  long balance = 0;
  for (const std::string& line : lines) {
    if (is_marker_line(line)) {
      in_block = true;
      balance = 0;
    }
    if (in_block) {
      balance += count_occurrences(line, opening);
      balance -= count_occurrences(line, closing);
      if (balance <= 0) {
        in_block = false;
      }
      continue;
    }
    kept.push_back(line);
  }
  return kept;
}

LineMatcher holding_any(std::vector<std::string> markers) {
  return [markers = std::move(markers)](std::string_view line) {
    for (const std::string& marker : markers) {
      if (line.find(marker) != std::string_view::npos) {
        return true;
      }
    }
    return false;
  };
}

void delete_blocks(const std::string& path, BlockSyntax syntax, const LineMatcher& is_marker_line,
                   FileIo& io) {
  const Lines kept = remove_blocks(read_lines(path), syntax, is_marker_line);
  replace_file(
      path,
      [&](ContentSink& sink) {
        for (const std::string& line : kept) {
          sink.write(line);
        }
      },
      io);
}

void delete_blocks_from_html_file(const std::string& path,
                                  const std::vector<std::string>& start_markers, FileIo& io) {
  delete_blocks(path, BlockSyntax::html_div, holding_any(start_markers), io);
}

void delete_blocks_from_js_file(const std::string& path,
                                const std::vector<std::string>& start_markers, FileIo& io) {
  delete_blocks(path, BlockSyntax::js_brace, holding_any(start_markers), io);
}

}  // namespace quintara::installer
