#include "write_target.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "errors.hpp"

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
  if (folder.empty() || name.front() == '/') {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

namespace {

// openat(2), again while a signal interrupts it.
int open_folder(int folder, const char* path) {
  int fd = -1;
  do {
    fd = ::openat(folder, path, kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<WriteTarget> WriteTarget::resolve(const std::string& path, int* error) {
  const auto failed = [&] {
    if (error != nullptr) {
      *error = errno;
    }
    return std::nullopt;
  };
  Descriptor folder(open_folder(AT_FDCWD, "."));
  if (!folder) {
    return failed();
  }
  std::string shown_folder;
  std::string name = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string part = slash == 0 ? "/" : name.substr(0, slash);
      folder = Descriptor(open_folder(folder.get(), part.c_str()));
      if (!folder) {
        return failed();
      }
      shown_folder = joined(shown_folder, part);
      name.erase(0, slash + 1);
    }
    struct stat status {};
    if (name.empty()) {
      errno = ENOENT;
      return failed();
    }
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return failed();
    }
    if (!S_ISLNK(status.st_mode)) {
      return WriteTarget(std::move(folder), std::move(name), std::move(shown_folder));
    }
    std::vector<char> link(PATH_MAX);
    const ssize_t length = ::readlinkat(folder.get(), name.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) == link.size()) {
      if (length >= 0) {
        errno = ENAMETOOLONG;
      }
      return failed();
    }
    name.assign(link.data(), static_cast<std::size_t>(length));
  }
  errno = ELOOP;
  return failed();
}

bool WriteTarget::is(const struct stat& status) const {
  struct stat target {};
  if (::fstatat(folder(), name_.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0) {
    // A name that is gone leads to no file; a look that fails says nothing of the page.
    if (errno == ENOENT || errno == ENOTDIR) {
      return false;
    }
    throw FileError(errno, FileRole::page, shown_path(name_));
  }
  return target.st_dev == status.st_dev && target.st_ino == status.st_ino;
}

std::string WriteTarget::shown_path(const std::string& name) const {
  return joined(shown_folder_, name);
}

}  // namespace quintara::installer
