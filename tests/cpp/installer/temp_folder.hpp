// A fresh folder per test, removed afterwards, with helpers to write and read files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "file_system.hpp"

namespace quintara::installer::testing {

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name no other test picks, created exclusively, as mkdtemp(3) does.
    std::random_device entropy;
    std::mt19937_64 bits(
        entropy() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("installer_test_" + std::to_string(bits() % 1000000000000ULL));
      if (std::filesystem::create_directory(candidate)) {
        folder_ = candidate;
        return;
      }
    }
    FAIL() << "no fresh temporary folder";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }

  // The UTF-8 path of `name` in the folder, as the core takes paths.
  std::string path(const std::string& name) const {
    return (folder_ / std::filesystem::u8path(name)).u8string();
  }

  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(std::filesystem::u8path(path(name)), std::ios::binary);
    out << bytes;
    return path(name);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // `text` as an edit writes it: each line feed as the platform's line end.
  static std::string as_written(const std::string& text) {
    std::string out;
    append_with_native_line_ends(text, out);
    return out;
  }

  // The identity of the file that `file` names.
  static FileIdentity identity(const std::string& file) {
    int error = 0;
    const FileHandle handle = open_file(system_file_io(), nullptr, file, OpenMode::read, error);
    FileStatus status;
    EXPECT_EQ(error, 0) << file;
    EXPECT_EQ(handle ? status_of(handle, status) : -1, 0) << file;
    return status.identity;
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
