#include "write_target.hpp"

namespace quintara::installer {

std::optional<WriteTarget> WriteTarget::resolve(const std::string& path) {
  auto resolved = resolve_target(path);
  if (!resolved) {
    return std::nullopt;
  }
  return WriteTarget(std::move(*resolved));
}

bool WriteTarget::is(const FileIdentity& identity) const {
  FileStatus target;
  return status_in(folder(), name(), target) == 0 && target.identity == identity;
}

std::string WriteTarget::shown_path(const std::string& name) const {
  return joined_path(resolved_.shown_folder, name);
}

}  // namespace quintara::installer
