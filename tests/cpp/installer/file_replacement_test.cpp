// Safe replacement: by rename where a new file carries everything, in place otherwise;
// a rewrite that fails at any point leaves the old file whole.
#include "file_replacement.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include "block_removal.hpp"
#include "errors.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

// Makes one kind of system call fail: a write stream (the temporary file's) or a
// positioned write (an overwrite in place) after `budget` bytes, the way a full disk
// fails, or the space reservation, the flush, the rename or the creation of the
// temporary file. Counts what it let through.
class FailingIo final : public FileIo {
 public:
  // One object fails one kind of step; the other calls go through to the real FileIo.
  enum class Step { none, write, pwrite, allocate, fsync, rename, create };
  explicit FailingIo(Step step, std::size_t budget = 0, int error_number = EIO)
      : step_(step), budget_(budget), error_number_(error_number) {}

  int open(const Folder* folder, const std::string& path, OpenMode mode,
           FileHandle& file) override {
    if (step_ == Step::create && mode == OpenMode::create_new) {
      return error_number_;
    }
    return FileIo::open(folder, path, mode, file);
  }
  int write(const FileHandle& file, const void* data, std::size_t size,
            std::size_t& count) override {
    if (step_ == Step::write && !spend(size)) {
      return error_number_;
    }
    written_ += size;
    return FileIo::write(file, data, size, count);
  }
  int write_at(const FileHandle& file, const void* data, std::size_t size, std::uint64_t offset,
               std::size_t& count) override {
    if (step_ == Step::pwrite && !spend(size)) {
      return error_number_;
    }
    written_in_place_ += size;
    return FileIo::write_at(file, data, size, offset, count);
  }
  int reserve(const FileHandle& file, std::uint64_t size) override {
    return step_ == Step::allocate ? error_number_ : FileIo::reserve(file, size);
  }
  // The flush fails after `budget` flushes went through.
  int sync(const FileHandle& file) override {
    return step_ == Step::fsync && flushes_++ >= budget_ ? error_number_ : FileIo::sync(file);
  }
  int replace(const FileHandle& file, const Folder& folder, const std::string& from,
              const std::string& to) override {
    return step_ == Step::rename ? error_number_ : FileIo::replace(file, folder, from, to);
  }

  std::size_t written() const { return written_; }
  std::size_t written_in_place() const { return written_in_place_; }

 private:
  // Shrinks `size` to what the budget allows; false once nothing is left.
  bool spend(std::size_t& size) {
    if (budget_ == 0) {
      return false;
    }
    size = std::min(size, budget_);
    budget_ -= size;
    return true;
  }
  Step step_;
  std::size_t budget_;
  int error_number_;
  std::size_t written_ = 0;
  std::size_t written_in_place_ = 0;
  std::size_t flushes_ = 0;
};

// About 209,000 bytes, with the ANCHOR line ending near byte 68,900. The 50,000 bytes of inserted
// code therefore run to about 118,900, and the budgets of 90,000 and 100,000 both stop inside
// them.
std::string numbered_page() {
  std::string page;
  for (int i = 0; i < 20000; ++i) {
    page += "line " + std::to_string(i) + (i == 7000 ? " ANCHOR\n" : "\n");
  }
  return page;
}

struct FailureCase {
  const char* name;
  FailingIo::Step step;
  std::size_t budget;
  int error_number;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class InterruptedRename : public testing::TempFolder,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InterruptedRename, LeavesTheOriginalIntactAndNamesTheTemporaryFile) {
  const FailureCase& c = GetParam();
  const std::string original = numbered_page();
  const std::string file = write("index.html", original);
  FailingIo io(c.step, c.budget, c.error_number);
  try {
    add_code_after_line(file, std::string(50000, 'c'), "ANCHOR", io);
    FAIL() << "the rewrite succeeded";
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), c.error_number);
    EXPECT_EQ(failure.role(), FileRole::temporary_file);
    EXPECT_EQ(failure.path().rfind(path(".quintara-"), 0), 0U) << failure.path();
  }
  if (c.step == FailingIo::Step::write) {
    EXPECT_EQ(io.written(), c.budget) << "the failure was not part-way";
  }
  EXPECT_EQ(read(file), original);
  EXPECT_EQ(entries(), 1U) << "the temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InterruptedRename,
    ::testing::Values(FailureCase{"first_write", FailingIo::Step::write, 0, ENOSPC},
                      FailureCase{"mid_write", FailingIo::Step::write, 100000, ENOSPC},
                      FailureCase{"inside_code", FailingIo::Step::write, 90000, ENOSPC},
                      FailureCase{"flush", FailingIo::Step::fsync, 0, EIO}),
    [](const auto& test) { return std::string(test.param.name); });

