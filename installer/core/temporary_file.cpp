#include "temporary_file.hpp"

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
      (process_number() << 32) ^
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

// Whether `name` in `folder` is the open file; when not, `error` is the error number of
// the look that failed, or 0 where the name leads to another file.
bool names(const Folder& folder, const std::string& name, const FileHandle& file, int& error) {
  FileStatus named;
  FileStatus open;
  error = status_in(folder, name, named);
  if (error == 0) {
    error = status_of(file, open);
  }
  return error == 0 && named.identity == open.identity;
}

bool is_temporary_name(const char* name) {
  const std::size_t prefix = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, prefix) != 0 || std::strlen(name) != prefix + kRandomLetters) {
    return false;
  }
  // A kept copy shares the prefix and, with a four-digit inode, the length too: of "old-1234" only
  // "old" matches, 3 of 8, because the alphabet has no hyphen.
  return std::strspn(name + prefix, kAlphabet) == kRandomLetters;
}

}  // namespace

bool lock_if_free(const FileHandle& file) {
  return try_lock(file) == LockOutcome::taken;
}

bool remove_if_same(const Folder& folder, const std::string& name, const FileHandle& file,
                    int* error) {
  int failure = 0;
  const bool removed =
      names(folder, name, file, failure) && (failure = remove_in(folder, name)) == 0;
  if (error != nullptr) {
    *error = removed ? 0 : failure;
  }
  return removed;
}

FileHandle open_leftover(const Folder& folder, const std::string& name, int* error,
                         const std::optional<std::string>& other_owner) {
  int failure = 0;
  FileHandle file = open_file(system_file_io(), &folder, name, OpenMode::read_leftover, failure);
  if (!file) {
    if (error != nullptr && failure != ENOENT) {
      *error = failure;
    }
    return file;
  }
  FileStatus status;
  if (const int look = status_of(file, status)) {
    if (error != nullptr) {
      *error = look;
    }
    file.reset();
  } else if (status.kind != FileKind::regular ||
             (!owned_by_process(status) && status.owner != other_owner)) {
    file.reset();
  }
  return file;
}

std::string removed_leftover(const std::string& shown) {
  return "Removed '" + shown + "', left behind by an edit that did not finish";
}

bool claim_new_file(const Folder& folder, const std::string& name, const FileHandle& file,
                    int* error) {
  // A file system without locks removes no others' files either.
  int failure = EWOULDBLOCK;
  const bool claimed =
      try_lock(file) != LockOutcome::held_by_another && names(folder, name, file, failure);
  if (error != nullptr) {
    *error = claimed ? 0 : failure;
  }
  return claimed;
}

std::optional<TemporaryFile> TemporaryFile::create(FileIo& io, const Folder& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = random_name();
    int error = 0;
    FileHandle file = open_file(io, &folder, name, OpenMode::create_new, error);
    if (!file) {
      if (error != EEXIST) {
        return std::nullopt;
      }
      continue;
    }
    if (claim_new_file(folder, name, file)) {
      return TemporaryFile(folder, std::move(name), std::move(file));
    }
  }
  return std::nullopt;
}

// The source is marked as renamed so that its destructor does not unlink the file that now belongs
// here.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_),
      name_(std::move(other.name_)),
      file_(std::move(other.file_)),
      renamed_(std::exchange(other.renamed_, true)) {}

int TemporaryFile::remove() {
  renamed_ = true;  // nothing is left for the destructor to remove
  return remove_in(*folder_, name_);
}

TemporaryFile::~TemporaryFile() {
  if (!renamed_ && file_) {
    remove_in(*folder_, name_);
  }
}

void remove_dead_temporaries(const Folder& folder,
                             const std::function<std::string(const std::string&)>& shown_path,
                             const Notice& notice, const std::string& page_owner) {
  const auto entries = names_in(folder);
  if (!entries) {
    return;  // a folder that may not be listed keeps what it holds
  }
  for (const std::string& name : *entries) {
    if (!is_temporary_name(name.c_str())) {
      continue;
    }
    const FileHandle file = open_leftover(folder, name, nullptr, page_owner);
    if (file && lock_if_free(file) && remove_if_same(folder, name, file)) {
      notice(removed_leftover(shown_path(name)));
    }
  }
}

}  // namespace quintara::installer
