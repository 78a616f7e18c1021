// A fault-injection library for LD_PRELOAD: it counts the file system calls that a
// process makes on the files under one folder and makes the N-th of them fail, return
// short, or kill the process, in the way SQLite's I/O-error and crash tests fault the
// calls under its VFS.
//
// Set in the environment of the process under test:
//   QUINTARA_FAULTS_DIR   the folder whose files count (calls on other files pass)
//   QUINTARA_FAULTS_AT    the counted call to fault, from 1; unset or 0 counts only
//   QUINTARA_FAULTS_MODE  an errno name (EIO, ENOSPC, EDQUOT, EACCES, EINTR, ...), "short"
//                         (a read or write of half the bytes asked for), "kill" (SIGKILL
//                         just before the call) or "stop" (SIGSTOP just before it, so that
//                         a test acts while the process holds what it holds there)
//   QUINTARA_FAULTS_LOG   a file that gets one line per counted call: its number, the
//                         call's name, "faulted" when it was, and the file's path
//
// A call that a mode does not apply to ("short" on a flush) is counted and passed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Settings {
  std::string folder;  // with a trailing slash
  long fault_at = 0;
  int error_number = 0;
  bool short_transfer = false;
  bool kill = false;
  bool stop = false;
  int log = -1;
};

Settings& settings() {
  static Settings loaded = [] {
    Settings s;
    const char* folder = std::getenv("QUINTARA_FAULTS_DIR");
    if (folder != nullptr) {
      char resolved[PATH_MAX];
      s.folder = ::realpath(folder, resolved) != nullptr ? resolved : folder;
      s.folder += '/';
    }
    if (const char* at = std::getenv("QUINTARA_FAULTS_AT")) {
      s.fault_at = std::strtol(at, nullptr, 10);
    }
    const std::string mode =
        std::getenv("QUINTARA_FAULTS_MODE") ? std::getenv("QUINTARA_FAULTS_MODE") : "";
    static const struct {
      const char* name;
      int number;
    } kErrors[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
                   {"EINTR", EINTR},   {"EPERM", EPERM},   {"EROFS", EROFS},   {"EMFILE", EMFILE},
                   {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY}};
    for (const auto& error : kErrors) {
      if (mode == error.name) {
        s.error_number = error.number;
      }
    }
    s.short_transfer = mode == "short";
    s.kill = mode == "kill";
    s.stop = mode == "stop";
    if (const char* log = std::getenv("QUINTARA_FAULTS_LOG")) {
      s.log = static_cast<int>(
          ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
    return s;
  }();
  return loaded;
}

std::atomic<long> calls{0};
thread_local int depth = 0;

// The real function of that name, found past this library.
template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string at_path(int folder, const char* name) {
  if (name == nullptr) {
    return {};
  }
  if (name[0] == '/') {
    return name;
  }
  std::string base;
  if (folder == AT_FDCWD) {
    char cwd[PATH_MAX];
    base = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  } else {
    base = fd_path(folder);
  }
  return base + "/" + name;
}

bool counted_path(const std::string& path) {
  const Settings& s = settings();
  return !s.folder.empty() && (path + "/").compare(0, s.folder.size(), s.folder) == 0;
}

// What a counted call is to do.
enum class Action { pass, fail, shorten };

void log_line(long number, const char* call, bool faulted, const std::string& path) {
  const int log = settings().log;
  if (log < 0) {
    return;
  }
  const std::string line =
      std::to_string(number) + " " + call + (faulted ? " faulted " : " - ") + path + "\n";
  ::syscall(SYS_write, log, line.data(), line.size());
}

// Counts the call when it is on a file under the folder; answers what it is to do, and
// kills the process when that is the fault.
Action decide(const char* call, const std::string& path, bool can_shorten) {
  if (!counted_path(path)) {
    return Action::pass;
  }
  const Settings& s = settings();
  const long number = ++calls;
  const bool here = number == s.fault_at;
  const bool applies =
      here && (s.kill || s.stop || s.error_number != 0 || (s.short_transfer && can_shorten));
  log_line(number, call, applies, path);
  if (!applies) {
    return Action::pass;
  }
  if (s.kill) {
    ::raise(SIGKILL);
  }
  if (s.stop) {
    ::raise(SIGSTOP);
    return Action::pass;
  }
  return s.short_transfer ? Action::shorten : Action::fail;
}

int fail_with_errno() {
  errno = settings().error_number;
  return -1;
}

// Runs a call made while a fault decision is being taken, without counting it.
struct Inside {
  Inside() { ++depth; }
  ~Inside() { --depth; }
};

}  // namespace

#define FAULT_FD(call, fd, shortenable)                                          \
  Action action;                                                                 \
  {                                                                              \
    Inside inside;                                                               \
    action = depth == 1 ? decide(call, fd_path(fd), shortenable) : Action::pass; \
  }

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("open", at_path(AT_FDCWD, path), false) : Action::pass;
  }
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("open", at_path(AT_FDCWD, path), false) : Action::pass;
  }
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("openat", at_path(folder, path), false) : Action::pass;
  }
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("openat", at_path(folder, path), false) : Action::pass;
  }
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode);
}

