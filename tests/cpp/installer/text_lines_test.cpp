// Line reading: universal newlines and strict UTF-8 reported as Python's text mode does.
#include "text_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.hpp"
#include "temp_folder.hpp"
#include "utf8_codec.hpp"

namespace quintara::installer {
namespace {

using Lines = std::vector<std::string>;

// Checks decoding and line splitting together: raw bytes pass through the UTF-8 codec into
// TextLines, and the resulting lines, or the fields of the DecodeError, are compared with tables
// of expected values. Later tests read real files and look at the offsets inside TextLines. This
// helper copies each line into its own string so that a whole result compares with one vector.
Lines lines_of(const TextLines& text) {
  Lines lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    lines.emplace_back(text[i]);
  }
  return lines;
}

// Bytes that are not valid UTF-8 leave here as a DecodeError, which the failure cases catch.
Lines decode_lines(const std::string& bytes) {
  return lines_of(TextLines(utf8_codec().decode(bytes)));
}

struct SplitCase {
  std::string bytes;
  Lines lines;
};

// Prints the input with its control characters escaped, so that a failing case shows which line
// ends it held.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.bytes);
}

class SplitLines : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, TranslatesEveryLineEndToOneLineFeed) {
  EXPECT_EQ(decode_lines(GetParam().bytes), GetParam().lines);
}

// A carriage return followed by a line feed is one line end, but the reverse order is two:
// "a\n\rb" gives an empty line between a and b. The case with a zero byte passes its length,
// because the literal would otherwise stop at that byte.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, SplitLines,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"a", {"a"}}, SplitCase{"a\n", {"a\n"}},
                      SplitCase{"a\r\nb", {"a\n", "b"}}, SplitCase{"a\rb\r", {"a\n", "b\n"}},
                      SplitCase{"a\r\r\nb", {"a\n", "\n", "b"}}, SplitCase{"\n\n", {"\n", "\n"}},
                      SplitCase{"a\n\rb", {"a\n", "\n", "b"}},
                      SplitCase{std::string("x\0y\n", 4), {std::string("x\0y\n", 4)}},
                      SplitCase{"\xc3\xa9\r\n\xf0\x9f\x98\x80",
                                {"\xc3\xa9\n", "\xf0\x9f\x98\x80"}}));

struct DecodeCase {
  std::string bytes;
  // Size of the bytes given to the decoding call that failed, which can be less than the whole
  // input.
  std::size_t object_size;
  // Start and end count from the beginning of that object, and end is exclusive: 2 and 3 mean the
  // single byte at 2.
  std::size_t start;
  std::size_t end;
  std::string reason;
};

// Shows the size instead of the bytes, since some inputs run to thousands of characters.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.bytes.size() << " bytes, " << c.reason;
}

class DecodeFailure : public ::testing::TestWithParam<DecodeCase> {};

// Expected values as CPython 3.11 reports them for open(path).readlines().
TEST_P(DecodeFailure, MatchesPythonTextMode) {
  const DecodeCase& expected = GetParam();
  try {
    decode_lines(expected.bytes);
    FAIL() << "no failure";
  } catch (const DecodeError& failure) {
    EXPECT_EQ(failure.object().size(), expected.object_size);
    EXPECT_EQ(failure.start(), expected.start);
    EXPECT_EQ(failure.end(), expected.end);
    EXPECT_EQ(failure.reason(), expected.reason);
  }
}

// The two pads put a sequence across the end of the first 8192-byte chunk: after 8190 letters two
// of its bytes still fit, after 8191 only one.
const std::string kPad8190(8190, 'a');
const std::string kPad8191(8191, 'a');

