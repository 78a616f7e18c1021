// An edit killed at each of its file calls in turn, on Windows: the edit runs in a child
// process (this test program started again), which terminates itself at the chosen call
// as a killed process ends, its handles closed and its locks released by the system.
// After each kill the next operation on the page finds it old or new, on every name it
// has, with nothing left beside it.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edit_pages.hpp"
#include "insertion.hpp"
#include "temp_folder.hpp"

namespace quintara::installer {
namespace {

constexpr wchar_t kChildVariable[] = L"QUINTARA_KILLED_EDIT";
constexpr UINT kKilled = 9;

using testing::kCode;
using testing::notices_of_an_edit;

// A host's page, written by a Windows program: every line ends with CR LF.
std::string numbered_page() {
  return testing::numbered_page(3000, "\r\n");
}

std::string with_code(const std::string& page) {
  const std::size_t at = page.find(" ANCHOR\r\n") + 7;
  return page.substr(0, at) + "\r\n" + kCode.substr(1, kCode.size() - 2) + "\r\n" +
         page.substr(at + 2);
}

// Ends its process as a killed process ends, with the exit code kKilled.
void kill_self() {
  TerminateProcess(GetCurrentProcess(), kKilled);
}

// The child's whole life: started with the variable set ("<kill_at> <path>"), it makes
// the edit before any test runs and ends there.
[[maybe_unused]] const bool kChildDone = [] {
  std::vector<wchar_t> value(32768);
  const DWORD length =
      GetEnvironmentVariableW(kChildVariable, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) {
    return false;
  }
  const std::wstring text(value.data(), length);
  const auto space = text.find(L' ');
  const int kill_at = std::stoi(text.substr(0, space));
  const std::string file = std::filesystem::path(text.substr(space + 1)).u8string();
  testing::KillingIo io(kill_at, kill_self, false);
  add_code_after_line(file, kCode, "ANCHOR", io);
  ExitProcess(0);
}();

// Inserts kCode into `file` in a child killed at its `kill_at`-th call; answers whether
// it was killed.
bool edit_in_child(const std::string& file, int kill_at) {
  std::vector<wchar_t> program(32768);
  GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  const std::wstring value =
      std::to_wstring(kill_at) + L" " + std::filesystem::u8path(file).wstring();
  EXPECT_TRUE(SetEnvironmentVariableW(kChildVariable, value.c_str()));
  std::wstring command = L"\"" + std::wstring(program.data()) + L"\" --gtest_filter=-*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(program.data(), command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  EXPECT_TRUE(started);
  if (!started) {
    return false;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_TRUE(code == 0 || code == kKilled) << "the child ended with " << code;
  return code == kKilled;
}

class KilledEdit : public testing::TempFolder, public ::testing::WithParamInterface<int> {};

TEST_P(KilledEdit, LeavesThePageOldOrNewAtEveryCall) {
  const int links = GetParam();
  const std::string old = numbered_page();
  const std::string file = path("index.html");
  int outcomes[2] = {0, 0};
  for (int kill_at = 1;; ++kill_at) {
    ASSERT_LT(kill_at, 200) << "the edit never finished";
    std::filesystem::remove(std::filesystem::u8path(path("alias.html")));
    std::filesystem::remove(std::filesystem::u8path(file));
    write("index.html", old);
    if (links == 2) {
      std::filesystem::create_hard_link(std::filesystem::u8path(file),
                                        std::filesystem::u8path(path("alias.html")));
    }
    const FileIdentity before = identity(file);
    const bool killed = edit_in_child(file, kill_at);

    EXPECT_EQ(add_code_after_line(file, "X", "no such anchor"), InsertionOutcome::anchor_not_found);
    const std::string now = read(file);
    EXPECT_TRUE(now == old || now == with_code(old)) << "mixed after a kill at call " << kill_at;
    ++outcomes[now == old ? 0 : 1];
    EXPECT_EQ(entries(), static_cast<std::size_t>(links)) << "left beside the page at " << kill_at;
    if (links == 2) {
      EXPECT_EQ(identity(file), before);
      EXPECT_EQ(read(path("alias.html")), now);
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

}  // namespace
}  // namespace quintara::installer