ssize_t read(int fd, void* data, size_t size) {
  FAULT_FD("read", fd, size > 1);
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, data,
                                                       action == Action::shorten ? size / 2 : size);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  FAULT_FD("pread", fd, size > 1);
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(
      fd, data, action == Action::shorten ? size / 2 : size, offset);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  return pread64(fd, data, size, offset);
}

ssize_t write(int fd, const void* data, size_t size) {
  FAULT_FD("write", fd, size > 1);
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<ssize_t (*)(int, const void*, size_t)>("write")(
      fd, data, action == Action::shorten ? size / 2 : size);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  FAULT_FD("pwrite", fd, size > 1);
  if (action == Action::fail) {
    return fail_with_errno();
  }
  return real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(
      fd, data, action == Action::shorten ? size / 2 : size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwrite64(fd, data, size, offset);
}

int fsync(int fd) {
  FAULT_FD("fsync", fd, false);
  return action == Action::fail ? fail_with_errno() : real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  FAULT_FD("fdatasync", fd, false);
  return action == Action::fail ? fail_with_errno() : real<int (*)(int)>("fdatasync")(fd);
}

int ftruncate64(int fd, off_t size) {
  FAULT_FD("ftruncate", fd, false);
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, off_t)>("ftruncate64")(fd, size);
}

int ftruncate(int fd, off_t size) {
  return ftruncate64(fd, size);
}

int fallocate64(int fd, int mode, off_t offset, off_t size) {
  FAULT_FD("fallocate", fd, false);
  return action == Action::fail
             ? fail_with_errno()
             : real<int (*)(int, int, off_t, off_t)>("fallocate64")(fd, mode, offset, size);
}

int fallocate(int fd, int mode, off_t offset, off_t size) {
  return fallocate64(fd, mode, offset, size);
}

int posix_fallocate64(int fd, off_t offset, off_t size) {
  FAULT_FD("fallocate", fd, false);
  return action == Action::fail
             ? settings().error_number
             : real<int (*)(int, off_t, off_t)>("posix_fallocate64")(fd, offset, size);
}

int posix_fallocate(int fd, off_t offset, off_t size) {
  return posix_fallocate64(fd, offset, size);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  Action action;
  {
    Inside inside;
    action =
        depth == 1 && !counted_path(at_path(from_folder, from))
            ? decide("renameat", at_path(to_folder, to), false)
            : (depth == 1 ? decide("renameat", at_path(from_folder, from), false) : Action::pass);
  }
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, const char*, int, const char*)>("renameat")(
                                      from_folder, from, to_folder, to);
}

int rename(const char* from, const char* to) {
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("rename", at_path(AT_FDCWD, to), false) : Action::pass;
  }
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(const char*, const char*)>("rename")(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("linkat", at_path(to_folder, to), false) : Action::pass;
  }
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, const char*, int, const char*, int)>("linkat")(
                                      from_folder, from, to_folder, to, flags);
}

int link(const char* from, const char* to) {
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("linkat", at_path(AT_FDCWD, to), false) : Action::pass;
  }
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(const char*, const char*)>("link")(from, to);
}

int unlinkat(int folder, const char* path, int flags) {
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("unlinkat", at_path(folder, path), false) : Action::pass;
  }
  return action == Action::fail
             ? fail_with_errno()
             : real<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}

int unlink(const char* path) {
  Action action;
  {
    Inside inside;
    action = depth == 1 ? decide("unlinkat", at_path(AT_FDCWD, path), false) : Action::pass;
  }
  return action == Action::fail ? fail_with_errno() : real<int (*)(const char*)>("unlink")(path);
}

int fchmod(int fd, mode_t mode) {
  FAULT_FD("fchmod", fd, false);
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  FAULT_FD("fchown", fd, false);
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  FAULT_FD("fsetxattr", fd, false);
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, const char*, const void*, size_t, int)>(
                                      "fsetxattr")(fd, name, value, size, flags);
}

int fstat64(int fd, struct stat64* status) {
  FAULT_FD("fstat", fd, false);
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, struct stat64*)>("fstat64")(fd, status);
}

int fstat(int fd, struct stat* status) {
  return fstat64(fd, reinterpret_cast<struct stat64*>(status));
}

int fstatat64(int folder, const char* path, struct stat64* status, int flags) {
  Action action;
  {
    Inside inside;
    const bool empty_path = path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0;
    action = depth == 1
                 ? decide("fstatat", empty_path ? fd_path(folder) : at_path(folder, path), false)
                 : Action::pass;
  }
  return action == Action::fail ? fail_with_errno()
                                : real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(
                                      folder, path, status, flags);
}

int fstatat(int folder, const char* path, struct stat* status, int flags) {
  return fstatat64(folder, path, reinterpret_cast<struct stat64*>(status), flags);
}

int close(int fd) {
  FAULT_FD("close", fd, false);
  const int result = real<int (*)(int)>("close")(fd);
  // Linux releases the descriptor even when close fails.
  return action == Action::fail ? fail_with_errno() : result;
}

}  // extern "C"
