// The file that a write through a path lands in.
//
// A path may name a symbolic link, whose target may be another link, and so on; a write
// through the path lands in the last file of that chain. A replacement must put its new
// file there, beside the target, and never over a link. The chain is followed one link
// at a time, each relative to the folder of the link before, and the result is held as
// an open folder and a name in it: a target whose full path would be longer than a path
// may be (PATH_MAX) is reached all the same.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "file_io.hpp"

namespace quintara::installer {

class WriteTarget {
 public:
  // Follows the chain of links from `path`; nothing when it cannot be followed (a loop,
  // an unreadable link, a folder that cannot be opened), with the error number in
  // `error`.
  static std::optional<WriteTarget> resolve(const std::string& path, int* error = nullptr);

  // The target's folder, open for use as the folder of *at calls.
  int folder() const { return folder_.get(); }
  // The target's name in its folder.
  const std::string& name() const { return name_; }
  // Whether the target is the file `status` describes; throws FileError when the
  // target cannot be looked at for another reason than that it is gone.
  bool is(const struct stat& status) const;
  // How a message shows the file `name` in the target's folder.
  std::string shown_path(const std::string& name) const;

 private:
  WriteTarget(Descriptor folder, std::string name, std::string shown_folder)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        shown_folder_(std::move(shown_folder)) {}

  Descriptor folder_;
  std::string name_;
  std::string shown_folder_;  // empty for the current folder
};

}  // namespace quintara::installer
