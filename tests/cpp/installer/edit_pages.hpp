// Pages, code and file calls shared by the installer's tests of interrupted edits, on
// every platform: a long numbered page with an anchor, the code put after it, a FileIo
// that ends its process at a chosen call, and the notices of an edit that changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_system.hpp"
#include "insertion.hpp"

namespace quintara::installer::testing {

// `lines` numbered lines, each ending with `ending`; line 700 ends with " ANCHOR".
inline std::string numbered_page(int lines = 5000, const std::string& ending = "\n") {
  std::string page;
  for (int i = 0; i < lines; ++i) {
    page += "line " + std::to_string(i) + (i == 700 ? " ANCHOR" : "") + ending;
  }
  return page;
}

// The code the edits put after the anchor: long enough to take several writes.
inline const std::string kCode = "\n" + std::string(30000, 'c') + "\n";

// Calls `kill` (which ends the process) at the `kill_at`-th call that changes a file.
// A write in place writes half of its data first, so that a kill stops it part-way;
// `count_after_reserve` makes the end of a reservation a call of its own too.
class KillingIo final : public FileIo {
 public:
  KillingIo(int kill_at, void (*kill)(), bool count_after_reserve)
      : kill_at_(kill_at), kill_(kill), count_after_reserve_(count_after_reserve) {}
  int write(const FileHandle& file, const void* data, std::size_t size,
            std::size_t& count) override {
    step();
    return FileIo::write(file, data, size, count);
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
    const int result = FileIo::reserve(file, size);
    if (count_after_reserve_) {
      step();
    }
    return result;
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
      kill_();
    }
  }
  int kill_at_;
  void (*kill_)();
  bool count_after_reserve_;
  int calls_ = 0;
};

// The notices of one operation on `file` that changes nothing in it.
inline std::vector<std::string> notices_of_an_edit(const std::string& file) {
  std::vector<std::string> notices;
  insert_code(
      file, InsertionKind::after_line, [] { return std::string(); },
      [](std::string_view) { return false; }, system_file_io(), utf8_codec(),
      [&](const std::string& line) { notices.push_back(line); });
  return notices;
}

}  // namespace quintara::installer::testing
