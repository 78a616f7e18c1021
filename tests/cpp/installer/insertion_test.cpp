// The three insertion operations over small files.
#include "insertion.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "errors.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

struct InsertionCase {
  const char* name;
  InsertionKind kind;
  std::string file;
  std::string code;
  std::string anchor;
  // The file afterwards; nothing when the anchor is missing (file untouched).
  std::optional<std::string> expected;
  bool missing_line = false;
};

void PrintTo(const InsertionCase& c, std::ostream* out) {
  *out << c.name;
}

const InsertionCase kCases[] = {
    // The worked example: lines A T X Y Z B, code C with a line feed at each end.
    {"worked_after_line", InsertionKind::after_line, "A\nT\nX\nY\nZ\nB\n", "\nC\n", "T",
     "A\nT\nC\nX\nY\nZ\nB\n"},
    {"worked_after_two", InsertionKind::after_two_lines, "A\nT\nX\nY\nZ\nB\n", "\nC\n", "T",
     "A\nT\nX\n\nC\nX\nY\nZ\nB\n"},
    {"worked_after_three", InsertionKind::after_three_lines, "A\nT\nX\nY\nZ\nB\n", "\nC\n", "T",
     "A\nT\nX\nY\nZ\n\nC\nX\nY\nZ\nB\n"},
    // Line ends: every one is read as a line feed and written natively.
    {"crlf_rewritten", InsertionKind::after_line, "A\r\nT\r\nB\r\n", "\nC\n", "T", "A\nT\nC\nB\n"},
    {"lone_cr_rewritten", InsertionKind::after_line, "A\rT\rB", "\nC\n", "T", "A\nT\nC\nB"},
    {"crlf_untouched_when_missing", InsertionKind::after_line, "A\r\nB\r\n", "\nC\n", "T",
     std::nullopt},
    // Several anchors: only the first line gets the code.
    {"first_of_several", InsertionKind::after_line, "T1\nT2\nT3\n", "\nC\n", "T",
     "T1\nC\nT2\nT3\n"},
    {"first_of_several_three", InsertionKind::after_three_lines, "T\na\nb\nT\nc\nd\ne\n", "C\n",
     "T", "T\na\nb\nT\nC\na\nb\nT\nc\nd\ne\n"},
    // Substring, case-sensitive.
    {"indented_substring", InsertionKind::after_line, "x\n    toggle(); // more\ny\n", "\nC\n",
     "toggle();", "x\n    toggle(); // more\nC\ny\n"},
    {"case_matters", InsertionKind::after_line, "Toggle\n", "\nC\n", "toggle", std::nullopt},
    // Anchor on the last line, with and without a line feed.
    {"last_line_no_lf", InsertionKind::after_line, "A\nT", "\nC\n", "T", "A\nT\nC\n"},
    {"last_line_lf", InsertionKind::after_line, "A\nT\n", "\nC\n", "T", "A\nT\nC\n"},
    {"last_line_two", InsertionKind::after_two_lines, "A\nT\n", "C", "T", "A\nT\nC"},
    {"last_line_three", InsertionKind::after_three_lines, "A\nT", "C", "T", "A\nTC"},
    // Missing lines after the anchor.
    {"three_one_after", InsertionKind::after_three_lines, "T\nX\n", "C", "T", std::nullopt, true},
    {"three_two_after", InsertionKind::after_three_lines, "T\nX\nY", "C", "T", std::nullopt, true},
    {"three_exactly_three", InsertionKind::after_three_lines, "T\nX\nY\nZ", "\nC\n", "T",
     "T\nX\nY\nZ\nC\nX\nY\nZ"},
    {"two_one_after", InsertionKind::after_two_lines, "T\nX", "\nC\n", "T", "T\nX\nC\nX"},
    {"line_one_after", InsertionKind::after_line, "T\nX", "\nC\n", "T", "T\nC\nX"},
    // Code without leading or trailing line feed joins the neighbouring lines.
    {"code_joins_anchor", InsertionKind::after_line, "T\nX\n", "C", "T", "TCX\n"},
    {"code_joins_next", InsertionKind::after_two_lines, "T\nX\nY\n", "C", "T", "T\nX\nCX\nY\n"},
    // Empty anchor: the first line is the anchor line; empty file: not found.
    {"empty_anchor", InsertionKind::after_line, "A\nB\n", "\nC\n", "", "A\nC\nB\n"},
    {"empty_file", InsertionKind::after_line, "", "\nC\n", "", std::nullopt},
    {"empty_file_three", InsertionKind::after_three_lines, "", "C", "T", std::nullopt},
    {"empty_code", InsertionKind::after_line, "T\nX\n", "", "T", "TX\n"},
    // Code with a carriage return is written unchanged.
    {"code_with_cr", InsertionKind::after_line, "T\n", "\r\nC\r", "T", "T\r\nC\r"},
    {"utf8_anchor", InsertionKind::after_line, "\xc3\xa9t\xc3\xa9\nz\n", "\nC\n", "t\xc3\xa9",
     "\xc3\xa9t\xc3\xa9\nC\nz\n"},
};

