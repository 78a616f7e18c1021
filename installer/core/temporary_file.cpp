#include "temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quintara::installer {

namespace {

constexpr char kPrefix[] = ".quintara-";
constexpr std::size_t kRandomLetters = 8;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A name that no other replacement running at the same time picks.
std::string random_name() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits =
      (static_cast<std::uint64_t>(::getpid()) << 32) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (++counter * 0x9E3779B97F4A7C15ULL);
  bits ^= bits >> 30;
  bits *= 0xBF58476D1CE4E5B9ULL;
  bits ^= bits >> 27;
  bits *= 0x94D049BB133111EBULL;
  bits ^= bits >> 31;
  // A fixed short name: the page's own name may already be as long as names may be.
  std::string name = kPrefix;
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name += kAlphabet[bits % (sizeof kAlphabet - 1)];
    bits /= sizeof kAlphabet - 1;
  }
  return name;
}

// Whether `name` in `folder` is the file open as `fd`.
bool names(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool is_temporary_name(const char* name) {
  const std::size_t prefix = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, prefix) != 0 || std::strlen(name) != prefix + kRandomLetters) {
    return false;
  }
  return std::strspn(name + prefix, kAlphabet) == kRandomLetters;
}

// 0 once the exclusive lock is taken, else flock(2)'s error: EWOULDBLOCK where another
// holds it, another one where the file system has no locks.
int try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

bool lock_if_free(int fd) {
  return try_lock(fd) == 0;
}

bool remove_if_same(int folder, const std::string& name, int fd) {
  return names(folder, name, fd) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

Descriptor open_leftover(int folder, const std::string& name, int* error,
                         std::optional<uid_t> other_owner) {
  int opened = -1;
  do {
    opened = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  Descriptor file(opened);
  if (!file) {
    if (error != nullptr && errno != ENOENT) {
      *error = errno;
    }
    return file;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    if (error != nullptr) {
      *error = errno;
    }
    file.reset();
  } else if (!S_ISREG(status.st_mode) ||
             (status.st_uid != ::geteuid() && status.st_uid != other_owner)) {
    file.reset();
  }
  return file;
}

std::string removed_leftover(const std::string& shown) {
  return "Removed '" + shown + "', left behind by an edit that did not finish";
}

bool claim_new_file(int folder, const std::string& name, int fd) {
  // A file system without locks removes no others' files either.
  if (try_lock(fd) == EWOULDBLOCK) {
    errno = EWOULDBLOCK;
    return false;
  }
  errno = 0;
  return names(folder, name, fd);
}

std::optional<TemporaryFile> TemporaryFile::create(FileIo& io, int folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = random_name();
    int error = 0;
    Descriptor file =
        open_file(io, folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, error, 0600);
    if (!file) {
      if (error != EEXIST) {
        return std::nullopt;
      }
      continue;
    }
    if (claim_new_file(folder, name, file.get())) {
      return TemporaryFile(folder, std::move(name), std::move(file));
    }
  }
  return std::nullopt;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      renamed_(std::exchange(other.renamed_, true)) {}

int TemporaryFile::remove() {
  renamed_ = true;  // nothing is left for the destructor to remove
  return ::unlinkat(folder_, name_.c_str(), 0) == 0 ? 0 : errno;
}

TemporaryFile::~TemporaryFile() {
  if (!renamed_ && file_) {
    ::unlinkat(folder_, name_.c_str(), 0);
  }
}

void remove_dead_temporaries(int folder,
                             const std::function<std::string(const std::string&)>& shown_path,
                             const Notice& notice, uid_t page_owner) {
  int listing = -1;
  do {
    listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (listing < 0 && errno == EINTR);
  if (listing < 0) {
    return;  // a folder that may not be listed keeps what it holds
  }
  DIR* const entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (is_temporary_name(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    const Descriptor file = open_leftover(folder, name, nullptr, page_owner);
    if (file && lock_if_free(file.get()) && remove_if_same(folder, name, file.get())) {
      notice(removed_leftover(shown_path(name)));
    }
  }
}

}  // namespace quintara::installer
