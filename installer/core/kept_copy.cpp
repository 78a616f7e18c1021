#include "kept_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "errors.hpp"
#include "temporary_file.hpp"

namespace quintara::installer {

namespace {

constexpr char kMagic[] = "quintara kept copy 1";

std::string copy_name(const FileStatus& status) {
  return ".quintara-old-" + std::to_string(status.identity.file);
}

// What a copy holds: the page it belongs to, then its old and new text.
struct CopyContent {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string old;
  std::string replacement;
};

std::string header(const FileStatus& status, std::size_t old_size, std::size_t new_size) {
  return std::string(kMagic) + "\n" + std::to_string(status.identity.volume) + " " +
         std::to_string(status.identity.file) + " " + std::to_string(old_size) + " " +
         std::to_string(new_size) + "\n";
}

// The copy's content; nothing when it was not written whole, which happens only when
// its writer died before touching the page.
std::optional<CopyContent> parse(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  CopyContent content;
  std::size_t old_size = 0;
  std::size_t new_size = 0;
  if (!std::getline(in, magic) || magic != kMagic ||
      !(in >> content.device >> content.inode >> old_size >> new_size) || in.get() != '\n') {
    return std::nullopt;
  }
  const auto start = static_cast<std::size_t>(in.tellg());
  if (bytes.size() - start != old_size + new_size) {
    return std::nullopt;
  }
  content.old = bytes.substr(start, old_size);
  content.replacement = bytes.substr(start + old_size);
  return content;
}

// Whether `page` is what an overwrite of `old` by `replacement` leaves when it stops
// part-way: each byte the new one's or the old one's (or a zero beyond the old text,
// where an older reservation lengthened the page), at a length from the one's to the
// other's: the write runs from the start, so a longer new text lengthens the page as it
// goes.
bool cut_off(const std::string& page, const std::string& old, const std::string& replacement) {
  if (page.size() < std::min(old.size(), replacement.size()) ||
      page.size() > std::max(old.size(), replacement.size())) {
    return false;
  }
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    const bool as_new = i < replacement.size() && c == replacement[i];
    const bool as_old = i < old.size() ? c == old[i] : c == '\0';
    if (!as_new && !as_old) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<KeptCopy> KeptCopy::keep(FileIo& io, const WriteTarget& target, const OpenPage& page,
                                       const std::string& old, const std::string& replacement,
                                       int* refused) {
  const std::string name = copy_name(page.status());
  const std::string shown = target.shown_path(name);
  int error = 0;
  FileHandle file = open_file(io, &target.folder(), name, OpenMode::create_new, error);
  if (!file) {
    if (error != EEXIST) {
      if (refused != nullptr) {
        *refused = error;
      }
      return std::nullopt;
    }
    // Opening the page recovered from any copy of a dead edit that could be used.
    const FileHandle existing =
        open_file(system_file_io(), &target.folder(), name, OpenMode::read_no_follow, error);
    if (existing && !lock_if_free(existing)) {
      throw PageChangedError(page.path());
    }
    throw FileError(EEXIST, FileRole::temporary_file, shown);
  }
  int unclaimed = 0;
  if (!claim_new_file(target.folder(), name, file, &unclaimed)) {
    if (unclaimed != 0 && unclaimed != EWOULDBLOCK && unclaimed != ENOENT) {
      throw FileError(unclaimed, FileRole::temporary_file, shown);
    }
    throw PageChangedError(page.path());  // another edit of the page got in between
  }
  KeptCopy copy(target.folder(), name, std::move(file));
  const auto fail = [&](int failure) { throw FileError(failure, FileRole::temporary_file, shown); };
  if (const int failure =
          write_all(io, copy.file_, header(page.status(), old.size(), replacement.size()))) {
    fail(failure);
  }
  if (const int failure = write_all(io, copy.file_, old)) {
    fail(failure);
  }
  if (const int failure = write_all(io, copy.file_, replacement)) {
    fail(failure);
  }
  if (const int failure = sync(io, copy.file_)) {
    fail(failure);
  }
  if (const int failure = sync_folder(io, target.folder())) {
    fail(failure);
  }
  copy.whole_ = true;
  return copy;
}

KeptCopy::~KeptCopy() {
  // A copy that was not written whole goes; a whole one stays until the page is.
  if (file_ && !whole_) {
    remove_in(*folder_, name_);
  }
}

int KeptCopy::discard() {
  const int error = remove_in(*folder_, name_);
  file_.reset();
  sync_folder(system_file_io(), *folder_);
  return error;
}

void KeptCopy::recover(FileIo& io, const WriteTarget& target, OpenPage& page,
                       const Notice& notice) {
  const std::string name = copy_name(page.status());
  int error = 0;
  const FileHandle file = open_leftover(target.folder(), name, &error);
  const std::string shown = target.shown_path(name);
  if (!file) {
    // A copy that may be there but cannot be looked at could hold the only whole text
    // of the page: the edit does not go on over it.
    if (error != 0) {
      throw FileError(error, FileRole::temporary_file, shown);
    }
    return;
  }
  if (!lock_if_free(file)) {
    throw PageChangedError(page.path());  // an overwrite in place is running now
  }
  std::string bytes;
  if (const int failure = read_to_end(io, file, bytes)) {
    throw FileError(failure, FileRole::temporary_file, shown);
  }
  const auto content = parse(bytes);
  if (content && (content->device != page.status().identity.volume ||
                  content->inode != page.status().identity.file)) {
    return;  // another file's, which had this inode before
  }
  // A copy that cannot be removed would stop every later in-place edit of the page at
  // its name; the edit ends on the real cause instead (an append-only folder refuses it).
  const auto remove_copy = [&] {
    int failure = 0;
    const bool removed = remove_if_same(target.folder(), name, file, &failure);
    if (!removed && failure != 0) {
      throw FileError(failure, FileRole::temporary_file, shown);
    }
    return removed;
  };
  const std::string current = content ? page.read(io) : std::string();
  if (content && current == content->replacement) {
    // The edit wrote and synced the whole new text and stopped before removing its copy.
    if (remove_copy()) {
      notice("Removed '" + shown + "', left behind by an edit that finished");
    }
    return;
  }
  if (!content || current == content->old) {
    if (remove_copy()) {
      notice(removed_leftover(shown));
    }
    return;
  }
  if (!cut_off(current, content->old, content->replacement)) {
    notice("Left '" + shown + "' alone: '" + page.path() +
           "' changed after the edit that kept it there was interrupted");
    return;
  }
  const FileHandle writer =
      open_file(io, &target.folder(), target.name(), OpenMode::write_target, error);
  if (!writer) {
    throw FileError(error, FileRole::page, page.path());
  }
  FileStatus writer_status;
  if (const int failure = status_of(writer, writer_status)) {
    throw FileError(failure, FileRole::open_page, page.path());
  }
  if (!page.is(writer_status.identity)) {
    throw PageChangedError(page.path());
  }
  if (const int failure = rewrite_whole(io, writer, content->old)) {
    throw FileError(failure, FileRole::open_page, page.path());
  }
  page.refresh();
  notice("Restored '" + page.path() + "' from the copy of its old text in '" + shown + "'");
  remove_copy();
  sync_folder(io, target.folder());
}

}  // namespace quintara::installer
