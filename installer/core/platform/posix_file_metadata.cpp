// The POSIX half of carry_metadata: owner, group, permission bits and extended
// attributes, which hold the POSIX ACL (system.posix_acl_access) among others.
//
// A new file gets the process's owner, a group of the folder's choosing, a mode cut by
// the umask and the folder's default ACL. Whether it can be given the page's own is
// known only by trying: giving a file away needs privilege, a group needs membership,
// and some attributes may not be set by everyone. So everything is set, then read back
// and compared; the replacement goes ahead only when the copy matches the page.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>

#include "file_system.hpp"

namespace quintara::installer {

namespace {

constexpr mode_t kPermissionBits = 07777;

using Attributes = std::map<std::string, std::string>;

// One attribute's value; nothing when it cannot be read.
std::optional<std::string> attribute(int fd, const char* name) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t read = ::fgetxattr(fd, name, value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return value;
    }
    if (errno != ERANGE) {  // ERANGE: it grew meanwhile
      return std::nullopt;
    }
  }
}

// Every extended attribute that the process can see; nothing when one of them cannot be
// read. A file system without extended attributes has none.
std::optional<Attributes> attributes(int fd) {
  std::string names;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
    }
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
    if (listed >= 0) {
      names.resize(static_cast<std::size_t>(listed));
      break;
    }
    if (errno != ERANGE) {
      return std::nullopt;
    }
  }
  Attributes found;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find('\0', at), names.size());
    const std::string name = names.substr(at, end - at);
    at = end + 1;
    if (name.empty()) {
      continue;
    }
    auto value = attribute(fd, name.c_str());
    if (!value) {
      return std::nullopt;
    }
    found.emplace(name, std::move(*value));
  }
  return found;
}

bool same_attributes(int copy, const Attributes& wanted) {
  const auto present = attributes(copy);
  return present && *present == wanted;
}

}  // namespace

bool carry_metadata(const FileHandle& original_file, const FileHandle& copy_file) {
  const int original = static_cast<int>(original_file.native());
  const int copy = static_cast<int>(copy_file.native());
  struct stat original_status {};
  if (::fstat(original, &original_status) != 0) {
    return false;
  }
  const auto wanted = attributes(original);
  if (!wanted) {
    return false;
  }
  // The owner first: giving a file away clears its set-id bits and may drop attributes
  // that belong to its old owner, which are set again below.
  if (::fchown(copy, original_status.st_uid, original_status.st_gid) != 0) {
    return false;
  }
  const auto inherited = attributes(copy);
  if (!inherited) {
    return false;
  }
  for (const auto& [name, value] : *inherited) {
    if (wanted->count(name) == 0 && ::fremovexattr(copy, name.c_str()) != 0) {
      return false;
    }
  }
  for (const auto& [name, value] : *wanted) {
    const auto had = inherited->find(name);
    if ((had == inherited->end() || had->second != value) &&
        ::fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  // The mode last, so that an ACL set above and the permission bits agree as they agree
  // on the page; a set-id bit that the process may not set is dropped without an error,
  // which the check below catches.
  if (::fchmod(copy, original_status.st_mode & kPermissionBits) != 0) {
    return false;
  }
  struct stat status {};
  return ::fstat(copy, &status) == 0 && status.st_uid == original_status.st_uid &&
         status.st_gid == original_status.st_gid &&
         (status.st_mode & kPermissionBits) == (original_status.st_mode & kPermissionBits) &&
         same_attributes(copy, *wanted);
}

}  // namespace quintara::installer
