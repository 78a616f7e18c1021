#include "insertion.hpp"

#include <utility>

#include "errors.hpp"
#include "file_replacement.hpp"

namespace quintara::installer {

LineMatcher holding(std::string anchor) {
  return [anchor = std::move(anchor)](std::string_view line) {
    return line.find(anchor) != std::string_view::npos;
  };
}

std::optional<InsertionPlan> plan_insertion(const TextLines& lines, InsertionKind kind,
                                            const LineMatcher& anchor) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!anchor(lines[i])) {
      continue;
    }
    // Both offsets start just past the anchor line. In "a\nb\nc\n" with anchor "a" that is 2;
    // after_line moves cut back to 1, after_two_lines moves it on to 4.
    InsertionPlan plan{lines.end(i), lines.end(i)};
    if (kind == InsertionKind::after_line) {
      if (lines[i].back() == '\n') {
        --plan.cut;
      }
    } else if (i + 1 < lines.size()) {
      // The enum value is the number of lines copied. An anchor on the last line never gets here:
      // its code goes at the end with nothing copied.
      const auto copied = static_cast<std::size_t>(kind);
      if (i + copied >= lines.size()) {
        throw MissingLineError();
      }
      plan.cut = lines.end(i + copied);
    }
    return plan;
  }
  return std::nullopt;
}

InsertionOutcome insert_code(const std::string& path, InsertionKind kind, const CodeSource& code,
                             const LineMatcher& anchor, FileIo& io, TextCodec& codec,
                             const Notice& notice) {
  OpenPage page = OpenPage::open_for_edit(path, io, notice);
  const TextLines lines(codec.decode(page.read(io)));
  const auto plan = plan_insertion(lines, kind, anchor);
  if (!plan) {
    return InsertionOutcome::anchor_not_found;
  }
  replace_file(
      page,
      [&] {
        const std::string code_bytes = code();
        const std::string_view text = lines.text();
        std::string content;
        content.reserve(plan->cut + code_bytes.size() + (text.size() - plan->resume));
        encode_text(codec, text.substr(0, plan->cut), content);
        content += code_bytes;
        encode_text(codec, text.substr(plan->resume), content);
        return content;
      },
      io, notice);
  return InsertionOutcome::inserted;
}

namespace {

InsertionOutcome insert_text(const std::string& path, InsertionKind kind, std::string_view code,
                             std::string_view target, FileIo& io) {
  // The code is text, written as a text-mode write writes it.
  const auto bytes = [code] {
    std::string written;
    append_with_native_line_ends(code, written);
    return written;
  };
  return insert_code(path, kind, bytes, holding(std::string(target)), io);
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
