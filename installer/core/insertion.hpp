// Line-anchored code insertion: the three operations that insert a text after the first
// line holding an anchor, or after that line and a fixed number of lines that follow it.
//
// The walk appends every line of the file in order; at the first line that holds the
// anchor (a case-sensitive substring test) it appends the copied lines and the code.
// The copied lines are appended again at their own turn, so they stand twice: once
// before the code and once after it. Only the line right after the anchor line is
// tested for existence; the three-line variant fails with MissingLineError when the
// second or third of its copied lines does not exist. `add_code_after_line` takes the
// anchor line's own line feed away before the code, whose leading line feed takes its
// place. The file is rewritten only when the anchor was found.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_replacement.hpp"
#include "text_lines.hpp"

namespace quintara::installer {

// Answers whether a line (with its line feed) holds the anchor or a marker; may throw
// to stop the operation.
using LineMatcher = std::function<bool(std::string_view line)>;

// The matcher for a plain text: a case-sensitive substring test.
LineMatcher holding(std::string anchor);

// The code to insert, asked for only when it is written: a code that cannot be had
// fails the operation only once the file is known to be writable.
using CodeSource = std::function<std::string_view()>;

// How many lines after the anchor line each operation copies ahead of the code.
enum class InsertionKind { after_line = 0, after_two_lines = 1, after_three_lines = 3 };

enum class InsertionOutcome { inserted, anchor_not_found };

// One piece of the new content: a line of the file, or the code.
struct Piece {
  std::string_view text;
  bool is_code = false;
};

// The new content, or nothing when no line holds the anchor.
std::optional<std::vector<Piece>> plan_insertion(const Lines& lines, InsertionKind kind,
                                                 const LineMatcher& anchor);

// Reads the file, plans the insertion and, when the anchor was found, replaces the file.
InsertionOutcome insert_code(const std::string& path, InsertionKind kind, const CodeSource& code,
                             const LineMatcher& anchor, FileIo& io = system_file_io());

InsertionOutcome add_code_after_line(const std::string& path, std::string_view code_to_add,
                                     std::string_view target_line, FileIo& io = system_file_io());
InsertionOutcome add_code_after_two_lines(const std::string& path, std::string_view code_to_add,
                                          std::string_view target_line,
                                          FileIo& io = system_file_io());
InsertionOutcome add_code_after_three_lines(const std::string& path, std::string_view code_to_add,
                                            std::string_view target_line,
                                            FileIo& io = system_file_io());

}  // namespace quintara::installer
