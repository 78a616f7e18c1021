#include "insertion.hpp"

#include <utility>

#include "errors.hpp"

namespace quintara::installer {

LineMatcher holding(std::string anchor) {
  return [anchor = std::move(anchor)](std::string_view line) {
    return line.find(anchor) != std::string_view::npos;
  };
}

std::optional<std::vector<Piece>> plan_insertion(const Lines& lines, InsertionKind kind,
                                                 const LineMatcher& anchor) {
  std::vector<Piece> pieces;
  pieces.reserve(lines.size() + 5);
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (found || !anchor(line)) {
      pieces.push_back({line, false});
      continue;
    }
    if (kind == InsertionKind::after_line) {
      if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
      }
      pieces.push_back({line, false});
    } else {
      pieces.push_back({line, false});
      if (i + 1 < lines.size()) {
        const auto copied = static_cast<std::size_t>(kind);
        if (i + copied >= lines.size()) {
          throw MissingLineError();
        }
        for (std::size_t k = 1; k <= copied; ++k) {
          pieces.push_back({lines[i + k], false});
        }
      }
    }
    pieces.push_back({std::string_view(), true});
    found = true;
  }
  if (!found) {
    return std::nullopt;
  }
  return pieces;
}

InsertionOutcome insert_code(const std::string& path, InsertionKind kind, const CodeSource& code,
                             const LineMatcher& anchor, FileIo& io) {
  const Lines lines = read_lines(path);
  const auto pieces = plan_insertion(lines, kind, anchor);
  if (!pieces) {
    return InsertionOutcome::anchor_not_found;
  }
  replace_file(
      path,
      [&](ContentSink& sink) {
        for (const Piece& piece : *pieces) {
          sink.write(piece.is_code ? code() : piece.text);
        }
      },
      io);
  return InsertionOutcome::inserted;
}

namespace {

InsertionOutcome insert_text(const std::string& path, InsertionKind kind, std::string_view code,
                             std::string_view target, FileIo& io) {
  return insert_code(
      path, kind, [code] { return code; }, holding(std::string(target)), io);
}

}  // namespace

InsertionOutcome add_code_after_line(const std::string& path, std::string_view code_to_add,
                                     std::string_view target_line, FileIo& io) {
  return insert_text(path, InsertionKind::after_line, code_to_add, target_line, io);
}

InsertionOutcome add_code_after_two_lines(const std::string& path, std::string_view code_to_add,
                                          std::string_view target_line, FileIo& io) {
  return insert_text(path, InsertionKind::after_two_lines, code_to_add, target_line, io);
}

InsertionOutcome add_code_after_three_lines(const std::string& path, std::string_view code_to_add,
                                            std::string_view target_line, FileIo& io) {
  return insert_text(path, InsertionKind::after_three_lines, code_to_add, target_line, io);
}

}  // namespace quintara::installer
