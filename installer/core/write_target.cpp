#include "write_target.hpp"

#include <cerrno>

#include "errors.hpp"

namespace quintara::installer {

std::optional<WriteTarget> WriteTarget::resolve(const std::string& path, int* error) {
  int failure = 0;
  auto resolved = resolve_target(path, failure);
  if (!resolved) {
    if (error != nullptr) {
      *error = failure;
    }
    return std::nullopt;
  }
  return WriteTarget(std::move(*resolved));
}

bool WriteTarget::is(const FileIdentity& identity) const {
  FileStatus target;
  if (const int failure = status_in(folder(), name(), target)) {
    // A name that is gone leads to no file; a look that fails says nothing of the page.
    if (failure == ENOENT || failure == ENOTDIR) {
      return false;
    }
    throw FileError(failure, FileRole::page, shown_path(name()));
  }
  return target.identity == identity;
}

std::string WriteTarget::shown_path(const std::string& name) const {
  return joined_path(resolved_.shown_folder, name);
}

}  // namespace quintara::installer
