// Faults at the edges of one replacement: a page that grows or is rewritten by another
// process at the last moment, a process killed between two steps that no FileIo call
// separates, a page that is not a regular file, and names beside the page that only
// look like an edit's leftovers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "file_replacement.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

const std::string kOld = "a\nT\nX\n";
const std::string kCode = "\n" + std::string(4000, 'c') + "\n";
const std::string kNew = "a\nT" + kCode + "X\n";

off_t size_of(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_size;
}

// Watches the calls of an overwrite in place: runs `before_first_write` once, just
// before the first positioned write, and notes the page's length right after the space
// for the new text is reserved.
class WatchingIo final : public FileIo {
 public:
  explicit WatchingIo(std::function<void()> before_first_write = {})
      : before_first_write_(std::move(before_first_write)) {}
  int write_at(const FileHandle& file, const void* data, std::size_t size, std::uint64_t offset,
               std::size_t& count) override {
    if (before_first_write_) {
      std::exchange(before_first_write_, nullptr)();
    }
    return FileIo::write_at(file, data, size, offset, count);
  }
  int reserve(const FileHandle& file, std::uint64_t size) override {
    const int result = FileIo::reserve(file, size);
    lengths_after_reserve.push_back(size_of(static_cast<int>(file.native())));
    return result;
  }
  std::vector<off_t> lengths_after_reserve;

 private:
  std::function<void()> before_first_write_;
};

using InPlace = testing::TempFolder;

// Another process appends to the page after the last look and before the first byte of
// the new text lands: the page must end as the new text, not with the tail of the
// append after it, which no parser of the page takes.
TEST_F(InPlace, APageThatGrewInTheWindowEndsAsTheNewTextExactly) {
  const std::string file = write("index.html", kOld);
  std::filesystem::create_hard_link(file, path("alias.html"));
  WatchingIo io([&] { std::ofstream(file, std::ios::app) << std::string(8000, 'z') << "\n"; });
  ASSERT_EQ(add_code_after_line(file, kCode, "T", io), InsertionOutcome::inserted);
  EXPECT_EQ(read(file), kNew);
}

// Reserving the space must not lengthen the page: a process killed between the
// reservation and the first write would leave it with trailing zeros for good.
TEST_F(InPlace, ReservingSpaceKeepsThePagesLength) {
  const std::string file = write("index.html", kOld);
  std::filesystem::create_hard_link(file, path("alias.html"));
  WatchingIo io;
  ASSERT_EQ(add_code_after_line(file, kCode, "T", io), InsertionOutcome::inserted);
  ASSERT_FALSE(io.lengths_after_reserve.empty());
  EXPECT_EQ(io.lengths_after_reserve, std::vector<off_t>{static_cast<off_t>(kOld.size())});
  EXPECT_EQ(read(file), kNew);
}

// Kills its process right after the page itself is flushed, which is the last FileIo
// call of an overwrite in place before the kept copy is removed.
class KilledAfterPageFlushIo final : public FileIo {
 public:
  explicit KilledAfterPageFlushIo(ino_t page) : page_(page) {}
  int sync(const FileHandle& file) override {
    const int result = FileIo::sync(file);
    struct stat status {};
    if (::fstat(static_cast<int>(file.native()), &status) == 0 && status.st_ino == page_) {
      ::raise(SIGKILL);
    }
    return result;
  }

 private:
  ino_t page_;
};

// The edit that was killed had written and synced the whole new text: the next edit
// keeps it and removes the copy, it never takes the old text back.
TEST_F(InPlace, AKillAfterThePageIsSyncedKeepsTheNewText) {
  const std::string file = write("index.html", kOld);
  std::filesystem::create_hard_link(file, path("alias.html"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    KilledAfterPageFlushIo io(status.st_ino);
    add_code_after_line(file, kCode, "T", io);
    ::_exit(0);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wait_status)) << "the edit was not killed";
  ASSERT_EQ(entries(), 3U) << "no kept copy was left";
  std::vector<std::string> notices;
  EXPECT_EQ(insert_code(
                file, InsertionKind::after_line, [] { return std::string(); },
                [](std::string_view) { return false; }, system_file_io(), utf8_codec(),
                [&](const std::string& line) { notices.push_back(line); }),
            InsertionOutcome::anchor_not_found);
  EXPECT_EQ(read(file), kNew);
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_EQ(notices[0].rfind("Removed '" + path(".quintara-old-"), 0), 0U) << notices[0];
  EXPECT_NE(notices[0].find("', left behind by an edit that finished"), std::string::npos)
      << notices[0];
  EXPECT_EQ(entries(), 2U);
}

