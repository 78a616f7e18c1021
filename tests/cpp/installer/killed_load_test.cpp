// A load of two pages killed at each of its system calls in turn (in a forked child):
// the next load finds both pages as they were before it or as after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "insertion.hpp"
#include "load_journal.hpp"
#include "page_edit.hpp"
#include "temp_folder.hpp"
#include "utf8_codec.hpp"

namespace quintara::installer {
namespace {

// Kills its process with SIGKILL at the `kill_at`-th call that changes a file; a write
// is split in two calls, so that a kill stops it part-way.
class KillingIo final : public FileIo {
 public:
  explicit KillingIo(int kill_at) : kill_at_(kill_at) {}
  int write(const FileHandle& file, const void* data, std::size_t size,
            std::size_t& count) override {
    step();
    const int result = FileIo::write(file, data, (size + 1) / 2, count);
    step();
    return result;
  }
  int write_at(const FileHandle& file, const void* data, std::size_t size, std::uint64_t offset,
               std::size_t& count) override {
    step();
    const int result = FileIo::write_at(file, data, (size + 1) / 2, offset, count);
    step();
    return result;
  }
  int sync(const FileHandle& file) override {
    step();
    return FileIo::sync(file);
  }
  int truncate(const FileHandle& file, std::uint64_t size) override {
    step();
    return FileIo::truncate(file, size);
  }
  int reserve(const FileHandle& file, std::uint64_t size) override {
    step();
    return FileIo::reserve(file, size);
  }
  int replace(const FileHandle& file, const Folder& folder, const std::string& from,
              const std::string& to) override {
    step();
    const int result = FileIo::replace(file, folder, from, to);
    step();
    return result;
  }

 private:
  void step() {
    if (++calls_ == kill_at_) {
      ::raise(SIGKILL);
    }
  }
  int kill_at_;
  int calls_ = 0;
};

const char kOldIndex[] = "<select>\n<option>A</option>\n</select>\n";
const char kOldScripts[] = "start();\nchase();\nx\ny\nz\n";

// What the load sequence does: the journal's recovery first, both pages planned, the
// journal written, the pages written in order, the journal removed.
void load(const std::string& index, const std::string& scripts, FileIo& io, const Notice& notice) {
  LoadJournal::recover({index, scripts}, io, notice);
  PageEdit first = PageEdit::open(index, io, utf8_codec(), notice);
  PageEdit second = PageEdit::open(scripts, io, utf8_codec(), notice);
  first.insert(InsertionKind::after_line, "<option>Q</option>\n", holding("<option>A"));
  second.insert(InsertionKind::after_line, "toggle();\n", holding("start();"));
  second.insert(InsertionKind::after_three_lines, "function toggle() {}\n", holding("chase();"));
  std::optional<LoadJournal> journal =
      LoadJournal::begin({{index, first.old_bytes(), first.planned()},
                          {scripts, second.old_bytes(), second.planned()}},
                         io, notice);
  first.write();
  second.write();
  if (journal) {
    journal->finish(notice);
  }
}

class KilledLoad : public testing::TempFolder, public ::testing::WithParamInterface<int> {};

// Killed at each call in turn until a load finishes; after each kill, the next load's
// recovery leaves both pages old or both new, and nothing beside them.
TEST_P(KilledLoad, LeavesBothPagesOldOrBothNewAtEveryCall) {
  const int links = GetParam();
  const std::string index = write("index.html", kOldIndex);
  const std::string scripts = write("scripts.js", kOldScripts);
  if (links == 2) {  // a second link makes both writes go in place, beside a kept copy
    std::filesystem::create_hard_link(index, path("alias-index.html"));
    std::filesystem::create_hard_link(scripts, path("alias-scripts.js"));
  }
  std::string new_index;
  std::string new_scripts;
  {
    const std::string clean = path("clean");
    std::filesystem::create_directory(clean);
    const std::string i = write("clean/index.html", kOldIndex);
    const std::string s = write("clean/scripts.js", kOldScripts);
    load(i, s, system_file_io(), {});
    new_index = read(i);
    new_scripts = read(s);
    std::filesystem::remove_all(clean);
  }
  bool between = false;
  for (int kill_at = 1;; ++kill_at) {
    ASSERT_LT(kill_at, 1000) << "the load never finished";
    write("index.html", kOldIndex);
    write("scripts.js", kOldScripts);
    const pid_t child = ::fork();
    if (child == 0) {
      KillingIo io(kill_at);
      load(index, scripts, io, {});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    between = between || (read(index) == new_index && read(scripts) == kOldScripts);
    LoadJournal::recover({index, scripts}, system_file_io(), {});
    // Opening the pages finishes what their own edits left.
    PageEdit::open(index, system_file_io(), utf8_codec(), {});
    PageEdit::open(scripts, system_file_io(), utf8_codec(), {});
    const bool old = read(index) == kOldIndex && read(scripts) == kOldScripts;
    const bool now = read(index) == new_index && read(scripts) == new_scripts;
    EXPECT_TRUE(old || now) << "pages apart after a kill at call " << kill_at << ":\n"
                            << read(index) << "\n"
                            << read(scripts);
    EXPECT_EQ(entries(), static_cast<std::size_t>(2 * links)) << "left at call " << kill_at;
    if (!killed) {
      EXPECT_TRUE(now);
      break;
    }
  }
  EXPECT_TRUE(between) << "no kill fell between the two pages' writes";
}

INSTANTIATE_TEST_SUITE_P(Pages, KilledLoad, ::testing::Values(1, 2), [](const auto& test) {
  return test.param == 1 ? std::string("ByRename") : std::string("InPlace");
});

}  // namespace
}  // namespace quintara::installer
