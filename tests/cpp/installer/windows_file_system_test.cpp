// The file layer on Windows: what a replacement keeps of a Windows page, and where the
// layer refuses as Python's open() refuses. Wine lacks some of what a page can hold;
// those cases are skipped there, with the reason.
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "file_system.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring wide(const std::string& utf8) {
  return std::filesystem::u8path(utf8).wstring();
}

class WindowsFileSystem : public testing::TempFolder {
 protected:
  FileHandle opened(const std::string& file, OpenMode mode) const {
    int error = -1;
    FileHandle handle = open_file(system_file_io(), nullptr, file, mode, error);
    EXPECT_EQ(error, 0) << file;
    return handle;
  }
  // A replacement made beside `page`, given what the page has.
  FileHandle carried_copy(const std::string& page, bool& carried) const {
    const FileHandle original = opened(page, OpenMode::read);
    FileHandle copy = opened(path(".copy"), OpenMode::create_new);
    carried = carry_metadata(original, copy);
    return copy;
  }
};

TEST_F(WindowsFileSystem, ReplacementTakesThePagesOwnAcl) {
  const std::string page = write("page.html", "page\n");
  // Read for everyone, all for the owner, and nothing passed on from the folder.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FR;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(wide(page).data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);

  bool carried = false;
  const FileHandle copy = carried_copy(page, carried);
  ASSERT_TRUE(carried);
  const auto dacl_text = [](HANDLE handle) {
    PSECURITY_DESCRIPTOR found = nullptr;
    EXPECT_EQ(GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &found),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR text = nullptr;
    EXPECT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        found, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    std::wstring out = text == nullptr ? L"" : text;
    LocalFree(text);
    LocalFree(found);
    return out;
  };
  const FileHandle original = opened(page, OpenMode::read);
  const std::wstring wanted = dacl_text(reinterpret_cast<HANDLE>(original.native()));
  EXPECT_EQ(dacl_text(reinterpret_cast<HANDLE>(copy.native())), wanted);
  if (under_wine()) {
    GTEST_SKIP() << "Wine keeps no ACL of a file's own: it makes one up from the Unix mode";
  }
  EXPECT_EQ(wanted.rfind(L"D:P", 0), 0U) << std::filesystem::path(wanted).string();
}

// A kept copy holds the page's old text: like a file of mode 0600, a new file of the
// edit is its user's alone, whatever the folder passes on.
TEST_F(WindowsFileSystem, ANewFileIsTheProcesssUsersAlone) {
  const FileHandle created = opened(path(".quintara-old-1"), OpenMode::create_new);
  PSECURITY_DESCRIPTOR found = nullptr;
  PACL acl = nullptr;
  ASSERT_EQ(GetSecurityInfo(reinterpret_cast<HANDLE>(created.native()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &found),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(found, &control, &revision));
  const DWORD entries = acl == nullptr ? 0 : acl->AceCount;
  LocalFree(found);
  if (under_wine()) {
    GTEST_SKIP() << "Wine keeps no ACL of a file's own: it makes one up from the Unix mode";
  }
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_EQ(entries, 1U);
}

TEST_F(WindowsFileSystem, ReplacementTakesThePagesAttributesAndCreationTime) {
  if (under_wine()) {
    GTEST_SKIP() << "Wine keeps no attributes beyond read-only, hidden, system and archive";
  }
  const std::string page = write("page.html", "page\n");
  ASSERT_TRUE(SetFileAttributesW(wide(page).c_str(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
  bool carried = false;
  const FileHandle copy = carried_copy(page, carried);
  ASSERT_TRUE(carried);
  FILE_BASIC_INFO page_info{};
  FILE_BASIC_INFO copy_info{};
  const FileHandle original = opened(page, OpenMode::read);
  ASSERT_TRUE(GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(original.native()),
                                           FileBasicInfo, &page_info, sizeof page_info));
  ASSERT_TRUE(GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(copy.native()), FileBasicInfo,
                                           &copy_info, sizeof copy_info));
  EXPECT_NE(copy_info.FileAttributes & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 0U);
  EXPECT_EQ(copy_info.CreationTime.QuadPart, page_info.CreationTime.QuadPart);
}

TEST_F(WindowsFileSystem, ReplacementTakesThePagesAlternateStreams) {
  if (under_wine()) {
    GTEST_SKIP() << "Wine has no alternate data streams: \"page:name\" is a file of its own";
  }
  const std::string page = write("page.html", "page\n");
  // The mark of the web that a downloaded page carries.
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  write("page.html:Zone.Identifier", zone);
  bool carried = false;
  const FileHandle copy = carried_copy(page, carried);
  ASSERT_TRUE(carried);
  EXPECT_EQ(read(path(".copy") + ":Zone.Identifier"), zone);
}

TEST_F(WindowsFileSystem, RefusesToWriteAHiddenOrSystemPageAsPythonsOpenDoes) {
  for (const DWORD attribute : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}}) {
    const std::string page = write("page.html", "page\n");
    ASSERT_TRUE(SetFileAttributesW(wide(page).c_str(), attribute));
    int error = 0;
    EXPECT_FALSE(open_file(system_file_io(), nullptr, page, OpenMode::write, error));
    EXPECT_EQ(error, EACCES);
    ASSERT_TRUE(SetFileAttributesW(wide(page).c_str(), FILE_ATTRIBUTE_NORMAL));
    std::filesystem::remove(std::filesystem::u8path(page));
  }
}

TEST_F(WindowsFileSystem, RefusesAFolderAndAReadOnlyPageWithPermissionDenied) {
  int error = 0;
  EXPECT_FALSE(open_file(system_file_io(), nullptr, folder_.u8string(), OpenMode::read, error));
  EXPECT_EQ(error, EACCES);
  if (under_wine()) {
    GTEST_SKIP() << "Wine keeps read-only as the Unix mode, which root may write all the same";
  }
  const std::string page = write("page.html", "page\n");
  ASSERT_TRUE(SetFileAttributesW(wide(page).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(open_file(system_file_io(), nullptr, page, OpenMode::write, error));
  EXPECT_EQ(error, EACCES);
  ASSERT_TRUE(SetFileAttributesW(wide(page).c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(WindowsFileSystem, ReachesAPageWhosePathIsLongerThanMaxPath) {
  std::filesystem::path deep = folder_;
  while (deep.native().size() < MAX_PATH + 20) {
    deep /= std::string(40, 'd');
  }
  std::filesystem::create_directories(L"\\\\?\\" + deep.wstring());
  const std::string page = "\\\\?\\" + (deep / "page.html").u8string();
  {
    const FileHandle created = opened(page, OpenMode::create_new);
    ASSERT_EQ(write_all(system_file_io(), created, "deep\n"), 0);
  }
  int error = -1;
  const auto target = resolve_target(page, error);
  ASSERT_TRUE(target.has_value());
  FileStatus status;
  ASSERT_EQ(status_in(target->folder, target->name, status), 0);
  EXPECT_EQ(status.size, 5U);
  EXPECT_EQ(remove_in(target->folder, target->name), 0);
}

}  // namespace
}  // namespace quintara::installer
