// Line-anchored code insertion: the three operations that insert a text after the first
// line holding an anchor, or after that line and a fixed number of lines that follow it.
//
// The walk keeps every line of the file in order; at the first line that holds the
// anchor (a case-sensitive substring test) it inserts the copied lines and the code.
// The copied lines stand again at their own turn, so they appear twice: once before the
// code and once after it. Only the line right after the anchor line is tested for
// existence; the three-line variant fails with MissingLineError when the second or third
// of its copied lines does not exist. `add_code_after_line` takes the anchor line's own
// line feed away before the code, whose leading line feed takes its place. The file is
// rewritten only when the anchor was found.
//
// Since the copied lines are the ones that follow the anchor line, the new content is
// always the text up to some point, the code, and the text from the line after the
// anchor line on: an insertion is two offsets into the page's text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "file_system.hpp"
#include "open_page.hpp"
#include "text_codec.hpp"
#include "text_lines.hpp"

namespace quintara::installer {

// Answers whether a line (with its line feed) holds the anchor or a marker; may throw
// to stop the operation.
using LineMatcher = std::function<bool(std::string_view line)>;

// The matcher for a plain text: a case-sensitive substring test.
LineMatcher holding(std::string anchor);

// The code to insert, as the page's bytes, asked for only once the file is known to be
// writable: a code that cannot be had or encoded fails the operation after the refusals
// of opening the file for writing, as it fails a text-mode write.
using CodeSource = std::function<std::string()>;

// How many lines after the anchor line each operation copies ahead of the code.
enum class InsertionKind { after_line = 0, after_two_lines = 1, after_three_lines = 3 };

enum class InsertionOutcome { inserted, anchor_not_found };

// The new content: the text before `cut`, the code, then the text from `resume` on.
struct InsertionPlan {
  std::size_t cut = 0;
  std::size_t resume = 0;
};

// Where the code goes, or nothing when no line holds the anchor.
std::optional<InsertionPlan> plan_insertion(const TextLines& lines, InsertionKind kind,
                                            const LineMatcher& anchor);

// Reads the file, plans the insertion and, when the anchor was found, replaces the file;
// `notice` hears what the edit cleaned up from an interrupted one first.
InsertionOutcome insert_code(const std::string& path, InsertionKind kind, const CodeSource& code,
                             const LineMatcher& anchor, FileIo& io = system_file_io(),
                             TextCodec& codec = utf8_codec(), const Notice& notice = {});

// The three operations on UTF-8 text; every line feed, the code's too, is written as the
// platform's line end.
InsertionOutcome add_code_after_line(const std::string& path, std::string_view code_to_add,
                                     std::string_view target_line, FileIo& io = system_file_io());
InsertionOutcome add_code_after_two_lines(const std::string& path, std::string_view code_to_add,
                                          std::string_view target_line,
                                          FileIo& io = system_file_io());
InsertionOutcome add_code_after_three_lines(const std::string& path, std::string_view code_to_add,
                                            std::string_view target_line,
                                            FileIo& io = system_file_io());

}  // namespace quintara::installer
