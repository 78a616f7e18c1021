/*
 * Edits a file by working out which byte ranges of its text stay and writing those back joined
 * together. The scan yields positions, not copies, so the decoded lines must live until the new
 * content has been built from them. The page and script entry points differ only in the token pair
 * they choose, and share one path of read, scan and replace.
 */
#include "block_removal.hpp"

#include <string_view>
#include <utility>

#include "file_replacement.hpp"

namespace quintara::installer {

namespace {

// The search resumes after the whole token, so "{{" counts as 2. Only one line is seen at a time:
// a token split over two lines is not counted.
long count_occurrences(std::string_view line, std::string_view token) {
  long count = 0;
  for (auto at = line.find(token); at != std::string_view::npos;
       at = line.find(token, at + token.size())) {
    ++count;
  }
  return count;
}

}  // namespace

std::vector<TextRange> remove_blocks(const TextLines& lines, BlockSyntax syntax,
                                     const LineMatcher& is_marker_line) {
  const std::string_view opening = syntax == BlockSyntax::html_div ? "<div" : "{";
  const std::string_view closing = syntax == BlockSyntax::html_div ? "</div>" : "}";
  std::vector<TextRange> kept;
  bool in_block = false;
  long balance = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (is_marker_line(line)) {
      in_block = true;
      balance = 0;
    }
    if (in_block) {
      balance += count_occurrences(line, opening);
      balance -= count_occurrences(line, closing);
      // Tested after the whole line is counted, so "} else {" leaves the balance as it was.
      // Balances of 2, 1, 0 over three lines end the block on the third, which is still dropped. A
      // marker line without an opening token is dropped alone, and a block that never balances
      // runs to the end of the text.
      if (balance <= 0) {
        in_block = false;
      }
      continue;
    }
    if (!kept.empty() && kept.back().end == lines.begin(i)) {
      kept.back().end = lines.end(i);
    } else {
      kept.push_back({lines.begin(i), lines.end(i)});
    }
  }
  return kept;
}

// The matcher owns its markers, so it may outlive the caller's list. An empty list matches no
// line; an empty marker matches every line.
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
                   FileIo& io, TextCodec& codec, const Notice& notice) {
  OpenPage page = OpenPage::open_for_edit(path, io, notice);
  const TextLines lines(codec.decode(page.read(io)));
  const std::vector<TextRange> kept = remove_blocks(lines, syntax, is_marker_line);
  replace_file(
      page,
      [&] {
        const std::string_view text = lines.text();
        std::size_t size = 0;
        for (const TextRange& range : kept) {
          size += range.end - range.begin;
        }
        std::string content;
        content.reserve(size);
        for (const TextRange& range : kept) {
          encode_text(codec, text.substr(range.begin, range.end - range.begin), content);
        }
        return content;
      },
      io, notice);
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