// A page with a second name is overwritten in place; each failure of that overwrite
// leaves the old text on both names.
class InterruptedOverwrite : public testing::TempFolder,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InterruptedOverwrite, PutsTheOldTextBack) {
  const FailureCase& c = GetParam();
  const std::string original = numbered_page();
  const std::string file = write("index.html", original);
  std::filesystem::create_hard_link(file, path("alias.html"));
  FailingIo io(c.step, c.budget, c.error_number);
  try {
    add_code_after_line(file, std::string(50000, 'c'), "ANCHOR", io);
    FAIL() << "the rewrite succeeded";
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), c.error_number);
    EXPECT_EQ(failure.role(), FileRole::open_page);
  }
  if (c.step == FailingIo::Step::allocate) {
    EXPECT_EQ(io.written_in_place(), 0U) << "the old text was touched before the space was had";
  }
  EXPECT_EQ(read(file), original);
  EXPECT_EQ(read(path("alias.html")), original);
  EXPECT_EQ(identity(file), identity(path("alias.html")));
  EXPECT_EQ(entries(), 2U);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InterruptedOverwrite,
    ::testing::Values(FailureCase{"no_space_reserved", FailingIo::Step::allocate, 0, ENOSPC},
                      FailureCase{"first_write", FailingIo::Step::pwrite, 0, EIO},
                      FailureCase{"mid_write", FailingIo::Step::pwrite, 100000, EIO},
                      // The page's flush, after the kept copy's and its folder's.
                      FailureCase{"flush", FailingIo::Step::fsync, 2, EIO}),
    [](const auto& test) { return std::string(test.param.name); });

using Replacement = testing::TempFolder;

TEST_F(Replacement, AHardLinkedPageKeepsItsInodeAndBothNames) {
  const std::string file = write("index.html", "a {\n}\nT\nX\n");
  std::filesystem::create_hard_link(file, path("alias.html"));
  const FileIdentity inode = identity(file);
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T"), InsertionOutcome::inserted);
  EXPECT_EQ(read(path("alias.html")), as_written("a {\n}\nT\nC\nX\n"));
  // A shorter text is cut to its own length.
  delete_blocks_from_js_file(file, {"a {"});
  EXPECT_EQ(read(path("alias.html")), as_written("T\nC\nX\n"));
  EXPECT_EQ(identity(file), inode);
  EXPECT_EQ(entries(), 2U);
}

TEST_F(Replacement, APageWithOneNameIsReplacedByANewFile) {
  const std::string file = write("index.html", "T\nX\n");
  const FileIdentity before = identity(file);
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T"), InsertionOutcome::inserted);
  EXPECT_EQ(read(file), as_written("T\nC\nX\n"));
  EXPECT_NE(identity(file), before) << "expected a rename";
  EXPECT_EQ(entries(), 1U);
}

TEST_F(Replacement, AFolderThatTakesNoNewFileGetsTheTextInPlace) {
  const std::string file = write("index.html", "T\nX\n");
  const FileIdentity inode = identity(file);
  FailingIo io(FailingIo::Step::create, 0, EACCES);
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T", io), InsertionOutcome::inserted);
  EXPECT_EQ(read(file), as_written("T\nC\nX\n"));
  EXPECT_EQ(identity(file), inode);
}

TEST_F(Replacement, APageThatCannotBeRenamedOverGetsTheTextInPlace) {
  const std::string file = write("index.html", "T\nX\n");
  const FileIdentity inode = identity(file);
  FailingIo io(FailingIo::Step::rename, 0, EBUSY);  // a page mounted on its own
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T", io), InsertionOutcome::inserted);
  EXPECT_EQ(read(file), as_written("T\nC\nX\n"));
  EXPECT_EQ(identity(file), inode);
  EXPECT_EQ(entries(), 1U);
}

// Answers the first read with EINTR, as a read that a signal interrupted; then lets the
// host decide, through interrupted(), whether the call goes on.
class InterruptingIo final : public FileIo {
 public:
  explicit InterruptingIo(bool host_stops) : host_stops_(host_stops) {}
  int read(const FileHandle& file, void* data, std::size_t size, std::size_t& count) override {
    if (!interrupted_once_) {
      interrupted_once_ = true;
      return EINTR;
    }
    return FileIo::read(file, data, size, count);
  }
  void interrupted() override {
    ++interruptions;
    if (host_stops_) {
      throw std::runtime_error("KeyboardInterrupt");
    }
  }
  int interruptions = 0;

 private:
  bool host_stops_;
  bool interrupted_once_ = false;
};

TEST_F(Replacement, ASignalEitherEndsTheCallOrLetsItGoOn) {
  const std::string file = write("index.html", "T\nX\n");
  InterruptingIo stopping(true);
  EXPECT_THROW(add_code_after_line(file, "\nC\n", "T", stopping), std::runtime_error);
  EXPECT_EQ(stopping.interruptions, 1);
  EXPECT_EQ(read(file), "T\nX\n");
  InterruptingIo going_on(false);
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T", going_on), InsertionOutcome::inserted);
  EXPECT_EQ(going_on.interruptions, 1);
  EXPECT_EQ(read(file), as_written("T\nC\nX\n"));
}

// An exception from the producer reaches the caller as it is, with the old text in place and no
// second file in the folder.
TEST_F(Replacement, ProducerFailureLeavesNoTrace) {
  const std::string file = write("a", "old");
  EXPECT_THROW(replace_file(file, []() -> std::string { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(read(file), "old");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace quintara::installer
