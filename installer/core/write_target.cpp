/*
 * Turns a path into the file a write through it would reach, held as an open folder, a bare name
 * and a path for messages. Each hop opens its folder part relative to the folder already held, so
 * no lookup needs the whole joined path. Later queries start from that held folder and name
 * instead of following the path again.
 */
#include "write_target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace quintara::installer {

namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinks = 40;

// A folder is held only to name files in it, which needs no read permission on it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string joined(const std::string& folder, const std::string& name) {
  // An absolute name discards the folder, as openat does. A name must not be empty here, because
  // front() reads it.
  if (folder.empty() || name.front() == '/') {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::optional<WriteTarget> WriteTarget::resolve(const std::string& path) {
  Descriptor folder(::open(".", kFolderFlags));
  if (!folder) {
    return std::nullopt;
  }
  std::string shown_folder;
  std::string name = path;
  // The first pass handles the path itself, so 41 passes allow 40 links.
  for (int links = 0; links <= kMaxLinks; ++links) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) {
      // For "../b/x" the part is "../b" and "x" stays as the name; for "/x" substr would give an
      // empty part, hence "/".
      const std::string part = slash == 0 ? "/" : name.substr(0, slash);
      folder = Descriptor(::openat(folder.get(), part.c_str(), kFolderFlags));
      if (!folder) {
        return std::nullopt;
      }
      shown_folder = joined(shown_folder, part);
      name.erase(0, slash + 1);
    }
    struct stat status {};
    if (name.empty() || ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) {
      return WriteTarget(std::move(folder), std::move(name), std::move(shown_folder));
    }
    std::vector<char> link(PATH_MAX);
    const ssize_t length = ::readlinkat(folder.get(), name.c_str(), link.data(), link.size());
    // readlinkat cuts a long target without an error, so a full buffer counts as possibly
    // truncated.
    if (length <= 0 || static_cast<std::size_t>(length) == link.size()) {
      return std::nullopt;
    }
    name.assign(link.data(), static_cast<std::size_t>(length));
  }
  return std::nullopt;
}

bool WriteTarget::is(const struct stat& status) const {
  struct stat target {};
  return ::fstatat(folder(), name_.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
         target.st_dev == status.st_dev && target.st_ino == status.st_ino;
}

std::string WriteTarget::shown_path(const std::string& name) const {
  return joined(shown_folder_, name);
}

}  // namespace quintara::installer
