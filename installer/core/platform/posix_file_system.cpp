// The file layer on POSIX systems: descriptors, *at calls relative to folders held open,
// flock(2) for the locks that tell a live edit from a dead one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "file_system.hpp"

namespace quintara::installer {

namespace {

int fd_of(const FileHandle& file) {
  return static_cast<int>(file.native());
}

int folder_fd(const Folder* folder) {
  return folder == nullptr ? AT_FDCWD : fd_of(folder->handle);
}

int flags_of(OpenMode mode) {
  switch (mode) {
    case OpenMode::read:
      return O_RDONLY | O_CLOEXEC;
    case OpenMode::write:
      return O_WRONLY | O_CLOEXEC;
    case OpenMode::write_target:
      return O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    case OpenMode::create_new:
      return O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    case OpenMode::read_leftover:
      return O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    case OpenMode::read_no_follow:
      return O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    case OpenMode::folder:
      return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  return O_RDONLY | O_CLOEXEC;
}

// 0 when `result` is not negative, else errno.
int outcome(long result) {
  return result < 0 ? errno : 0;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileKind::regular;
  }
  if (S_ISDIR(mode)) {
    return FileKind::folder;
  }
  if (S_ISLNK(mode)) {
    return FileKind::link;
  }
  if (S_ISFIFO(mode)) {
    return FileKind::fifo;
  }
  if (S_ISCHR(mode)) {
    return FileKind::character_device;
  }
  if (S_ISBLK(mode)) {
    return FileKind::block_device;
  }
  return S_ISSOCK(mode) ? FileKind::socket : FileKind::other;
}

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStatus status_from(const struct stat& status) {
  FileStatus out;
  out.identity.volume = static_cast<std::uint64_t>(status.st_dev);
  out.identity.file = static_cast<std::uint64_t>(status.st_ino);
  out.kind = kind_of(status.st_mode);
  out.size = static_cast<std::uint64_t>(status.st_size);
  out.links = static_cast<std::uint64_t>(status.st_nlink);
  out.modified = nanoseconds(status.st_mtim);
  out.changed = nanoseconds(status.st_ctim);
  out.owner = std::to_string(status.st_uid);
  return out;
}

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinks = 40;

// A folder is held only to name files in it, which needs no read permission on it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

void FileHandle::reset() {
  if (native_ != kInvalid) {
    ::close(static_cast<int>(native_));
    native_ = kInvalid;
  }
}

int FileIo::open(const Folder* folder, const std::string& path, OpenMode mode, FileHandle& file) {
  const int fd = ::openat(folder_fd(folder), path.c_str(), flags_of(mode), 0600);
  if (fd < 0) {
    return errno;
  }
  file = FileHandle(fd);
  return 0;
}

int FileIo::read(const FileHandle& file, void* data, std::size_t size, std::size_t& count) {
  const ssize_t result = ::read(fd_of(file), data, size);
  count = result < 0 ? 0 : static_cast<std::size_t>(result);
  return outcome(result);
}

int FileIo::write(const FileHandle& file, const void* data, std::size_t size, std::size_t& count) {
  const ssize_t result = ::write(fd_of(file), data, size);
  count = result < 0 ? 0 : static_cast<std::size_t>(result);
  return outcome(result);
}

int FileIo::write_at(const FileHandle& file, const void* data, std::size_t size,
                     std::uint64_t offset, std::size_t& count) {
  const ssize_t result = ::pwrite(fd_of(file), data, size, static_cast<off_t>(offset));
  count = result < 0 ? 0 : static_cast<std::size_t>(result);
  return outcome(result);
}

int FileIo::sync(const FileHandle& file) {
  return outcome(::fsync(fd_of(file)));
}

int FileIo::truncate(const FileHandle& file, std::uint64_t size) {
  return outcome(::ftruncate(fd_of(file), static_cast<off_t>(size)));
}

int FileIo::reserve(const FileHandle& file, std::uint64_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  return outcome(::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)));
#else
  (void)file;
  (void)size;
  return EOPNOTSUPP;
#endif
}

int FileIo::replace(const FileHandle& /*file*/, const Folder& folder, const std::string& from,
                    const std::string& to) {
  const int fd = fd_of(folder.handle);
  return outcome(::renameat(fd, from.c_str(), fd, to.c_str()));
}

bool replaces_open_files() {
  return true;
}

int status_of(const FileHandle& file, FileStatus& status) {
  struct stat found {};
  if (::fstat(fd_of(file), &found) != 0) {
    return errno;
  }
  status = status_from(found);
  return 0;
}

int status_in(const Folder& folder, const std::string& name, FileStatus& status) {
  struct stat found {};
  if (::fstatat(fd_of(folder.handle), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  status = status_from(found);
  return 0;
}

int rewind(const FileHandle& file) {
  return ::lseek(fd_of(file), 0, SEEK_SET) == 0 ? 0 : errno;
}

int sync_folder(FileIo& io, const Folder& folder) {
  // The held handle may be one that only names files (O_PATH), which cannot be synced.
  int error = 0;
  const FileHandle opened = open_file(io, &folder, ".", OpenMode::folder, error);
  if (!opened) {
    return error;
  }
  return sync(io, opened);
}

int remove_in(const Folder& folder, const std::string& name) {
  return outcome(::unlinkat(fd_of(folder.handle), name.c_str(), 0));
}

std::optional<std::vector<std::string>> names_in(const Folder& folder) {
  int listing = -1;
  do {
    listing = ::openat(fd_of(folder.handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (listing < 0 && errno == EINTR);
  if (listing < 0) {
    return std::nullopt;
  }
  DIR* const entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(entries);
  return names;
}

LockOutcome try_lock(const FileHandle& file) {
  while (::flock(fd_of(file), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return LockOutcome::held_by_another;
    }
    if (errno != EINTR) {
      return LockOutcome::unsupported;
    }
  }
  return LockOutcome::taken;
}

std::uint64_t process_number() {
  return static_cast<std::uint64_t>(::getpid());
}

bool owned_by_process(const FileStatus& status) {
  return status.owner == std::to_string(::geteuid());
}

namespace {

// openat(2) of a folder, again while a signal interrupts it.
FileHandle open_folder(int folder, const char* path) {
  int fd = -1;
  do {
    fd = ::openat(folder, path, kFolderFlags);
  } while (fd < 0 && errno == EINTR);
  return FileHandle(fd);
}

}  // namespace

std::optional<ResolvedTarget> resolve_target(const std::string& path, int& error) {
  const auto failed = [&] {
    error = errno;
    return std::nullopt;
  };
  FileHandle folder = open_folder(AT_FDCWD, ".");
  if (!folder) {
    return failed();
  }
  std::string shown_folder;
  std::string name = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string part = slash == 0 ? "/" : name.substr(0, slash);
      folder = open_folder(fd_of(folder), part.c_str());
      if (!folder) {
        return failed();
      }
      shown_folder = joined_path(shown_folder, part);
      name.erase(0, slash + 1);
    }
    struct stat status {};
    if (name.empty()) {
      errno = ENOENT;
      return failed();
    }
    if (::fstatat(fd_of(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return failed();
    }
    if (!S_ISLNK(status.st_mode)) {
      return ResolvedTarget{Folder{std::move(folder), {}}, std::move(name),
                            std::move(shown_folder)};
    }
    std::vector<char> link(PATH_MAX);
    const ssize_t length = ::readlinkat(fd_of(folder), name.c_str(), link.data(), link.size());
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

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name.front() == '/')) {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string_view native_line_end() {
  return "\n";
}

}  // namespace quintara::installer
