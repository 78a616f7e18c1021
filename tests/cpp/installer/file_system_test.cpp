// The file layer, the same on every platform: what the core relies on of each call.
#include "file_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

class FileSystem : public testing::TempFolder {
 protected:
  FileHandle opened(const std::string& file, OpenMode mode = OpenMode::read) const {
    int error = -1;
    FileHandle handle = open_file(system_file_io(), nullptr, file, mode, error);
    EXPECT_EQ(error, 0) << file;
    return handle;
  }
  FileStatus status(const FileHandle& file) const {
    FileStatus found;
    EXPECT_EQ(status_of(file, found), 0);
    return found;
  }
  // The page's folder and name, as an edit reaches them.
  ResolvedTarget target(const std::string& file) const {
    int error = -1;
    auto resolved = resolve_target(file, error);
    EXPECT_TRUE(resolved.has_value()) << file;
    return resolved ? std::move(*resolved) : ResolvedTarget{};
  }
};

struct OpenFailure {
  const char* name;
  OpenMode mode;
  bool exists;
  int error;
};

void PrintTo(const OpenFailure& c, std::ostream* out) {
  *out << c.name;
}

class OpenFailures : public FileSystem, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, AnswerTheErrnoOfTheCLibrary) {
  const std::string file = GetParam().exists ? write("page.html", "x\n") : path("missing.html");
  int error = 0;
  const FileHandle handle = open_file(system_file_io(), nullptr, file, GetParam().mode, error);
  EXPECT_FALSE(handle);
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenFailures,
    ::testing::Values(OpenFailure{"missing_read", OpenMode::read, false, ENOENT},
                      OpenFailure{"missing_write", OpenMode::write, false, ENOENT},
                      OpenFailure{"missing_leftover", OpenMode::read_leftover, false, ENOENT},
                      OpenFailure{"taken_name", OpenMode::create_new, true, EEXIST}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileSystem, WritesReadsAndCutsThroughOneHandle) {
  const std::string file = path("page.html");
  int error = -1;
  const FileHandle created =
      open_file(system_file_io(), nullptr, file, OpenMode::create_new, error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(write_all(system_file_io(), created, "first text, long\n"), 0);
  ASSERT_EQ(write_all_at(system_file_io(), created, "FIRST", 0), 0);
  ASSERT_EQ(truncate_to(system_file_io(), created, 10), 0);
  ASSERT_EQ(sync(system_file_io(), created), 0);
  EXPECT_EQ(read(file), "FIRST text");

  const FileHandle reader = opened(file);
  std::string bytes;
  ASSERT_EQ(read_to_end(system_file_io(), reader, bytes), 0);
  ASSERT_EQ(rewind(reader), 0);
  std::string again;
  ASSERT_EQ(read_to_end(system_file_io(), reader, again), 0);
  EXPECT_EQ(bytes, "FIRST text");
  EXPECT_EQ(again, bytes);
  const FileStatus found = status(reader);
  EXPECT_EQ(found.kind, FileKind::regular);
  EXPECT_EQ(found.size, 10U);
  EXPECT_EQ(found.links, 1U);
}

TEST_F(FileSystem, KnowsAFileByItsIdentityWhateverHandleOrNameLeadsToIt) {
  const std::string page = write("page.html", "page\n");
  const std::string other = write("other.html", "other\n");
  const FileStatus first = status(opened(page));
  EXPECT_EQ(status(opened(page, OpenMode::write)).identity, first.identity);
  EXPECT_NE(status(opened(other)).identity, first.identity);

  const ResolvedTarget resolved = target(page);
  EXPECT_EQ(resolved.name, "page.html");
  EXPECT_EQ(joined_path(resolved.shown_folder, resolved.name), page);
  FileStatus named;
  ASSERT_EQ(status_in(resolved.folder, "page.html", named), 0);
  EXPECT_EQ(named.identity, first.identity);
  EXPECT_EQ(status_in(resolved.folder, "missing.html", named), ENOENT);
  int error = 0;
  EXPECT_FALSE(resolve_target(path("missing.html"), error).has_value());
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FileSystem, CountsTheLinksOfAFile) {
  const std::string page = write("page.html", "page\n");
  std::filesystem::create_hard_link(std::filesystem::u8path(page),
                                    std::filesystem::u8path(path("second-name.html")));
  EXPECT_EQ(status(opened(page)).links, 2U);
}

TEST_F(FileSystem, ReplacesAPageInOneStepWithTheVeryFileThatWasWritten) {
  const std::string page = write("page.html", "old\n");
  FileHandle reader = opened(page);
  const FileIdentity old_identity = status(reader).identity;
  const ResolvedTarget resolved = target(page);
  int error = -1;
  const FileHandle replacement =
      open_file(system_file_io(), &resolved.folder, ".new", OpenMode::create_new, error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(write_all(system_file_io(), replacement, "new\n"), 0);
  EXPECT_TRUE(carry_metadata(reader, replacement));
  const FileIdentity new_identity = status(replacement).identity;
  if (!replaces_open_files()) {
    reader.reset();
  }
  ASSERT_EQ(replace_in(system_file_io(), replacement, resolved.folder, ".new", "page.html"), 0);
  EXPECT_EQ(sync_folder(system_file_io(), resolved.folder), 0);

  EXPECT_EQ(read(page), "new\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path(".new"))));
  FileStatus named;
  ASSERT_EQ(status_in(resolved.folder, "page.html", named), 0);
  EXPECT_NE(named.identity, old_identity);
  EXPECT_EQ(named.identity, new_identity);
}

TEST_F(FileSystem, LockOfOneHandleIsHeldAgainstEveryOtherUntilItCloses) {
  const std::string file = write(".quintara-abcdefgh", "");
  FileHandle first = opened(file, OpenMode::read_leftover);
  const FileHandle second = opened(file, OpenMode::read_leftover);
  ASSERT_EQ(try_lock(first), LockOutcome::taken);
  EXPECT_EQ(try_lock(second), LockOutcome::held_by_another);
  first.reset();
  EXPECT_EQ(try_lock(second), LockOutcome::taken);
}

TEST_F(FileSystem, ListsRemovesAndOwnsFilesWithNamesBeyondAscii) {
  // A name in neither the ANSI code page nor Latin-1 reaches the system whole.
  const std::string name = "p\xC3\xA4ge \xE2\x82\xAC \xE3\x81\xB2.html";
  const std::string file = write(name, "text\n");
  EXPECT_EQ(read(opened(file) ? file : ""), "text\n");
  const ResolvedTarget resolved = target(file);
  EXPECT_EQ(resolved.name, name);
  const auto names = names_in(resolved.folder);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, std::vector<std::string>{name});
  EXPECT_TRUE(owned_by_process(status(opened(file))));
  EXPECT_EQ(remove_in(resolved.folder, name), 0);
  EXPECT_EQ(entries(), 0U);
  EXPECT_EQ(remove_in(resolved.folder, name), ENOENT);
}

TEST_F(FileSystem, ReservesSpaceWithoutLengtheningTheFile) {
  const std::string file = write("page.html", "short\n");
  const FileHandle writer = opened(file, OpenMode::write);
  ASSERT_EQ(reserve(system_file_io(), writer, 1 << 20), 0);
  EXPECT_EQ(status(writer).size, 6U);
  EXPECT_EQ(read(file), "short\n");
}

TEST(LineEnds, AreWrittenAsThePlatformWritesText) {
  std::string out = "head:";
  append_with_native_line_ends("a\nb\r\n\nc", out);
  const std::string end(native_line_end());
  EXPECT_EQ(out, "head:a" + end + "b\r" + end + end + "c");
}

}  // namespace
}  // namespace quintara::installer
