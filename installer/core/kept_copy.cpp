#include "kept_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "errors.hpp"
#include "temporary_file.hpp"

namespace quintara::installer {

namespace {

constexpr char kMagic[] = "quintara kept copy 1";

std::string copy_name(const struct stat& status) {
  return ".quintara-old-" + std::to_string(status.st_ino);
}

// What a copy holds: the page it belongs to, then its old and new text.
struct CopyContent {
  dev_t device = 0;
  ino_t inode = 0;
  std::string old;
  std::string replacement;
};

std::string header(const struct stat& status, std::size_t old_size, std::size_t new_size) {
  return std::string(kMagic) + "\n" + std::to_string(status.st_dev) + " " +
         std::to_string(status.st_ino) + " " + std::to_string(old_size) + " " +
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
  Descriptor file =
      open_file(io, target.folder(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, error, 0600);
  if (!file) {
    if (error != EEXIST) {
      if (refused != nullptr) {
        *refused = error;
      }
      return std::nullopt;
    }
    // Opening the page recovered from any copy of a dead edit that could be used.
    const Descriptor existing(
        ::openat(target.folder(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (existing && !lock_if_free(existing.get())) {
      throw PageChangedError(page.path());
    }
    throw FileError(EEXIST, FileRole::temporary_file, shown);
  }
  if (!claim_new_file(target.folder(), name, file.get())) {
    throw PageChangedError(page.path());  // another edit of the page got in between
  }
  KeptCopy copy(target.folder(), name, std::move(file));
  const auto fail = [&](int failure) { throw FileError(failure, FileRole::temporary_file, shown); };
  if (const int failure =
          write_all(io, copy.file_.get(), header(page.status(), old.size(), replacement.size()))) {
    fail(failure);
  }
  if (const int failure = write_all(io, copy.file_.get(), old)) {
    fail(failure);
  }
  if (const int failure = write_all(io, copy.file_.get(), replacement)) {
    fail(failure);
  }
  if (const int failure = sync(io, copy.file_.get())) {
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
    ::unlinkat(folder_, name_.c_str(), 0);
  }
}

void KeptCopy::discard() {
  ::unlinkat(folder_, name_.c_str(), 0);
  file_.reset();
  sync_folder(system_file_io(), folder_);
}

void KeptCopy::recover(FileIo& io, const WriteTarget& target, OpenPage& page,
                       const Notice& notice) {
  const std::string name = copy_name(page.status());
  const Descriptor file = open_leftover(target.folder(), name);
  if (!file) {
    return;
  }
  const std::string shown = target.shown_path(name);
  if (!lock_if_free(file.get())) {
    throw PageChangedError(page.path());  // an overwrite in place is running now
  }
  std::string bytes;
  if (const int failure = read_to_end(io, file.get(), bytes)) {
    throw FileError(failure, FileRole::temporary_file, shown);
  }
  const auto content = parse(bytes);
  if (content &&
      (content->device != page.status().st_dev || content->inode != page.status().st_ino)) {
    return;  // another file's, which had this inode before
  }
  const std::string current = content ? page.read(io) : std::string();
  if (!content || current == content->old || current == content->replacement) {
    if (remove_if_same(target.folder(), name, file.get())) {
      notice(removed_leftover(shown));
    }
    return;
  }
  if (!cut_off(current, content->old, content->replacement)) {
    notice("Left '" + shown + "' alone: '" + page.path() +
           "' changed after the edit that kept it there was interrupted");
    return;
  }
  int error = 0;
  const Descriptor writer =
      open_file(io, target.folder(), target.name(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, error);
  if (!writer) {
    throw FileError(error, FileRole::page, page.path());
  }
  struct stat writer_status {};
  if (::fstat(writer.get(), &writer_status) != 0 || !page.is(writer_status)) {
    throw PageChangedError(page.path());
  }
  if (const int failure = rewrite_whole(io, writer.get(), content->old)) {
    throw FileError(failure, FileRole::open_page, page.path());
  }
  remove_if_same(target.folder(), name, file.get());
  sync_folder(io, target.folder());
  page.refresh();
  notice("Restored '" + page.path() + "' from the copy of its old text in '" + shown + "'");
}

}  // namespace quintara::installer
