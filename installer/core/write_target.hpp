// The file that a write through a path lands in.
//
// A path may name a symbolic link (or, on Windows, a junction or another reparse point),
// whose target may be another link, and so on; a write through the path lands in the last
// file of that chain. A replacement must put its new file there, beside the target, and
// never over a link. The file layer follows the chain and holds the result as an open
// folder and a name in it: a target whose full path would be longer than a path may be
// is reached all the same.
#pragma once

#include <optional>
#include <string>

#include "file_system.hpp"

namespace quintara::installer {

class WriteTarget {
 public:
  // Follows the chain of links from `path`; nothing when it cannot be followed (a loop,
  // an unreadable link, a folder that cannot be opened), with the error number in
  // `error`.
  static std::optional<WriteTarget> resolve(const std::string& path, int* error = nullptr);

  // The target's folder, held open.
  const Folder& folder() const { return resolved_.folder; }
  // The target's name in its folder.
  const std::string& name() const { return resolved_.name; }
  // Whether the target's name leads to the file of `identity`; throws FileError when the
  // target cannot be looked at for another reason than that it is gone.
  bool is(const FileIdentity& identity) const;
  // How a message shows the file `name` in the target's folder.
  std::string shown_path(const std::string& name) const;

 private:
  explicit WriteTarget(ResolvedTarget resolved) : resolved_(std::move(resolved)) {}

  ResolvedTarget resolved_;
};

}  // namespace quintara::installer
