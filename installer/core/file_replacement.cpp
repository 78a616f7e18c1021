#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "errors.hpp"

namespace quintara::installer {

ssize_t FileIo::write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int FileIo::fsync(int fd) {
  return ::fsync(fd);
}
int FileIo::rename(const char* from, const char* to) {
  return ::rename(from, to);
}

FileIo& system_file_io() {
  static FileIo io;
  return io;
}

namespace {

#ifdef _WIN32
constexpr std::string_view kNativeLineEnd = "\r\n";
#else
constexpr std::string_view kNativeLineEnd = "\n";
#endif

// The file that a write through `path` lands in: the end of a chain of links.
std::string resolve_target(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  return path;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file: removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target, const std::string& reported_path) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // A fixed short name: the page's own name may already be as long as names may be.
    name_ = folder + ".quintara-XXXXXX";
    std::vector<char> pattern(name_.begin(), name_.end());
    pattern.push_back('\0');
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw FileError(errno, reported_path, true);
    }
    name_.assign(pattern.data());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    close_quietly();
    if (!renamed_) {
      ::unlink(name_.c_str());
    }
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  void close_quietly() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void mark_renamed() { renamed_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Buffers the content and writes it to the temporary file, translating line feeds.
class TemporarySink final : public ContentSink {
 public:
  TemporarySink(FileIo& io, int fd) : io_(io), fd_(fd) {}

  void write(std::string_view text) override {
    for (const char c : text) {
      if (c == '\n') {
        buffer_ += kNativeLineEnd;
      } else {
        buffer_ += c;
      }
      if (buffer_.size() >= kFlushSize) {
        flush();
      }
    }
  }

  void flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t count = io_.write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (count < 0) {
        if (errno == EINTR) {
          continue;
        }
        // Python reports a failed write on an open file without its name.
        throw FileError(errno, "", false);
      }
      done += static_cast<std::size_t>(count);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushSize = 1 << 16;
  FileIo& io_;
  int fd_;
  std::string buffer_;
};

}  // namespace

void replace_file(const std::string& path, const std::function<void(ContentSink&)>& produce,
                  FileIo& io) {
  const std::string target = resolve_target(path);

  // Refuse exactly where Python's open(path, 'w') refuses (no write permission, a
  // directory, a read-only file system), but without truncating anything.
  int probe = -1;
  do {
    probe = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (probe < 0 && errno == EINTR);
  if (probe < 0) {
    throw FileError(errno, path, true);
  }
  struct stat status {};
  const bool have_status = ::fstat(probe, &status) == 0;
  ::close(probe);

  TemporaryFile temporary(target, path);
  if (have_status) {
    if (::fchmod(temporary.fd(), status.st_mode & 07777) != 0) {
      throw FileError(errno, path, true);
    }
    // Only a privileged process may give the file away; others keep their own owner.
    if (::fchown(temporary.fd(), status.st_uid, status.st_gid) != 0) {
      errno = 0;
    }
  }

  TemporarySink sink(io, temporary.fd());
  produce(sink);
  sink.flush();
  if (io.fsync(temporary.fd()) != 0) {
    throw FileError(errno, "", false);
  }
  if (temporary.close() != 0) {
    throw FileError(errno, "", false);
  }
  if (io.rename(temporary.name().c_str(), target.c_str()) != 0) {
    throw FileError(errno, path, true);
  }
  temporary.mark_renamed();

  // Makes the rename itself durable; the content is already in place if this fails.
  const int folder = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace quintara::installer
