// One page's share of a load: insertions planned one after another on the text read
// once, written once, and put back when another page of the load fails.
#include "page_edit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.hpp"
#include "utf8_codec.hpp"

namespace quintara::installer {
namespace {

using PageEditTest = testing::TempFolder;

PageEdit opened(const std::string& file) {
  return PageEdit::open(file, system_file_io(), utf8_codec(), {});
}

TEST_F(PageEditTest, EachInsertionSeesTheTextAsTheOneBeforeLeftIt) {
  const std::string file = write("scripts.js", "A\r\nT\nX\nY\nZ\nB\n");
  PageEdit edit = opened(file);
  ASSERT_EQ(edit.insert(InsertionKind::after_line, "\nC\n", holding("T")),
            InsertionOutcome::inserted);
  // The anchor of the second insertion is in the code of the first.
  ASSERT_EQ(edit.insert(InsertionKind::after_three_lines, "\nD\n", holding("C")),
            InsertionOutcome::inserted);
  EXPECT_EQ(edit.insert(InsertionKind::after_line, "E", holding("nowhere")),
            InsertionOutcome::anchor_not_found);
  EXPECT_EQ(read(file), "A\r\nT\nX\nY\nZ\nB\n") << "written before write()";
  edit.write();
  EXPECT_EQ(read(file), as_written("A\nT\nC\nX\nY\nZ\n\nD\nX\nY\nZ\nB\n"));
}

TEST_F(PageEditTest, AWrittenPageIsPutBackUnlessChangedSince) {
  const std::string old = "A\r\nT\nX\n";
  const std::string file = write("index.html", old);
  PageEdit edit = opened(file);
  edit.insert(InsertionKind::after_line, "\nC\n", holding("T"));
  edit.write();
  ASSERT_EQ(read(file), as_written("A\nT\nC\nX\n"));
  EXPECT_EQ(edit.put_back(), PageEdit::PutBack::done);
  EXPECT_EQ(read(file), old);
  EXPECT_EQ(entries(), 1U);

  PageEdit again = opened(file);
  again.insert(InsertionKind::after_line, "\nC\n", holding("T"));
  again.write();
  std::ofstream(std::filesystem::u8path(file), std::ios::app | std::ios::binary)
      << "another process's line\n";
  EXPECT_EQ(again.put_back(), PageEdit::PutBack::changed_since);
  EXPECT_EQ(read(file), as_written("A\nT\nC\nX\n") + "another process's line\n");
}

}  // namespace
}  // namespace quintara::installer