class Insertion : public testing::TempFolder,
                  public ::testing::WithParamInterface<InsertionCase> {};

TEST_P(Insertion, RewritesAsThePartSays) {
  const InsertionCase& c = GetParam();
  const std::string file = write("page", c.file);
  if (c.missing_line) {
    EXPECT_THROW(insert_code(
                     file, c.kind, [&] { return c.code; }, holding(c.anchor)),
                 MissingLineError);
    EXPECT_EQ(read(file), c.file);
    return;
  }
  // The code comes as the page's bytes, line ends and all, as a text-mode write gives it.
  const InsertionOutcome outcome = insert_code(
      file, c.kind, [&] { return as_written(c.code); }, holding(c.anchor));
  if (c.expected) {
    EXPECT_EQ(outcome, InsertionOutcome::inserted);
    EXPECT_EQ(read(file), as_written(*c.expected));
  } else {
    EXPECT_EQ(outcome, InsertionOutcome::anchor_not_found);
    EXPECT_EQ(read(file), c.file);
  }
  EXPECT_EQ(entries(), 1U) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, Insertion, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

using InsertionFile = testing::TempFolder;

TEST_F(InsertionFile, RepeatedCallsInsertAgainNewestFirst) {
  const std::string file = write("page", "T\nX\n");
  add_code_after_line(file, "\nC1\n", "T");
  add_code_after_line(file, "\nC2\n", "T");
  EXPECT_EQ(read(file), as_written("T\nC2\nC1\nX\n"));
}

TEST_F(InsertionFile, NamedOperationsMatchTheKinds) {
  const std::string file = write("page", "A\nT\nX\nY\nZ\nB\n");
  add_code_after_two_lines(file, "\nC\n", "T");
  EXPECT_EQ(read(file), as_written("A\nT\nX\n\nC\nX\nY\nZ\nB\n"));
  const std::string other = write("other", "T\nX\nY\nZ\n");
  add_code_after_three_lines(other, "C\n", "T");
  EXPECT_EQ(read(other), as_written("T\nX\nY\nZ\nC\nX\nY\nZ\n"));
}

TEST_F(InsertionFile, InvalidUtf8LeavesTheFileAlone) {
  const std::string file = write("page", "T\n\xff\n");
  EXPECT_THROW(add_code_after_line(file, "C", "T"), DecodeError);
  EXPECT_EQ(read(file), "T\n\xff\n");
}

TEST_F(InsertionFile, CodeIsAskedForOnlyWhenWritten) {
  const std::string file = write("page", "A\n");
  int asked = 0;
  const auto code = [&] {
    ++asked;
    return std::string("C");
  };
  EXPECT_EQ(insert_code(file, InsertionKind::after_line, code, holding("T")),
            InsertionOutcome::anchor_not_found);
  EXPECT_EQ(asked, 0);
  // A code that cannot be had fails the call and leaves the file whole.
  EXPECT_THROW(insert_code(
                   file, InsertionKind::after_line,
                   []() -> std::string { throw std::runtime_error("no code"); }, holding("A")),
               std::runtime_error);
  EXPECT_EQ(read(file), "A\n");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace quintara::installer
