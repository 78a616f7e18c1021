// Replacement of a page's whole content.
//
// The new content takes the old one's place in one of two ways, chosen as careful
// editors choose (vim's backupcopy=auto does the same):
//
// - By rename, wherever a new file can carry everything that an overwrite keeps. The
//   content goes to a temporary file beside the page, which gets the page's owner,
//   group, permission bits and extended attributes (its ACL among them), or on Windows
//   its ACL, attributes, creation time and alternate data streams, is flushed to the
//   disk and renamed over the page: a reader sees the old page or the new, never a
//   half-written one, and a failure at any point leaves the old page whole.
// - In place otherwise: for a page with more than one name (a rename would part them),
//   one whose owner, group or attributes the process cannot give a new file, one in a
//   folder that takes no new files or refuses the rename. The space for the new
//   content is reserved first, without changing the page's length, so that a full
//   disk fails before the old text is touched; a copy of the old text is synced
//   beside the page first (see KeptCopy), so that even a killed process leaves a page
//   that the next edit restores; the old text is put back if the write fails.
//
// Either way the new content goes to the very file that was read (see OpenPage) and only
// while it is as it was read; otherwise the replacement fails with PageChangedError and
// the page stays as the other process made it.
//
// Either way the replacement is refused, before anything is written, exactly where
// Python's open(path, 'w') refuses to open the file, and it writes through a chain of
// symbolic links into its last file, never over a link. The content is written as it
// stands: the caller gives it the platform's line ends.
//
// Where the platform replaces no file that the process holds open (Windows without POSIX
// rename semantics, Wine), the page is let go of for the rename and held again if the
// rename fails.
#pragma once

#include <functional>
#include <string>

#include "file_system.hpp"
#include "open_page.hpp"

namespace quintara::installer {

// Replaces the content of the open page with the bytes that `produce` answers; throws
// FileError, PageChangedError, or whatever `produce` throws, and then leaves the file as
// it was. `produce` runs only once the file is known to be writable. The page is held
// open again afterwards, unless the replacement took its place. A page that is not
// a regular file is refused with NotARegularFileError before anything is written.
// `notice` hears of a fallback that weakens what a kill leaves (an overwrite in place
// without a kept copy) and of the edit's own files that could not be removed.
void replace_file(OpenPage& page, const std::function<std::string()>& produce,
                  FileIo& io = system_file_io(), const Notice& notice = {});
// The same for the file at `path`, as it is now.
void replace_file(const std::string& path, const std::function<std::string()>& produce,
                  FileIo& io = system_file_io(), const Notice& notice = {});

}  // namespace quintara::installer
