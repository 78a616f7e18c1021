// The temporary file that a replacement by rename writes beside the page, and the
// removal of the ones that killed edits left behind.
//
// A temporary file is named ".quintara-" and eight random letters or digits, and its
// creator holds an exclusive lock on it (flock(2), LockFileEx) from the moment it exists
// until it is renamed over the page or removed. A process that is killed loses its locks
// with its handles, so a temporary file that nobody holds locked is a dead edit's leftover,
// and the next edit in the folder removes it; a live edit's file is never touched.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "file_system.hpp"
#include "open_page.hpp"

namespace quintara::installer {

class TemporaryFile {
 public:
  // Creates and locks it in `folder`; nothing when the folder takes no new files.
  static std::optional<TemporaryFile> create(FileIo& io, const Folder& folder);
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  // Removes it, unless it was renamed into place, before giving up the lock.
  ~TemporaryFile();

  const FileHandle& file() const { return file_; }
  const std::string& name() const { return name_; }
  void mark_renamed() { renamed_ = true; }
  // Removes it now; 0, or the error number of the removal.
  int remove();

 private:
  TemporaryFile(const Folder& folder, std::string name, FileHandle file)
      : folder_(&folder), name_(std::move(name)), file_(std::move(file)) {}

  const Folder* folder_;
  std::string name_;
  FileHandle file_;
  bool renamed_ = false;
};

// Removes every temporary file in `folder` that no live edit holds, and tells `notice`
// each one it removed, shown as `shown_path` shows a name in that folder.
//
// A temporary file of an edit of `page_owner`'s page belongs to that owner (it was given
// the page's owner before it was renamed over the page), so theirs are cleared too.
void remove_dead_temporaries(const Folder& folder,
                             const std::function<std::string(const std::string&)>& shown_path,
                             const Notice& notice, const std::string& page_owner);

// Whether nobody else holds a lock on the open file; takes the lock if so. A file system
// without locks answers false: there nothing is ever taken for dead.
bool lock_if_free(const FileHandle& file);

// Opens the leftover `name` in `folder` for reading; an invalid handle unless it is a
// regular file of the user the process runs as, the only ones an edit clears or restores from:
// another user's file is theirs to clear, and a copy planted by someone who may write
// the folder but not the page must never go into the page, not even when root edits it.
// `error` gets the error number of an open or look that failed for another reason than
// that no such file is there. `other_owner`, when given, is an owner whose files are
// taken too.
FileHandle open_leftover(const Folder& folder, const std::string& name, int* error = nullptr,
                         const std::optional<std::string>& other_owner = std::nullopt);

// The notice of a leftover removed, shown as `shown`.
std::string removed_leftover(const std::string& shown);

// Locks a file just created as `name` in `folder` and open as `file`: true when it is
// locked (or the file system has no locks) and the name is still the file's. Between
// the creation and the lock another edit may take the new file for a dead one's and
// remove it; the name is the creator's only once it is locked and still names the file.
// When false, `error` is EWOULDBLOCK or ENOENT where another edit took it, 0 where the
// name leads to another file, and the error of a look at the file that failed otherwise.
bool claim_new_file(const Folder& folder, const std::string& name, const FileHandle& file,
                    int* error = nullptr);

// Removes `name` from `folder` if it still names the open file; when not, `error` gets
// the error number of the look or the removal that failed (0 where the name leads to
// another file).
bool remove_if_same(const Folder& folder, const std::string& name, const FileHandle& file,
                    int* error = nullptr);

}  // namespace quintara::installer
