#include "file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "errors.hpp"
#include "file_metadata.hpp"
#include "kept_copy.hpp"
#include "temporary_file.hpp"
#include "write_target.hpp"

namespace quintara::installer {

namespace {

// What a page that is not a regular file is, for the message that refuses it.
std::string file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a file";
}

// Writes the content to a temporary file and renames it over the page; false, with the
// page untouched, where a new file cannot stand in for it.
bool replace_by_rename(const OpenPage& page, const std::optional<WriteTarget>& target,
                       const std::string& content, FileIo& io) {
  if (!target || !target->is(page.status())) {
    return false;
  }
  auto temporary = TemporaryFile::create(io, target->folder());
  if (!temporary || !carry_metadata(page.fd(), page.status(), temporary->fd())) {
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
  // The last look before the rename, which would drop whatever another process wrote
  // meanwhile, or replace a file that is no longer the page.
  if (!page.unchanged() || !target->is(page.status())) {
    throw PageChangedError(page.path());
  }
  // A page that cannot be renamed over (a file mounted on its own) is written in place.
  if (rename_in(io, target->folder(), temporary->name(), target->name()) != 0) {
    return false;
  }
  temporary->mark_renamed();
  // Makes the rename itself durable; the new content is in place whatever this answers.
  sync_folder(io, target->folder());
  return true;
}

// The old text goes back over whatever part of the new one reached the page; true once
// it is synced. The old text's blocks are the page's own, so this needs no new space;
// the system calls are made directly, so that nothing interrupts them.
bool put_back(int page, const std::string& old) {
  return rewrite_whole(system_file_io(), page, old) == 0;
}

void overwrite_in_place(const OpenPage& page, const std::optional<WriteTarget>& target, int writer,
                        const std::string& content, FileIo& io, const Notice& notice) {
  const std::string old = page.read(io);
  if (!page.unchanged() || static_cast<off_t>(old.size()) != page.status().st_size) {
    throw PageChangedError(page.path());
  }
  // The copy of the old text that a crash in the middle of the overwrite is recovered
  // from; a folder that takes no new files gets the overwrite without one, and says so.
  int refused = 0;
  std::optional<KeptCopy> copy = target && target->is(page.status())
                                     ? KeptCopy::keep(io, *target, page, old, content, &refused)
                                     : std::nullopt;
  if (!copy && notice) {
    notice("Writing '" + page.path() + "' in place without a copy of its old text" +
           (refused != 0
                ? std::string(": its folder takes no new file (") + std::strerror(refused) + ")"
                : std::string(": its folder cannot be reached")) +
           "; a process killed during the write may leave it mixed");
  }
  const auto page_is_whole = [&] {
    if (copy) {
      copy->discard();
    }
  };
  if (!page.unchanged()) {
    page_is_whole();
    throw PageChangedError(page.path());
  }

  // The reservation keeps the page's length, so a failed one leaves the page as it was.
  if (const int failure = reserve(io, writer, static_cast<off_t>(content.size()))) {
    page_is_whole();
    throw FileError(failure, FileRole::open_page, page.path());
  }
  int failure = 0;
  try {
    failure = write_all_at(io, writer, content, 0);
    // Always cut to the new text's length: another process may have lengthened the page
    // after the last look, and its tail after the new text would mix the two.
    if (failure == 0) {
      failure = truncate_to(io, writer, static_cast<off_t>(content.size()));
    }
    if (failure == 0) {
      failure = sync(io, writer);
    }
  } catch (...) {
    if (put_back(writer, old)) {
      page_is_whole();
    }
    throw;
  }
  if (failure != 0) {
    if (put_back(writer, old)) {
      page_is_whole();
    }
    throw FileError(failure, FileRole::open_page, page.path());
  }
  page_is_whole();
}

}  // namespace

void replace_file(const OpenPage& page, const std::function<std::string()>& produce, FileIo& io,
                  const Notice& notice) {
  // A FIFO or a device would take the text as a stream that nothing keeps; refused
  // before the open for writing, which would wait for a reader of a FIFO.
  if (!page.is_regular()) {
    throw NotARegularFileError(page.path(), file_kind(page.status().st_mode));
  }
  // Refuses exactly where Python's open(path, 'w') refuses (no write permission, a
  // folder, a read-only file system), but without truncating anything. The page was
  // read, so a page that is gone was removed meanwhile.
  int error = 0;
  const Descriptor writer = open_file(io, AT_FDCWD, page.path(), O_WRONLY | O_CLOEXEC, error);
  if (!writer) {
    if (error == ENOENT) {
      throw PageChangedError(page.path());
    }
    throw FileError(error, FileRole::page, page.path());
  }
  struct stat status {};
  if (::fstat(writer.get(), &status) != 0) {
    throw FileError(errno, FileRole::page, page.path());
  }
  if (!page.is(status)) {
    throw PageChangedError(page.path());  // the path leads to another file now
  }
  const std::string content = produce();
  if (!page.unchanged()) {
    throw PageChangedError(page.path());
  }
  // Where a write through the path lands, for the new file or the kept copy beside it.
  const auto target = WriteTarget::resolve(page.path());
  if (page.status().st_nlink == 1 && replace_by_rename(page, target, content, io)) {
    return;
  }
  overwrite_in_place(page, target, writer.get(), content, io, notice);
}

void replace_file(const std::string& path, const std::function<std::string()>& produce, FileIo& io,
                  const Notice& notice) {
  replace_file(OpenPage::open(path, io), produce, io, notice);
}

}  // namespace quintara::installer
