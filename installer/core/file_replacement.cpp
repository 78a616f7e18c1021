#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "errors.hpp"
#include "file_metadata.hpp"
#include "write_target.hpp"

namespace quintara::installer {

namespace {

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
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A fixed short name: the page's own name may already be as long as names may be.
  std::string name = ".quintara-";
  for (int i = 0; i < 8; ++i) {
    name += kAlphabet[bits % (sizeof kAlphabet - 1)];
    bits /= sizeof kAlphabet - 1;
  }
  return name;
}

// The temporary file beside the page: removed again unless it was renamed into place.
class TemporaryFile {
 public:
  // Creates it in the target's folder; nothing when the folder takes no new files.
  static std::optional<TemporaryFile> create(FileIo& io, const WriteTarget& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = random_name();
      int error = 0;
      Descriptor file = open_file(io, target.folder(), name,
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, error, 0600);
      if (file) {
        return TemporaryFile(target.folder(), std::move(name), std::move(file));
      }
      if (error != EEXIST) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  TemporaryFile(TemporaryFile&& other) noexcept
      : folder_(other.folder_),
        name_(std::move(other.name_)),
        file_(std::move(other.file_)),
        renamed_(std::exchange(other.renamed_, true)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    file_.reset();
    if (!renamed_) {
      ::unlinkat(folder_, name_.c_str(), 0);
    }
  }

  int fd() const { return file_.get(); }
  const std::string& name() const { return name_; }
  int close() { return ::close(file_.release()) == 0 ? 0 : errno; }
  void mark_renamed() { renamed_ = true; }

 private:
  TemporaryFile(int folder, std::string name, Descriptor file)
      : folder_(folder), name_(std::move(name)), file_(std::move(file)) {}

  int folder_;
  std::string name_;
  Descriptor file_;
  bool renamed_ = false;
};

// Writes the content to a temporary file and renames it over the page; false, with the
// page untouched, where a new file cannot stand in for it.
bool replace_by_rename(const std::string& path, int page, const struct stat& status,
                       const std::string& content, FileIo& io) {
  const auto target = WriteTarget::resolve(path);
  if (!target || !target->is(status)) {
    return false;
  }
  auto temporary = TemporaryFile::create(io, *target);
  if (!temporary || !carry_metadata(page, status, temporary->fd())) {
    return false;
  }
  const auto fail = [&](int error) {
    throw FileError(error, FileRole::temporary_file, target->shown_path(temporary->name()));
  };
  if (const int error = write_all(io, temporary->fd(), content)) {
    fail(error);
  }
  if (const int error = sync(io, temporary->fd())) {
    fail(error);
  }
  if (const int error = temporary->close()) {
    fail(error);
  }
  // A page that cannot be renamed over (a file mounted on its own) is written in place.
  if (rename_in(io, target->folder(), temporary->name(), target->name()) != 0) {
    return false;
  }
  temporary->mark_renamed();
  // Makes the rename itself durable; the new content is in place whatever this answers.
  const Descriptor folder(::openat(target->folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) {
    sync(io, folder.get());
  }
  return true;
}

// The old text goes back over whatever part of the new one reached the page. The old
// text's blocks are the page's own, so this needs no new space; the system calls are
// made directly, so that nothing interrupts them.
void put_back(int page, const std::string& old) {
  FileIo& direct = system_file_io();
  write_all_at(direct, page, old, 0);
  truncate_to(direct, page, static_cast<off_t>(old.size()));
  sync(direct, page);
}

void overwrite_in_place(const std::string& path, int page, const struct stat& status,
                        const std::string& content, FileIo& io) {
  // The old text, read through a descriptor of its own, since the page's is open for
  // writing only; a page swapped for another file meanwhile is left to the next try.
  int error = 0;
  Descriptor reader = open_file(io, AT_FDCWD, path, O_RDONLY | O_CLOEXEC, error);
  if (!reader) {
    throw FileError(error, FileRole::page, path);
  }
  struct stat reader_status {};
  if (::fstat(reader.get(), &reader_status) != 0 || reader_status.st_dev != status.st_dev ||
      reader_status.st_ino != status.st_ino) {
    throw FileError(EAGAIN, FileRole::page, path);
  }
  std::string old;
  old.reserve(static_cast<std::size_t>(reader_status.st_size) + 1);
  if (const int failure = read_to_end(io, reader.get(), old)) {
    throw FileError(failure, FileRole::open_page, path);
  }
  reader.reset();

  if (const int failure = reserve(io, page, static_cast<off_t>(content.size()))) {
    // A reservation that failed part-way may have lengthened the page.
    struct stat now {};
    if (::fstat(page, &now) == 0 && now.st_size != static_cast<off_t>(old.size())) {
      truncate_to(system_file_io(), page, static_cast<off_t>(old.size()));
    }
    throw FileError(failure, FileRole::open_page, path);
  }
  int failure = 0;
  try {
    failure = write_all_at(io, page, content, 0);
    if (failure == 0 && content.size() < old.size()) {
      failure = truncate_to(io, page, static_cast<off_t>(content.size()));
    }
    if (failure == 0) {
      failure = sync(io, page);
    }
  } catch (...) {
    put_back(page, old);
    throw;
  }
  if (failure != 0) {
    put_back(page, old);
    throw FileError(failure, FileRole::open_page, path);
  }
}

}  // namespace

void replace_file(const std::string& path, const std::function<std::string()>& produce,
                  FileIo& io) {
  // Refuses exactly where Python's open(path, 'w') refuses (no write permission, a
  // folder, a read-only file system), but without truncating anything.
  int error = 0;
  const Descriptor page =
      open_file(io, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, error, 0666);
  if (!page) {
    throw FileError(error, FileRole::page, path);
  }
  struct stat status {};
  if (::fstat(page.get(), &status) != 0) {
    throw FileError(errno, FileRole::page, path);
  }
  const std::string content = produce();
  if (!S_ISREG(status.st_mode)) {
    // A FIFO or a device takes the content as a stream, as Python's write gives it.
    if (const int failure = write_all(io, page.get(), content)) {
      throw FileError(failure, FileRole::open_page, path);
    }
    return;
  }
  if (status.st_nlink == 1 && replace_by_rename(path, page.get(), status, content, io)) {
    return;
  }
  overwrite_in_place(path, page.get(), status, content, io);
}

}  // namespace quintara::installer
