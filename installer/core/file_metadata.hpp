// What a replacement must carry for a page to keep everything that a write in place
// keeps: its owner and group, its permission bits and its extended attributes, which
// hold its POSIX ACL (system.posix_acl_access) among others.
//
// A new file gets the process's owner, a group of the folder's choosing, a mode cut by
// the umask and the folder's default ACL. Whether it can be given the page's own is
// known only by trying: giving a file away needs privilege, a group needs membership,
// and some attributes may not be set by everyone. So everything is set, then read back
// and compared; the replacement goes ahead only when the copy matches the page.
#pragma once

#include <sys/stat.h>

namespace quintara::installer {

// Gives the file open as `copy` the owner, group, permission bits and extended
// attributes of the file open as `original`, described by `original_status`; false when
// any of it could not be given or does not read back the same.
bool carry_metadata(int original, const struct stat& original_status, int copy);

}  // namespace quintara::installer
