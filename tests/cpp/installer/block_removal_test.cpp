// The two block-removal operations over small files.
#include "block_removal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

struct RemovalCase {
  const char* name;
  BlockSyntax syntax;
  std::string file;
  // A line containing any one of these starts a block; an empty list matches no line.
  std::vector<std::string> markers;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RemovalCase.
void PrintTo(const RemovalCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr BlockSyntax kHtml = BlockSyntax::html_div;
constexpr BlockSyntax kJs = BlockSyntax::js_brace;

// A marker line sets the balance to its own openings minus closings, and lines are dropped until
// the balance is zero or less. In nested_divs it runs 1, 2, 1, 0, so four lines go. A marker
// inside a block starts the count afresh: in marker_restarts_count it runs 1, 1, 0, and "rest"
// stays. Openings match by prefix, so "<divider>" counts as a div. Without markers the file still
// gets its line endings rewritten.
const RemovalCase kCases[] = {
    {"div_block", kHtml, "a\n<div id=m>\ntext\n</div>\nb\n", {"id=m"}, "a\nb\n"},
    {"nested_divs", kHtml, "<div m>\n<div>\n</div>\n</div>\nafter\n", {"m>"}, "after\n"},
    {"longer_tag_counts", kHtml, "<div m><divider>\n</div>\n</div>\nz\n", {"m>"}, "z\n"},
    {"one_line_block", kHtml, "a\nmark\nb\n", {"mark"}, "a\nb\n"},
    {"closing_on_marker_line", kHtml, "<div m></div>\nb\n", {"m>"}, "b\n"},
    {"never_balanced", kHtml, "a\n<div m>\nb\nc", {"m>"}, "a\n"},
    {"two_blocks", kHtml, "<div m>\n</div>\nkeep\n<div n>\n</div>\n", {"m>", "n>"}, "keep\n"},
    {"marker_restarts_count",
     kHtml,
     "<div m>\n<div m>\n</div>\nrest\n</div>\nz\n",
     {"m>"},
     "rest\n</div>\nz\n"},
    {"balance_below_zero", kHtml, "m </div></div>\nb\n<div m>\n</div>\nz\n", {"m"}, "b\nz\n"},
    {"no_markers", kHtml, "a\r\nb\r", {}, "a\nb\n"},
    {"no_marker_line", kHtml, "a\nb", {"zz"}, "a\nb"},
    {"empty_marker_drops_all", kHtml, "a\n<div>\nb\n", {""}, ""},
    {"empty_file", kHtml, "", {"m"}, ""},
    {"case_sensitive", kHtml, "MARK\nb\n", {"mark"}, "MARK\nb\n"},
    {"tokens_in_comments_count", kHtml, "<!-- m <div -->\nx\n</div>\ny\n", {"m"}, "y\n"},
    {"js_function", kJs, "a\nfunction m() {\n  if (x) {\n  }\n}\nb\n", {"m()"}, "a\nb\n"},
    {"js_nested_restart", kJs, "m {\n m {\n }\n keep\n}\n", {"m"}, " keep\n}\n"},
    {"js_unclosed", kJs, "a\nm {\nb\n", {"m"}, "a\n"},
    {"js_div_not_counted", kJs, "m <div>\nb\n", {"m"}, "b\n"},
    {"js_any_marker", kJs, "x\ny {\n}\nz\n", {"nope", "y"}, "x\nz\n"},
};

// The leading colons matter: plain testing here names the project's own namespace, not
// GoogleTest's.
class Removal : public testing::TempFolder, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(Removal, DropsTheMarkedBlocks) {
  const RemovalCase& c = GetParam();
  const std::string file = write("page", c.file);
  if (c.syntax == kHtml) {
    delete_blocks_from_html_file(file, c.markers);
  } else {
    delete_blocks_from_js_file(file, c.markers);
  }
  EXPECT_EQ(read(file), as_written(c.expected));
  // The page is the only entry in the folder, so the rewrite left no second file behind.
  EXPECT_EQ(entries(), 1U);
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Removal, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

using RemovalFile = testing::TempFolder;

TEST_F(RemovalFile, AMatcherFailureLeavesTheFileAlone) {
  const std::string file = write("page", "a\r\nb\n");
  const LineMatcher failing = [](std::string_view) -> bool { throw std::logic_error("marker"); };
  EXPECT_THROW(delete_blocks(file, kJs, failing), std::logic_error);
  // The "\r\n" survives, whereas a completed rewrite would have turned it into "\n" even with
  // nothing to remove.
  EXPECT_EQ(read(file), "a\r\nb\n");
}

TEST_F(RemovalFile, MissingFileIsReported) {
  try {
    delete_blocks_from_js_file(path("none.js"), {"m"});
    // Reached only if nothing was thrown; the catch is written out so the error's number and role
    // can be checked.
    FAIL();
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), ENOENT);
    EXPECT_EQ(failure.role(), FileRole::page);
  }
}

}  // namespace
}  // namespace quintara::installer
