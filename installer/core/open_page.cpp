#include "open_page.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "errors.hpp"
#include "kept_copy.hpp"
#include "temporary_file.hpp"
#include "write_target.hpp"

namespace quintara::installer {

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

OpenPage OpenPage::open(const std::string& path, FileIo& io) {
  int error = 0;
  Descriptor file = open_file(io, AT_FDCWD, path, O_RDONLY | O_CLOEXEC, error);
  if (!file) {
    throw FileError(error, FileRole::page, path);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    throw FileError(errno, FileRole::page, path);
  }
  // open() accepts a folder for reading; Python's open() refuses it, and so do we.
  if (S_ISDIR(status.st_mode)) {
    throw FileError(EISDIR, FileRole::page, path);
  }
  return OpenPage(path, std::move(file), status);
}

OpenPage OpenPage::open_for_edit(const std::string& path, FileIo& io, const Notice& notice) {
  const Notice tell = notice ? notice : Notice([](const std::string&) {});
  OpenPage page = open(path, io);
  if (!page.is_regular()) {
    return page;
  }
  // What a killed edit left lies beside the file the path leads to.
  const auto target = WriteTarget::resolve(path);
  if (!target || !target->is(page.status())) {
    return page;
  }
  remove_dead_temporaries(
      target->folder(), [&](const std::string& name) { return target->shown_path(name); }, tell);
  KeptCopy::recover(io, *target, page, tell);
  return page;
}

std::string OpenPage::read(FileIo& io) const {
  std::string bytes;
  // The whole page in one allocation, and room to see the end of the file.
  if (is_regular()) {
    bytes.reserve(static_cast<std::size_t>(status_.st_size) + 1);
    if (::lseek(fd(), 0, SEEK_SET) != 0) {
      throw FileError(errno, FileRole::open_page, path_);
    }
  }
  if (const int failure = read_to_end(io, fd(), bytes)) {
    throw FileError(failure, FileRole::open_page, path_);
  }
  return bytes;
}

bool OpenPage::is(const struct stat& other) const {
  return other.st_dev == status_.st_dev && other.st_ino == status_.st_ino;
}

bool OpenPage::unchanged() const {
  struct stat now {};
  // A look that fails says nothing of the page: its own cause is the failure, not a
  // change by another process.
  if (::fstat(fd(), &now) != 0) {
    throw FileError(errno, FileRole::open_page, path_);
  }
  // The change time moves with every write, and also with a new link or a new owner,
  // which decide how the page may be replaced.
  return is(now) && now.st_size == status_.st_size && same_time(now.st_mtim, status_.st_mtim) &&
         same_time(now.st_ctim, status_.st_ctim) && now.st_nlink == status_.st_nlink;
}

void OpenPage::refresh() {
  struct stat now {};
  if (::fstat(fd(), &now) != 0) {
    throw FileError(errno, FileRole::open_page, path_);
  }
  status_ = now;
}

}  // namespace quintara::installer
