// Replacement of a page's whole content.
//
// The new content takes the old one's place in one of two ways, chosen as careful
// editors choose (vim's backupcopy=auto does the same):
//
// - By rename, wherever a new file can carry everything that an overwrite keeps. The
//   content goes to a temporary file beside the page, which gets the page's owner,
//   group, permission bits and extended attributes (its ACL among them), is flushed to
//   the disk and renamed over the page: a reader sees the old page or the new, never a
//   half-written one, and a failure at any point leaves the old page whole.
// - In place otherwise: for a page with more than one name (a rename would part them),
//   one whose owner, group or attributes the process cannot give a new file, one in a
//   folder that takes no new files or refuses the rename, one that is not a regular
//   file (a FIFO, a device). The space for the new content is reserved first, so that
//   a full disk fails before the old text is touched; the old text is kept until the
//   new one is written and flushed whole, and put back if that fails.
//
// Either way the replacement is refused, before anything is written, exactly where
// Python's open(path, 'w') refuses to open the file, and it writes through a chain of
// symbolic links into its last file, never over a link. The content is written as it
// stands: its line feeds are the native line ends of the systems this core runs on.
#pragma once

#include <functional>
#include <string>

#include "file_io.hpp"

namespace quintara::installer {

// Replaces the content of the file at `path` with the bytes that `produce` answers;
// throws FileError, or whatever `produce` throws, and then leaves the file as it was.
// `produce` runs only once the file is known to be writable.
void replace_file(const std::string& path, const std::function<std::string()>& produce,
                  FileIo& io = system_file_io());

}  // namespace quintara::installer