// Rewrites the page with as many bytes again just before the first flush, within the
// same second as the read: only the nanoseconds of its times tell it changed.
class RewritingIo final : public FileIo {
 public:
  explicit RewritingIo(std::string file) : file_(std::move(file)) {}
  int sync(const FileHandle& file) override {
    if (!file_.empty()) {
      std::ofstream(std::exchange(file_, std::string()), std::ios::trunc) << "a\nY\nX\n";
    }
    return FileIo::sync(file);
  }

 private:
  std::string file_;
};

class Rewritten : public testing::TempFolder, public ::testing::WithParamInterface<int> {};

TEST_P(Rewritten, ASameLengthRewriteWithinTheSecondIsSeen) {
  const std::string file = write("index.html", kOld);
  if (GetParam() == 2) {
    std::filesystem::create_hard_link(file, path("alias.html"));
  }
  // Starts just after a second turns, so that the rewrite falls within the same one.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_nsec > 500'000'000) {
    ::usleep(static_cast<useconds_t>((1'000'000'000 - now.tv_nsec) / 1000 + 1000));
    std::ofstream(file, std::ios::trunc) << kOld;
  }
  RewritingIo io(file);
  EXPECT_THROW(add_code_after_line(file, kCode, "T", io), PageChangedError);
  EXPECT_EQ(read(file), "a\nY\nX\n");
}

INSTANTIATE_TEST_SUITE_P(Pages, Rewritten, ::testing::Values(1, 2), [](const auto& test) {
  return test.param == 1 ? std::string("by_rename") : std::string("in_place");
});

using Beside = testing::TempFolder;

// Only the exact names of the edit's own files are ever taken for leftovers.
TEST_F(Beside, NamesThatOnlyLookLikeAnEditsFilesAreKept) {
  const std::string file = write("index.html", "T\nX\n");
  const std::vector<std::string> users = {".quintara-abcdefgh.bak", ".quintara-abcdefg",
                                          ".quintara-abcdefghi", ".quintara-abc-efgh",
                                          "x.quintara-abcdefgh"};
  for (const std::string& name : users) {
    write(name, "the user's own");
  }
  std::vector<std::string> notices;
  insert_code(
      file, InsertionKind::after_line, [] { return std::string("\nC\n"); }, holding("T"),
      system_file_io(), utf8_codec(), [&](const std::string& line) { notices.push_back(line); });
  EXPECT_TRUE(notices.empty()) << notices.front();
  for (const std::string& name : users) {
    EXPECT_EQ(read(path(name)), "the user's own") << name;
  }
  EXPECT_EQ(read(file), "T\nC\nX\n");
}

// A page that is not a regular file takes no rewrite: it is refused, naming the page and
// what it is, before anything is written to it.
TEST_F(Beside, APageThatIsNotARegularFileIsRefused) {
  const std::string fifo = path("index.html");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened both ways, so that no open of the page waits for a peer; the page's text
  // stays in the pipe, nothing is read from it before the refusal.
  const FileHandle peer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(peer);
  ASSERT_EQ(::write(static_cast<int>(peer.native()), "T\nX\n", 4), 4);
  try {
    replace_file(fifo, [] { return std::string("T\nC\nX\n"); });
    FAIL() << "the FIFO was written";
  } catch (const NotARegularFileError& failure) {
    EXPECT_EQ(failure.path(), fifo);
    EXPECT_EQ(
        std::string(failure.what()),
        "'" + fifo + "' is a FIFO, not a regular file: it is left as it is, without this edit");
  }
  char buffer[16];
  EXPECT_EQ(::read(static_cast<int>(peer.native()), buffer, sizeof buffer), 4)
      << "something was written";
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace quintara::installer
