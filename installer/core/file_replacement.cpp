#include "file_replacement.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include "errors.hpp"
#include "kept_copy.hpp"
#include "temporary_file.hpp"
#include "write_target.hpp"

namespace quintara::installer {

namespace {

// What a page that is not a regular file is, for the message that refuses it.
std::string file_kind(FileKind kind) {
  switch (kind) {
    case FileKind::fifo:
      return "a FIFO";
    case FileKind::character_device:
      return "a character device";
    case FileKind::block_device:
      return "a block device";
    case FileKind::socket:
      return "a socket";
    default:
      return "not a file";
  }
}

// Writes the content to a temporary file and renames it over the page; false, with the
// page untouched and held as before, where a new file cannot stand in for it.
bool replace_by_rename(OpenPage& page, const std::optional<WriteTarget>& target, FileHandle& writer,
                       const std::string& content, FileIo& io, const Notice& notice) {
  if (!target || !target->is(page.status().identity)) {
    return false;
  }
  auto temporary = TemporaryFile::create(io, target->folder());
  if (!temporary) {
    return false;
  }
  // A temporary file that the edit gives up is removed at once; one that cannot be is
  // said, so that the notice of the next edit that removes it is not the first word.
  const auto give_up = [&] {
    if (const int error = temporary->remove(); error != 0 && notice) {
      notice("Could not remove '" + target->shown_path(temporary->name()) +
             "', this edit's own temporary file: " + std::strerror(error));
    }
    return false;
  };
  if (!carry_metadata(page.file(), temporary->file())) {
    return give_up();
  }
  const auto fail = [&](int error) {
    throw FileError(error, FileRole::temporary_file, target->shown_path(temporary->name()));
  };
  if (const int error = write_all(io, temporary->file(), content)) {
    fail(error);
  }
  if (const int error = sync(io, temporary->file())) {
    fail(error);
  }
  // The last look before the rename, which would drop whatever another process wrote
  // meanwhile, or replace a file that is no longer the page.
  if (!page.unchanged() || !target->is(page.status().identity)) {
    throw PageChangedError(page.path());
  }
  const bool let_go = !replaces_open_files();
  if (let_go) {
    page.let_go();
    writer.reset();
  }
  // A page that cannot be renamed over (a file mounted on its own, a page that another
  // program holds open on Windows) is written in place.
  if (replace_in(io, temporary->file(), target->folder(), temporary->name(), target->name()) != 0) {
    if (let_go) {
      page.hold_again(io);
      int error = 0;
      writer = open_file(io, nullptr, page.path(), OpenMode::write, error);
      FileStatus status;
      if (!writer || status_of(writer, status) != 0 || !page.is(status.identity)) {
        throw PageChangedError(page.path());
      }
    }
    return give_up();
  }
  temporary->mark_renamed();
  // Makes the rename itself durable; the new content is in place whatever this answers.
  sync_folder(io, target->folder());
  return true;
}

// The old text goes back over whatever part of the new one reached the page; true once
// it is synced. The old text's blocks are the page's own, so this needs no new space;
// the system calls are made directly, so that nothing interrupts them.
bool put_back(const FileHandle& page, const std::string& old) {
  return rewrite_whole(system_file_io(), page, old) == 0;
}

void overwrite_in_place(const OpenPage& page, const std::optional<WriteTarget>& target,
                        const FileHandle& writer, const std::string& content, FileIo& io,
                        const Notice& notice) {
  const std::string old = page.read(io);
  if (!page.unchanged() || old.size() != page.status().size) {
    throw PageChangedError(page.path());
  }
  // The copy of the old text that a crash in the middle of the overwrite is recovered
  // from; a folder that takes no new files gets the overwrite without one, and says so.
  int refused = 0;
  std::optional<KeptCopy> copy = target && target->is(page.status().identity)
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
      if (const int error = copy->discard(); error != 0 && notice) {
        notice("Could not remove '" + target->shown_path(copy->name()) + "' after the edit of '" +
               page.path() + "': " + std::strerror(error));
      }
    }
  };
  if (!page.unchanged()) {
    page_is_whole();
    throw PageChangedError(page.path());
  }

  // The reservation keeps the page's length, so a failed one leaves the page as it was.
  if (const int failure = reserve(io, writer, content.size())) {
    page_is_whole();
    throw FileError(failure, FileRole::open_page, page.path());
  }
  int failure = 0;
  try {
    failure = write_all_at(io, writer, content, 0);
    // Always cut to the new text's length: another process may have lengthened the page
    // after the last look, and its tail after the new text would mix the two.
    if (failure == 0) {
      failure = truncate_to(io, writer, content.size());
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

void replace_file(OpenPage& page, const std::function<std::string()>& produce, FileIo& io,
                  const Notice& notice) {
  // A FIFO or a device would take the text as a stream that nothing keeps; refused
  // before the open for writing, which would wait for a reader of a FIFO.
  if (!page.is_regular()) {
    throw NotARegularFileError(page.path(), file_kind(page.status().kind));
  }
  // Refuses exactly where Python's open(path, 'w') refuses (no write permission, a
  // folder, a read-only file system), but without truncating anything. The page was
  // read, so a page that is gone was removed meanwhile.
  int error = 0;
  FileHandle writer = open_file(io, nullptr, page.path(), OpenMode::write, error);
  if (!writer) {
    if (error == ENOENT) {
      throw PageChangedError(page.path());
    }
    throw FileError(error, FileRole::page, page.path());
  }
  FileStatus status;
  if (const int failure = status_of(writer, status)) {
    throw FileError(failure, FileRole::page, page.path());
  }
  if (!page.is(status.identity)) {
    throw PageChangedError(page.path());  // the path leads to another file now
  }
  const std::string content = produce();
  if (!page.unchanged()) {
    throw PageChangedError(page.path());
  }
  // Where a write through the path lands, for the new file or the kept copy beside it.
  int unreachable = 0;
  const auto target = WriteTarget::resolve(page.path(), &unreachable);
  if (!target) {
    throw FileError(unreachable, FileRole::page, page.path());
  }
  if (page.status().links == 1 && replace_by_rename(page, target, writer, content, io, notice)) {
    return;
  }
  overwrite_in_place(page, target, writer, content, io, notice);
}

void replace_file(const std::string& path, const std::function<std::string()>& produce, FileIo& io,
                  const Notice& notice) {
  OpenPage page = OpenPage::open(path, io);
  replace_file(page, produce, io, notice);
}

}  // namespace quintara::installer
