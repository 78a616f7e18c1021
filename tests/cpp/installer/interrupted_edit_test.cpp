// Edits that a kill interrupts: the process killed at any system call (in a forked
// child), and the copy of a page's old text that an interrupted overwrite in place left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "block_removal.hpp"
#include "edit_pages.hpp"
#include "errors.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

using testing::kCode;
using testing::notices_of_an_edit;
using testing::numbered_page;

std::string with_code(const std::string& page) {
  const std::size_t at = page.find(" ANCHOR\n") + 7;
  return page.substr(0, at) + kCode + page.substr(at + 1);
}

ino_t inode_of(const std::string& file) {
  struct stat status {};
  EXPECT_EQ(::lstat(file.c_str(), &status), 0);
  return status.st_ino;
}

// Ends its process as a kill does.
void kill_self() {
  ::raise(SIGKILL);
}

// Inserts kCode into `file` in a child process killed at its `kill_at`-th call; answers
// the child's wait status.
int edit_in_child(const std::string& file, int kill_at) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Each call that changes a file, the end of a reservation too, is a place to be killed.
    testing::KillingIo io(kill_at, kill_self, true);
    add_code_after_line(file, kCode, "ANCHOR", io);
    ::_exit(0);
  }
  int status = 0;
  EXPECT_GE(child, 0);
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

class KilledEdit : public testing::TempFolder, public ::testing::WithParamInterface<int> {};

// The edit runs in a child process killed at each of its system calls in turn, until
// one run is not killed; after each kill the next operation on the page finds it old
// or new, on every name it has, with nothing left beside it.
TEST_P(KilledEdit, LeavesThePageOldOrNewAtEverySystemCall) {
  const int links = GetParam();
  const std::string old = numbered_page();
  const std::string file = path("index.html");
  int outcomes[2] = {0, 0};
  for (int kill_at = 1;; ++kill_at) {
    ASSERT_LT(kill_at, 1000) << "the edit never finished";
    std::filesystem::remove(path("alias.html"));
    std::filesystem::remove(file);
    write("index.html", old);
    if (links == 2) {
      std::filesystem::create_hard_link(file, path("alias.html"));
    }
    const ino_t inode = inode_of(file);
    const int status = edit_in_child(file, kill_at);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

    EXPECT_EQ(add_code_after_line(file, "X", "no such anchor"), InsertionOutcome::anchor_not_found);
    const std::string now = read(file);
    EXPECT_TRUE(now == old || now == with_code(old)) << "mixed after a kill at call " << kill_at;
    ++outcomes[now == old ? 0 : 1];
    EXPECT_EQ(entries(), static_cast<std::size_t>(links)) << "left beside the page at " << kill_at;
    if (links == 2) {
      EXPECT_EQ(inode_of(file), inode);
      EXPECT_EQ(inode_of(path("alias.html")), inode);
    }
    EXPECT_TRUE(notices_of_an_edit(file).empty())
        << "the first operation after the kill left work undone";
    if (!killed) {
      break;
    }
  }
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, KilledEdit, ::testing::Values(1, 2), [](const auto& test) {
  return test.param == 1 ? std::string("by_rename") : std::string("in_place");
});

// An in-place edit of a hard-linked page, killed at its calls in turn until one kill
// leaves the page mixed, with the copy of its old text beside it.
class KilledInPlaceEdit : public testing::TempFolder {
 protected:
  void SetUp() override {
    testing::TempFolder::SetUp();
    file_ = write("index.html", old_);
    std::filesystem::create_hard_link(file_, path("alias.html"));
    for (int kill_at = 1; read(file_) == old_; ++kill_at) {
      ASSERT_LT(kill_at, 1000) << "no kill left the page mixed";
      const int status = edit_in_child(file_, kill_at);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    ASSERT_NE(read(file_), with_code(old_));
    ASSERT_EQ(entries(), 3U);
  }

  const std::string old_ = numbered_page();
  std::string file_;
};

// A page that someone changed after an in-place edit of it was killed is no longer the
// edit's to restore: the page stays as they made it, and so does the kept copy.
TEST_F(KilledInPlaceEdit, APageChangedAfterTheKillIsLeftAsItIs) {
  std::ofstream(file_, std::ios::trunc) << "made anew by hand\n";
  const std::vector<std::string> notices = notices_of_an_edit(file_);
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0].rfind("Left '" + path(".quintara-old-"), 0), 0U) << notices[0];
  EXPECT_NE(notices[0].find("' alone: '" + file_ + "' changed after"), std::string::npos);
  EXPECT_EQ(read(file_), "made anew by hand\n");
  EXPECT_EQ(entries(), 3U);
}

// Whoever may write the folder but not the page could plant a copy there: only a copy
// of the editing user's own is ever restored from.
TEST_F(KilledInPlaceEdit, AnotherUsersCopyIsNeverRestoredFrom) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "gives the copy to another user";
  }
  const std::string mixed = read(file_);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    if (entry.path().filename().string().rfind(".quintara-old-", 0) == 0) {
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
  }
  EXPECT_TRUE(notices_of_an_edit(file_).empty());
  EXPECT_EQ(read(file_), mixed);
  EXPECT_EQ(entries(), 3U);
}

}  // namespace
}  // namespace quintara::installer
