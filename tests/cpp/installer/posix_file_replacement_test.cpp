// Safe replacement on POSIX systems: what a rename carries of a page (extended
// attributes, permission bits, owner), refusals where Python's open() refuses, and a
// chain of symbolic links written through to its end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>

#include "errors.hpp"
#include "file_replacement.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

ino_t inode_of(const std::string& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0);
  return status.st_ino;
}

using Replacement = testing::TempFolder;

TEST_F(Replacement, ExtendedAttributesSurviveTheRename) {
  const std::string file = write("index.html", "T\nX\n");
  const std::string value = "host page";
  ASSERT_EQ(::setxattr(file.c_str(), "user.origin", value.data(), value.size(), 0), 0);
  const ino_t inode = inode_of(file);
  ASSERT_EQ(add_code_after_line(file, "\nC\n", "T"), InsertionOutcome::inserted);
  EXPECT_NE(inode_of(file), inode) << "expected a rename";
  std::string kept(64, '\0');
  const ssize_t size = ::getxattr(file.c_str(), "user.origin", kept.data(), kept.size());
  ASSERT_GE(size, 0);
  kept.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(kept, value);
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
                               std::filesystem::perms(0444)},  // writable only for root
                      ModeCase{"setgid", std::filesystem::perms(02755)},
                      ModeCase{"sticky", std::filesystem::perms(01755)}),
    [](const auto& test) { return std::string(test.param.name); });

// A new file cannot be given another user's ownership without privilege, so a page of
// root's that an ordinary user may write is rewritten in place, keeping its owner.
TEST_F(Replacement, APageWhoseOwnerCannotBeCarriedIsWrittenInPlace) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "sets up a page of another user";
  }
  constexpr uid_t kNobody = 65534;
  const std::string file = write("index.html", "T\nX\n");
  std::filesystem::permissions(file, std::filesystem::perms(0666));
  ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
  const ino_t inode = inode_of(file);
  ASSERT_EQ(::setegid(kNobody), 0);
  ASSERT_EQ(::seteuid(kNobody), 0);
  const auto outcome = add_code_after_line(file, "\nC\n", "T");
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::setegid(0), 0);
  ASSERT_EQ(outcome, InsertionOutcome::inserted);
  EXPECT_EQ(read(file), "T\nC\nX\n");
  EXPECT_EQ(inode_of(file), inode) << "a copy with the wrong owner was renamed over the page";
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0U);
  EXPECT_EQ(entries(), 1U);
}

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
    EXPECT_EQ(failure.role(), FileRole::page);
    EXPECT_EQ(failure.path(), file);
  }
  EXPECT_EQ(read(file), "T\nX\n");
  EXPECT_EQ(entries(), 1U);
}

TEST_F(Replacement, ADirectoryIsRefusedAsPythonRefusesIt) {
  std::filesystem::create_directory(path("sub"));
  try {
    replace_file(path("sub"), [] { return std::string("x"); });
    FAIL();
  } catch (const FileError& failure) {
    EXPECT_EQ(failure.error_number(), EISDIR);
  }
  EXPECT_TRUE(std::filesystem::is_directory(path("sub")));
}

TEST_F(Replacement, AChainOfLinksIsWrittenThroughToItsEnd) {
  std::filesystem::create_directories(path("real/deeper"));
  write("real/deeper/index.html", "T\nX\n");
  std::filesystem::create_symlink("deeper/index.html", path("real/middle.html"));
  std::filesystem::create_symlink(path("real/middle.html"), path("first.html"));
  std::filesystem::create_directory(path("sub"));
  std::filesystem::create_symlink("../first.html", path("sub/link.html"));
  add_code_after_line(path("sub/link.html"), "\nC\n", "T");
  for (const char* link : {"sub/link.html", "first.html", "real/middle.html"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(path(link))) << link;
  }
  EXPECT_EQ(read(path("real/deeper/index.html")), "T\nC\nX\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("real/deeper")),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace quintara::installer
