// Safe replacement: a rewrite that fails at any point leaves the old file whole.
#include "file_replacement.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "block_removal.hpp"
#include "errors.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

// Lets `budget` bytes through, then fails the way a full disk does; can also fail the
// flush or the rename.
class FailingIo final : public FileIo {
 public:
  enum class Step { write, fsync, rename };
  FailingIo(Step step, std::size_t budget) : step_(step), budget_(budget) {}

  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (step_ == Step::write) {
      if (budget_ == 0) {
        errno = ENOSPC;
        return -1;
      }
      size = std::min(size, budget_);
      budget_ -= size;
    }
    written_ += size;
    return FileIo::write(fd, data, size);
  }
  int fsync(int fd) override {
    if (step_ == Step::fsync) {
      errno = EIO;
      return -1;
    }
    return FileIo::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    if (step_ == Step::rename) {
      errno = EXDEV;
      return -1;
    }
    return FileIo::rename(from, to);
  }
  std::size_t written() const { return written_; }

 private:
  Step step_;
  std::size_t budget_;
  std::size_t written_ = 0;
};

struct FailureCase {
  const char* name;
  FailingIo::Step step;
  std::size_t budget;
  int error_number;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class InterruptedRewrite : public testing::TempFolder,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InterruptedRewrite, LeavesTheOriginalIntact) {
  const FailureCase& c = GetParam();
  std::string original;
  for (int i = 0; i < 20000; ++i) {
    original += "line " + std::to_string(i) + (i == 7000 ? " ANCHOR\n" : "\n");
  }
  const std::string file = write("index.html", original);
  FailingIo io(c.step, c.budget);
  const std::string code(50000, 'c');
  try {
    add_code_after_line(file, code, "ANCHOR", io);
    FAIL() << "the rewrite succeeded";
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), c.error_number);
  }
  if (c.step == FailingIo::Step::write) {
    EXPECT_EQ(io.written(), c.budget) << "the failure was not part-way";
  }
  EXPECT_EQ(read(file), original);
  EXPECT_EQ(entries(), 1U) << "the temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InterruptedRewrite,
    ::testing::Values(FailureCase{"first_write", FailingIo::Step::write, 0, ENOSPC},
                      FailureCase{"mid_write", FailingIo::Step::write, 100000, ENOSPC},
                      FailureCase{"inside_code", FailingIo::Step::write, 90000, ENOSPC},
                      FailureCase{"flush", FailingIo::Step::fsync, 0, EIO},
                      FailureCase{"rename", FailingIo::Step::rename, 0, EXDEV}),
    [](const auto& test) { return std::string(test.param.name); });

using Replacement = testing::TempFolder;

TEST_F(Replacement, RemovalFailurePartWayLeavesTheOriginalIntact) {
  const std::string original(200000, 'x');
  const std::string file = write("scripts.js", original + "\n" + original);
  FailingIo io(FailingIo::Step::write, 70000);
  EXPECT_THROW(delete_blocks_from_js_file(file, {"zz"}, io), FileError);
  EXPECT_EQ(read(file), original + "\n" + original);
  EXPECT_EQ(entries(), 1U);
}

struct ModeCase {
  const char* name;
  std::filesystem::perms mode;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << c.name;
}

class KeptPermissions : public testing::TempFolder,
                        public ::testing::WithParamInterface<ModeCase> {};

TEST_P(KeptPermissions, SurviveTheRewrite) {
  using std::filesystem::perms;
  const std::string file = write("index.html", "T\nX\n");
  std::filesystem::permissions(file, GetParam().mode);
  if (::access(file.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "not writable for this user";
  }
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T"), InsertionOutcome::inserted);
  EXPECT_EQ(read(file), "T\nC\nX\n");
  EXPECT_EQ(std::filesystem::status(file).permissions(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KeptPermissions,
    ::testing::Values(ModeCase{"rw_r_r", std::filesystem::perms(0644)},
                      ModeCase{"rw_only", std::filesystem::perms(0600)},
                      ModeCase{"rwx_rx", std::filesystem::perms(0750)},
                      ModeCase{"group_writable", std::filesystem::perms(0664)},
                      ModeCase{"read_only",
                               std::filesystem::perms(0444)}),  // writable only for root
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Replacement, RefusedFileIsNotTouched) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write any file";
  }
  const std::string file = write("index.html", "T\nX\n");
  std::filesystem::permissions(file, std::filesystem::perms(0444));
  try {
    add_code_after_line(file, "C", "T");
    FAIL();
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), EACCES);
    EXPECT_EQ(failure.path(), file);
  }
  EXPECT_EQ(read(file), "T\nX\n");
  EXPECT_EQ(entries(), 1U);
}

TEST_F(Replacement, ADirectoryIsRefusedAsPythonRefusesIt) {
  std::filesystem::create_directory(path("sub"));
  try {
    replace_file(path("sub"), [](ContentSink& sink) { sink.write("x"); });
    FAIL();
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), EISDIR);
  }
  EXPECT_TRUE(std::filesystem::is_directory(path("sub")));
}

TEST_F(Replacement, ASymbolicLinkKeepsPointingAtTheReplacedTarget) {
  std::filesystem::create_directory(path("real"));
  const std::string target = write("real/index.html", "T\nX\n");
  std::filesystem::create_symlink(target, path("link.html"));
  add_code_after_line(path("link.html"), "\nC\n", "T");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.html")));
  EXPECT_EQ(read(target), "T\nC\nX\n");
}

TEST_F(Replacement, ProducerFailureLeavesNoTrace) {
  const std::string file = write("a", "old");
  EXPECT_THROW(replace_file(file,
                            [](ContentSink& sink) {
                              sink.write("partial");
                              throw std::runtime_error("stop");
                            }),
               std::runtime_error);
  EXPECT_EQ(read(file), "old");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace quintara::installer
