// A page held open for the whole of an edit.
//
// An edit reads the page, builds the new text and replaces the old one; between the read
// and the replacement another process may change the page or put something else under
// its name. The page therefore stays open from the read on, and the replacement goes to
// that very file, and only while it is as it was read: same file identity under the
// page's path, same size, link count, modification and change time. A page that fails
// the check is left as the other process made it.
//
// Opening a page for an edit first finishes what an interrupted edit left beside it: a
// page that a killed in-place rewrite left mixed is restored from the copy of its old
// text kept beside it, and temporary files of dead edits are removed; each of these is
// told to the caller's Notice.
#pragma once

#include <functional>
#include <string>

#include "file_system.hpp"

namespace quintara::installer {

// Receives one line for each thing that an edit cleaned up from an earlier one.
using Notice = std::function<void(const std::string& line)>;

class OpenPage {
 public:
  // Opens `path` for reading; throws FileError where Python's open(path) fails.
  static OpenPage open(const std::string& path, FileIo& io = system_file_io());
  // The same, after finishing what interrupted edits left beside the page; an empty
  // `notice` hears nothing.
  static OpenPage open_for_edit(const std::string& path, FileIo& io, const Notice& notice = {});

  // The whole content from the start; throws FileError.
  std::string read(FileIo& io) const;

  const std::string& path() const { return path_; }
  const FileHandle& file() const { return file_; }
  // The page as it was read.
  const FileStatus& status() const { return status_; }
  bool is_regular() const { return status_.kind == FileKind::regular; }
  // Whether the open file is still as it was read (its name is checked by the caller,
  // which knows where the name leads); throws FileError when the file cannot be looked at.
  bool unchanged() const;
  // Whether `identity` is the open file's.
  bool is(const FileIdentity& identity) const { return identity == status_.identity; }
  // Takes the file's status again, after the edit itself restored it.
  void refresh();
  // Lets go of the page, where the platform replaces no file that this process holds
  // open; hold_again() takes it back when the replacement did not happen, and throws
  // PageChangedError when its path leads to another file by then.
  void let_go() { file_.reset(); }
  void hold_again(FileIo& io);

 private:
  OpenPage(std::string path, FileHandle file, const FileStatus& status)
      : path_(std::move(path)), file_(std::move(file)), status_(status) {}

  std::string path_;
  FileHandle file_;
  FileStatus status_;
};

}  // namespace quintara::installer
