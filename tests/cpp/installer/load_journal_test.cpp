// The journal of a load: what the next load does with the one an interrupted load left,
// with one of another kind, with one whose pages changed since, and where the folder
// takes no new file.
#include "load_journal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

class LoadJournalTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    index_ = write("index.html", "<option>A</option>\n");
    scripts_ = write("scripts.js", "f();\n");
  }

  std::vector<LoadJournal::Page> load() const {
    return {{index_, "<option>A</option>\n", "<option>A</option>\n<option>Q</option>\n"},
            {scripts_, "f();\n", "f();\ng();\n"}};
  }

  // Leaves the journal of load() beside the pages, as a kill before its removal does.
  std::string leave_journal() {
    std::optional<LoadJournal> journal = LoadJournal::begin(load(), system_file_io(), {});
    EXPECT_TRUE(journal.has_value());
    return read(path(LoadJournal::kName));
  }

  // The notices of the next load's recovery.
  std::vector<std::string> recover() const {
    std::vector<std::string> notices;
    LoadJournal::recover({index_, scripts_}, system_file_io(),
                         [&](const std::string& line) { notices.push_back(line); });
    return notices;
  }

  std::string index_;
  std::string scripts_;
};

bool mentions(const std::vector<std::string>& notices, const std::string& words) {
  for (const auto& line : notices) {
    if (line.find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The pages after a kill at each point of a load, and the state the next load brings
// them to: both old, or both new.
TEST_F(LoadJournalTest, TheNextLoadBringsBothPagesToOneState) {
  struct Case {
    const char* name;
    bool index_written;
    bool scripts_written;
    const char* notice;
  };
  const Case cases[] = {
      {"killed before the first page's write", false, false, "did not finish"},
      {"killed between the pages' writes", true, false, "Put back the old text of"},
      {"killed before the journal's removal", true, true, "a load that finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pages = load();
    write("index.html", pages[0].old);
    write("scripts.js", pages[1].old);
    leave_journal();
    if (c.index_written) {
      write("index.html", pages[0].replacement);
    }
    if (c.scripts_written) {
      write("scripts.js", pages[1].replacement);
    }
    const auto notices = recover();
    const bool both_new = c.index_written && c.scripts_written;
    EXPECT_EQ(read(index_), both_new ? pages[0].replacement : pages[0].old);
    EXPECT_EQ(read(scripts_), both_new ? pages[1].replacement : pages[1].old);
    EXPECT_TRUE(mentions(notices, c.notice)) << ::testing::PrintToString(notices);
    EXPECT_EQ(entries(), 2U) << "the journal stayed";
  }
}

// A journal cut off at any length was never followed by a page write: it goes, and the
// pages stay.
TEST_F(LoadJournalTest, AJournalCutOffBeforeItWasWholeGoes) {
  const std::string whole = leave_journal();
  for (std::size_t length = 0; length < whole.size(); length += 7) {
    SCOPED_TRACE(length);
    write(LoadJournal::kName, whole.substr(0, length));
    write("index.html", "another program's page\n");
    const auto notices = recover();
    EXPECT_TRUE(mentions(notices, "stopped before it wrote any page"))
        << ::testing::PrintToString(notices);
    EXPECT_EQ(read(index_), "another program's page\n");
    EXPECT_EQ(entries(), 2U);
  }
}

// A journal that is not this load's to follow is put aside, and the pages keep their
// text: one of another kind, one of other pages, one whose page another program changed
// or removed since.
TEST_F(LoadJournalTest, AJournalThatDoesNotMatchIsPutAsideAndThePagesKept) {
  const std::string whole = leave_journal();
  struct Case {
    const char* name;
    std::string journal;
    std::string index;
    const char* notice;
  };
  std::string other_pages = whole;
  other_pages.replace(other_pages.find("index.html"), 10, "INDEX.HTML");
  const Case cases[] = {
      {"an older kind", "quintara load journal 0\nindex.html\n", "<option>A</option>\n",
       "another kind of load"},
      {"a foreign file", "my own notes\n", "<option>A</option>\n", "not a journal"},
      {"other pages", other_pages, "<option>A</option>\n<option>Q</option>\n", "other pages"},
      {"a page changed since", whole, "<option>Z</option>\n", "changed after the load"},
  };
  int aside = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(LoadJournal::kName, c.journal);
    write("index.html", c.index);
    const auto notices = recover();
    EXPECT_TRUE(mentions(notices, c.notice)) << ::testing::PrintToString(notices);
    EXPECT_TRUE(mentions(notices, "the pages are left as they are"));
    EXPECT_EQ(read(index_), c.index);
    EXPECT_EQ(read(scripts_), "f();\n");
    ++aside;
    EXPECT_EQ(read(path(".quintara-load-aside-" + std::to_string(aside))), c.journal);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path(LoadJournal::kName))));
  }
  std::filesystem::remove(std::filesystem::u8path(scripts_));
  write("index.html", "<option>A</option>\n");
  write(LoadJournal::kName, whole);
  EXPECT_TRUE(mentions(recover(), "is gone since"));
}

// Refuses the creation of any new file, as a read-only or immutable folder does.
class RefusingIo final : public FileIo {
 public:
  int open(const Folder* folder, const std::string& path, OpenMode mode,
           FileHandle& file) override {
    if (mode == OpenMode::create_new) {
      return EACCES;
    }
    return FileIo::open(folder, path, mode, file);
  }
};

TEST_F(LoadJournalTest, AFolderThatTakesNoNewFileGetsTheLoadWithoutAJournalAndSaysSo) {
  RefusingIo io;
  std::vector<std::string> notices;
  const auto journal =
      LoadJournal::begin(load(), io, [&](const std::string& line) { notices.push_back(line); });
  EXPECT_FALSE(journal.has_value());
  ASSERT_EQ(notices.size(), 1U);
  EXPECT_NE(notices[0].find("without a journal of the load"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find(std::strerror(EACCES)), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find(index_), std::string::npos) << notices[0];
  EXPECT_EQ(entries(), 2U);
}

TEST_F(LoadJournalTest, AFinishedLoadLeavesNothingAndANewLoadFindsNothing) {
  std::optional<LoadJournal> journal = LoadJournal::begin(load(), system_file_io(), {});
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(entries(), 3U);
  journal->finish({});
  EXPECT_EQ(entries(), 2U);
  EXPECT_TRUE(recover().empty());
}

}  // namespace
}  // namespace quintara::installer
