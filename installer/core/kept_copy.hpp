// The copy of a page's old text that an overwrite in place keeps beside the page.
//
// Writing a page in place is not atomic: a process killed in the middle leaves the new
// text's beginning over the old text's rest. Before the first byte of the page is
// touched, the old text (and the new one, to know the page again) goes to a file
// ".quintara-old-<inode>" (the file index on Windows) in the page's folder, synced with
// its name to the disk; it is removed once the new text is synced. Its writer holds an
// exclusive lock on it throughout, so a copy that nobody holds belongs to an edit that
// died.
//
// The next edit of the page looks for its copy first. A page that holds the old text or
// the new one is whole and the copy goes; a page that holds, byte by byte, the one or
// the other (or the zeros of its reserved space) was cut off mid-write and gets the old
// text back, in place, keeping its inode, links, owner and mode. A page that holds
// anything else was changed since by someone else: it is left as it is, and so is the
// copy, and the notice says so.
#pragma once

#include <optional>
#include <string>

#include "file_system.hpp"
#include "open_page.hpp"
#include "write_target.hpp"

namespace quintara::installer {

class KeptCopy {
 public:
  // Writes and syncs the copy of `old` for the page that `status` describes, about to
  // be replaced by `replacement`; nothing when the folder takes no new files, with the
  // refusal's error number in `refused`. Throws PageChangedError when a live edit holds
  // a copy of the same page, FileError when the copy cannot be written whole.
  static std::optional<KeptCopy> keep(FileIo& io, const WriteTarget& target, const OpenPage& page,
                                      const std::string& old, const std::string& replacement,
                                      int* refused = nullptr);
  KeptCopy(KeptCopy&& other) noexcept = default;
  KeptCopy& operator=(KeptCopy&&) = delete;
  // Leaves a whole copy in place for the next edit to recover from, unless discard()
  // removed it.
  ~KeptCopy();
  // The page is whole again (the new text, or the old one put back, is synced): the
  // copy is no longer needed. Answers 0, or the error number of a removal that failed.
  int discard();
  const std::string& name() const { return name_; }

  // Finishes an interrupted overwrite of `page`, as told above.
  static void recover(FileIo& io, const WriteTarget& target, OpenPage& page, const Notice& notice);

 private:
  KeptCopy(const Folder& folder, std::string name, FileHandle file)
      : folder_(&folder), name_(std::move(name)), file_(std::move(file)) {}

  const Folder* folder_;
  std::string name_;
  FileHandle file_;
  bool whole_ = false;
};

}  // namespace quintara::installer
