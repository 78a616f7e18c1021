#include "open_page.hpp"

#include <cerrno>

#include "errors.hpp"
#include "kept_copy.hpp"
#include "temporary_file.hpp"
#include "write_target.hpp"

namespace quintara::installer {

OpenPage OpenPage::open(const std::string& path, FileIo& io) {
  int error = 0;
  FileHandle file = open_file(io, nullptr, path, OpenMode::read, error);
  if (!file) {
    throw FileError(error, FileRole::page, path);
  }
  FileStatus status;
  if (const int failure = status_of(file, status)) {
    throw FileError(failure, FileRole::page, path);
  }
  // open() accepts a folder for reading; Python's open() refuses it, and so do we.
  if (status.kind == FileKind::folder) {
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
  // What a killed edit left lies beside the file the path leads to. A page whose
  // folder cannot be reached now cannot be checked for what an interrupted edit left,
  // and an edit over a page cut off mid-write would keep it mixed: the edit ends there.
  int error = 0;
  const auto target = WriteTarget::resolve(path, &error);
  if (!target) {
    throw FileError(error, FileRole::page, path);
  }
  if (!target->is(page.status().identity)) {
    return page;
  }
  remove_dead_temporaries(
      target->folder(), [&](const std::string& name) { return target->shown_path(name); }, tell,
      page.status().owner);
  KeptCopy::recover(io, *target, page, tell);
  return page;
}

std::string OpenPage::read(FileIo& io) const {
  std::string bytes;
  // The whole page in one allocation, and room to see the end of the file.
  if (is_regular()) {
    bytes.reserve(static_cast<std::size_t>(status_.size) + 1);
    if (const int failure = rewind(file_)) {
      throw FileError(failure, FileRole::open_page, path_);
    }
  }
  if (const int failure = read_to_end(io, file_, bytes)) {
    throw FileError(failure, FileRole::open_page, path_);
  }
  return bytes;
}

bool OpenPage::unchanged() const {
  FileStatus now;
  // A look that fails says nothing of the page: its own cause is the failure, not a
  // change by another process.
  if (const int failure = status_of(file_, now)) {
    throw FileError(failure, FileRole::open_page, path_);
  }
  // The change time moves with every write, and also with a new link or a new owner,
  // which decide how the page may be replaced.
  return is(now.identity) && now.size == status_.size && now.modified == status_.modified &&
         now.changed == status_.changed && now.links == status_.links;
}

void OpenPage::refresh() {
  FileStatus now;
  if (const int failure = status_of(file_, now)) {
    throw FileError(failure, FileRole::open_page, path_);
  }
  status_ = now;
}

void OpenPage::hold_again(FileIo& io) {
  int error = 0;
  FileHandle file = open_file(io, nullptr, path_, OpenMode::read, error);
  FileStatus now;
  if (!file || status_of(file, now) != 0 || !is(now.identity)) {
    throw PageChangedError(path_);
  }
  file_ = std::move(file);
}

}  // namespace quintara::installer
