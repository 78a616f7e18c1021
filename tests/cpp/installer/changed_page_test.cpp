// Edits that another process interrupts, on every platform: the page changed or put
// aside between the read and the replacement, and the leftovers of dead edits beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "edit_pages.hpp"
#include "errors.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

using testing::kCode;
using testing::numbered_page;

// Runs `meddle` once, just before the first call of the chosen kind: the open of the
// page for writing, or the first flush (of the temporary file or of the kept copy).
class MeddlingIo final : public FileIo {
 public:
  enum class When { write_open, first_flush };
  MeddlingIo(When when, std::function<void()> meddle) : when_(when), meddle_(std::move(meddle)) {}
  int open(const Folder* folder, const std::string& path, OpenMode mode,
           FileHandle& file) override {
    if (when_ == When::write_open && mode == OpenMode::write) {
      once();
    }
    return FileIo::open(folder, path, mode, file);
  }
  int sync(const FileHandle& file) override {
    if (when_ == When::first_flush) {
      once();
    }
    return FileIo::sync(file);
  }

 private:
  void once() {
    if (meddle_) {
      std::exchange(meddle_, nullptr)();
    }
  }
  When when_;
  std::function<void()> meddle_;
};

class ChangedPage : public testing::TempFolder, public ::testing::WithParamInterface<int> {
 protected:
  void expect_refused(MeddlingIo& io, const std::string& file) {
    try {
      add_code_after_line(file, kCode, "ANCHOR", io);
      FAIL() << "the edit went ahead";
    } catch (const PageChangedError& failure) {
      EXPECT_EQ(failure.path(), file);
    }
  }
};

// The page put aside and another file put under its name: the other file is not the
// page that was read, and gets nothing of it.
TEST_P(ChangedPage, PutAsideForAnotherFileLeavesThatFileAlone) {
  const std::string old = numbered_page();
  const std::string file = write("index.html", old);
  if (GetParam() == 2) {
    std::filesystem::create_hard_link(std::filesystem::u8path(file),
                                      std::filesystem::u8path(path("alias.html")));
  }
  MeddlingIo io(MeddlingIo::When::write_open, [&] {
    std::filesystem::rename(std::filesystem::u8path(file),
                            std::filesystem::u8path(path("index.html.moved")));
    write("index.html", "another file\n");
  });
  expect_refused(io, file);
  EXPECT_EQ(read(file), "another file\n");
  EXPECT_EQ(read(path("index.html.moved")), old);
}

#ifndef _WIN32
TEST_P(ChangedPage, SwappedForALinkLeavesTheLinksTargetAlone) {
  const std::string old = numbered_page();
  const std::string file = write("index.html", old);
  if (GetParam() == 2) {
    std::filesystem::create_hard_link(file, path("alias.html"));
  }
  const std::string other = write("private.txt", "another file\n");
  MeddlingIo io(MeddlingIo::When::write_open, [&] {
    std::filesystem::rename(file, path("index.html.moved"));
    std::filesystem::create_symlink(other, file);
  });
  expect_refused(io, file);
  EXPECT_EQ(read(other), "another file\n");
  EXPECT_EQ(read(path("index.html.moved")), old);
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}
#endif

TEST_P(ChangedPage, ALineAppendedJustBeforeTheReplacementIsKept) {
  const std::string old = numbered_page();
  const std::string file = write("index.html", old);
  if (GetParam() == 2) {
    std::filesystem::create_hard_link(std::filesystem::u8path(file),
                                      std::filesystem::u8path(path("alias.html")));
  }
  MeddlingIo io(MeddlingIo::When::first_flush, [&] {
    std::ofstream(std::filesystem::u8path(file), std::ios::app | std::ios::binary) << "appended\n";
  });
  expect_refused(io, file);
  EXPECT_EQ(read(file), old + "appended\n");
  EXPECT_EQ(entries(), static_cast<std::size_t>(GetParam())) << "a file was left beside it";
}

INSTANTIATE_TEST_SUITE_P(Pages, ChangedPage, ::testing::Values(1, 2), [](const auto& test) {
  return test.param == 1 ? std::string("by_rename") : std::string("in_place");
});

using Leftovers = testing::TempFolder;

TEST_F(Leftovers, OnlyDeadEditsTemporaryFilesAreRemovedAndEachIsNamed) {
  const std::string file = write("index.html", "T\nX\n");
  write(".quintara-dead0001", "a killed edit's text");
  const std::string held = write(".quintara-live0001", "a running edit's text");
  int error = 0;
  const FileHandle holder = open_file(system_file_io(), nullptr, held, OpenMode::read, error);
  ASSERT_EQ(try_lock(holder), LockOutcome::taken);
  write(".quintara-notours", "a name of another pattern");
  std::vector<std::string> notices;
  insert_code(
      file, InsertionKind::after_line, [] { return as_written("\nC\n"); }, holding("T"),
      system_file_io(), utf8_codec(), [&](const std::string& line) { notices.push_back(line); });
  EXPECT_EQ(notices, std::vector<std::string>{"Removed '" + path(".quintara-dead0001") +
                                              "', left behind by an edit that did not finish"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path(".quintara-dead0001"))));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(held)));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path(".quintara-notours"))));
  EXPECT_EQ(read(file), as_written("T\nC\nX\n"));
}

}  // namespace
}  // namespace quintara::installer
