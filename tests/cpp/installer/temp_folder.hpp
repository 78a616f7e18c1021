// A fresh folder per test, removed afterwards, with helpers to write and read files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quintara::installer::testing {

// Gives each test its own directory: SetUp creates it, the helpers resolve names inside it, and
// TearDown deletes it with its contents. A derived fixture that overrides SetUp must call this one
// first, since the helpers depend on folder_.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "installer_test_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner's rights back first, since a folder without them could not be emptied.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
    return path(name);
  }

  // A file that cannot be opened reads as an empty string.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Counts hidden files too, but does not descend into subfolders.
  std::size_t entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) {
      ++count;
    }
    return count;
  }

  std::filesystem::path folder_;
};

}  // namespace quintara::installer::testing
