// The payloads' shape: the exact texts are compared byte for byte in the Python tests.
#include "payloads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "insertion.hpp"
#include "temp_folder.hpp"
#include "text_lines.hpp"

namespace quintara::installer {
namespace {

// Pins the fixed texts the installer inserts, then runs two of them through the real insertion
// calls on a small script. The shape checks fix line feeds, line counts and the unclosed end of
// code3(), because the insertion relies on them to produce whole lines and a closed function.
TEST(Payloads, OptionAndCall) {
  EXPECT_EQ(code1(),
            "\n" + std::string(48, ' ') + "<option value=\"Quintara\">Quintara</option>\n");
  EXPECT_EQ(code2(), "\ntoggleQuintaraOptions();\n");
}

TEST(Payloads, FunctionHas54LinesNineEmptyAndNoTabs) {
  const std::string_view text = code3();
  ASSERT_EQ(text.front(), '\n');
  ASSERT_EQ(text.back(), '\n');
  // Skips the leading line feed, which would otherwise count as one more empty line and give 55
  // lines, ten of them empty.
  const TextLines lines{std::string(text.substr(1))};
  ASSERT_EQ(lines.size(), 54U);
  int empty = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    empty += lines[i] == "\n" ? 1 : 0;
  }
  EXPECT_EQ(empty, 9);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  EXPECT_EQ(lines[0], "function toggleQuintaraOptions() {\n");
  EXPECT_EQ(lines[3], "    const profitGoalInput = document.getElementById('goal'); \n");
  // The payload stops inside open blocks; its closing brackets come from the page.
  EXPECT_EQ(lines[53],
            "            lossToleranceInput.removeEventListener('input', validateQuintara);\n");
  // The cast matters where char is signed: a byte such as 0xC3 would be negative and pass the
  // comparison.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

using PayloadInsertion = testing::TempFolder;

TEST_F(PayloadInsertion, ScriptGetsCallAndClosedFunction) {
  const std::string file = write("scripts.js",
                                 "a\n    toggleSquaresOptions();\nif (x) {\n  "
                                 "chaseLuckyNumberInput.value = \"\";\n  }\n});\n}\nz\n");
  add_code_after_line(file, code2(), kToggleAnchor);
  add_code_after_three_lines(file, code3(), kChaseAnchor);
  const std::string expected =
      "a\n    toggleSquaresOptions();\ntoggleQuintaraOptions();\nif (x) {\n"
      "  chaseLuckyNumberInput.value = \"\";\n  }\n});\n}\n" +
      std::string(code3()) + "  }\n});\n}\nz\n";
  EXPECT_EQ(read(file), as_written(expected));
}

}  // namespace
}  // namespace quintara::installer