// A sequence cut off by the end of input is "unexpected end of data", but one already broken by
// its second byte is an invalid continuation even when nothing follows, as with ED A0. In the last
// case two full chunks take 16384 of the 20000 letters, so the third holds 3616 letters and the
// bad byte, 3617 in all.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeFailure,
    ::testing::Values(DecodeCase{"ab\xff", 3, 2, 3, "invalid start byte"},
                      DecodeCase{"\x80", 1, 0, 1, "invalid start byte"},
                      DecodeCase{"\xc0\xaf", 2, 0, 1, "invalid start byte"},
                      DecodeCase{"\xe4\xb8", 2, 0, 2, "unexpected end of data"},
                      DecodeCase{"\xe4\xb8x", 3, 0, 2, "invalid continuation byte"},
                      DecodeCase{"\xed\xa0\x80", 3, 0, 1, "invalid continuation byte"},
                      DecodeCase{"\xf0\x90\x41", 3, 0, 2, "invalid continuation byte"},
                      DecodeCase{"\xf4\x90\x80\x80", 4, 0, 1, "invalid continuation byte"},
                      DecodeCase{"\xf0\x90\x80", 3, 0, 3, "unexpected end of data"},
                      // Chunk-relative: the failing call got the pending bytes and the
                      // second chunk only.
                      DecodeCase{kPad8191 + "\xe4\xb8"
                                            "A",
                                 3, 0, 2, "invalid continuation byte"},
                      DecodeCase{kPad8190 + "\xed\xa0\x80", 3, 0, 1, "invalid continuation byte"},
                      DecodeCase{kPad8190 + "\xed\xa0", 2, 0, 1, "invalid continuation byte"},
                      DecodeCase{kPad8191 + "\xf0\x90", 2, 0, 2, "unexpected end of data"},
                      DecodeCase{std::string(20000, 'a') + "\xff", 3617, 3616, 3617,
                                 "invalid start byte"}));

// A range of one byte is described by its value and position; a longer one by its first and last
// position, so the exclusive end 2 is printed as 1.
TEST(DecodeError, DescribesTheFailureAsPythonDoes) {
  EXPECT_STREQ(DecodeError("ab\xff", 2, 3, "invalid start byte").what(),
               "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte");
  EXPECT_STREQ(DecodeError("\xe4\xb8", 0, 2, "unexpected end of data").what(),
               "'utf-8' codec can't decode bytes in position 0-1: unexpected end of data");
}

using ReadLines = testing::TempFolder;

TEST_F(ReadLines, ReportsMissingFilesAndFolders) {
  try {
    read_lines(path("missing"));
    FAIL();
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), ENOENT);
    EXPECT_EQ(failure.path(), path("missing"));
  }
  try {
    read_lines(folder_.string());
    FAIL();
  } catch (const FileError& failure) {
    // As Python's open() refuses a folder: Windows refuses to open it at all.
#ifdef _WIN32
    EXPECT_EQ(failure.error_number(), EACCES);
#else
    EXPECT_EQ(failure.error_number(), EISDIR);
#endif
    EXPECT_EQ(failure.role(), FileRole::page);
  }
}

// Each run of letters spans many chunks, so this also checks that lines are joined across them and
// that the last line gains no line feed.
TEST_F(ReadLines, ReadsAWholeFile) {
  const std::string big(100000, 'x');
  EXPECT_EQ(lines_of(read_lines(write("f", big + "\r\n" + big))), (Lines{big + "\n", big}));
}

// Offsets refer to the translated text, not the input: c sits at 4 in the raw bytes but at 3 once
// the carriage return before the line feed is gone.
TEST(TextLines, HoldsOneBufferWithLineOffsets) {
  const TextLines text("ab\r\nc\rd");
  EXPECT_EQ(text.text(), "ab\nc\nd");
  ASSERT_EQ(text.size(), 3U);
  EXPECT_EQ((std::vector<std::size_t>{text.begin(0), text.begin(1), text.begin(2)}),
            (std::vector<std::size_t>{0, 3, 5}));
  // The last line has no line feed, so its end is the size of the whole text.
  EXPECT_EQ(text.end(2), 6U);
  EXPECT_EQ(text[1], "c\n");
  // Empty text has no lines at all, rather than one empty line.
  EXPECT_TRUE(TextLines("").empty());
}

}  // namespace
}  // namespace quintara::installer
