// The journal of a load that writes several pages, which makes their writes one step
// against a kill or a power loss.
//
// Each page of a load is replaced crash-safely on its own (see replace_file), but a
// process killed between two pages' writes would leave the first page new and the second
// old. Before the first page is written, the load therefore writes ".quintara-load"
// beside its first page: every page's path, its old bytes and its new ones, synced with
// its name to the disk. Its writer holds an exclusive lock on it throughout, so a journal
// that nobody holds belongs to a load that died. It is removed once every page is written
// and synced, or put back.
//
// The next load looks for it before anything else and brings the pages to one state:
// - a journal that is not whole was cut off before any page was touched: it goes;
// - pages that all hold their new text belong to a load that finished: the journal goes;
// - pages that all hold their old text were never written or were put back: it goes;
// - pages some old and some new belong to a load killed between its writes: the new
//   ones get their old text back (the load did not finish, and the load that finds them
//   then adds the plan once, as a whole load does), and the journal goes;
// - a page that holds anything else was changed since by another program, and a journal
//   of another kind, or of other pages, is not this load's to follow: the pages are left
//   as they are and the journal is put aside as ".quintara-load-aside-N".
// Each of these is told to the caller's Notice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_system.hpp"
#include "open_page.hpp"
#include "write_target.hpp"

namespace quintara::installer {

class LoadJournal {
 public:
  // One page of the load: its path as the caller gave it, the bytes it holds, the bytes
  // the load writes.
  struct Page {
    std::string path;
    std::string old;
    std::string replacement;
  };

  // The journal's name beside the first page.
  static constexpr const char* kName = ".quintara-load";

  // Brings the pages at `paths` to one state after a load that a journal shows was
  // interrupted, as told above. Throws FileError when the journal cannot be looked at or
  // removed or a page cannot be put back, PageChangedError when another load holds the
  // journal: the load must not go on over them.
  static void recover(const std::vector<std::string>& paths, FileIo& io, const Notice& notice);

  // Writes and syncs the journal of `pages`; nothing when it cannot be written, which
  // `notice` hears with the cause: the pages are then written without it, as a kill
  // between their writes leaves them.
  static std::optional<LoadJournal> begin(const std::vector<Page>& pages, FileIo& io,
                                          const Notice& notice);

  // A journal that finish() did not remove stays whole for the next load.
  LoadJournal(LoadJournal&& other) noexcept = default;
  LoadJournal& operator=(LoadJournal&&) = delete;

  // Every page is in one state and synced: removes the journal, and tells `notice` when
  // it cannot.
  void finish(const Notice& notice);

 private:
  LoadJournal(WriteTarget target, FileHandle file)
      : target_(std::move(target)), file_(std::move(file)) {}

  WriteTarget target_;
  FileHandle file_;
};

}  // namespace quintara::installer
