#include "load_journal.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "errors.hpp"
#include "file_replacement.hpp"
#include "temporary_file.hpp"

namespace quintara::installer {

namespace {

constexpr char kMagic[] = "quintara load journal 1\n";
constexpr char kKind[] = "quintara load journal ";

std::string serialized(const std::vector<LoadJournal::Page>& pages) {
  std::string out = kMagic;
  out += std::to_string(pages.size()) + "\n";
  for (const auto& page : pages) {
    out += std::to_string(page.path.size()) + " " + std::to_string(page.old.size()) + " " +
           std::to_string(page.replacement.size()) + "\n";
  }
  for (const auto& page : pages) {
    out += page.path;
    out += page.old;
    out += page.replacement;
  }
  return out;
}

enum class Reading { whole, cut_off, other_kind };

// The journal's pages; `cut_off` for one that its writer did not finish (a start of this
// kind's text), `other_kind` for anything else.
Reading parse(const std::string& bytes, std::vector<LoadJournal::Page>& pages) {
  const std::string magic = kMagic;
  if (bytes.size() < magic.size()) {
    return magic.compare(0, bytes.size(), bytes) == 0 ? Reading::cut_off : Reading::other_kind;
  }
  if (bytes.compare(0, magic.size(), magic) != 0) {
    return Reading::other_kind;
  }
  std::istringstream in(bytes.substr(magic.size()));
  std::size_t count = 0;
  if (!(in >> count) || in.get() != '\n') {
    return Reading::cut_off;
  }
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t path = 0;
    std::size_t old = 0;
    std::size_t replacement = 0;
    if (!(in >> path >> old >> replacement) || in.get() != '\n') {
      return Reading::cut_off;
    }
    sizes.insert(sizes.end(), {path, old, replacement});
    total += path + old + replacement;
  }
  const auto start = magic.size() + static_cast<std::size_t>(in.tellg());
  if (bytes.size() - start < total) {
    return Reading::cut_off;
  }
  if (bytes.size() - start > total || count == 0) {
    return Reading::other_kind;
  }
  std::size_t at = start;
  const auto take = [&](std::size_t size) {
    std::string part = bytes.substr(at, size);
    at += size;
    return part;
  };
  for (std::size_t i = 0; i < count; ++i) {
    LoadJournal::Page page;
    page.path = take(sizes[3 * i]);
    page.old = take(sizes[3 * i + 1]);
    page.replacement = take(sizes[3 * i + 2]);
    pages.push_back(std::move(page));
  }
  return Reading::whole;
}

std::string listed(const std::vector<LoadJournal::Page>& pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ") + ("'" + pages[i].path + "'");
  }
  return out;
}

}  // namespace

void LoadJournal::recover(const std::vector<std::string>& paths, FileIo& io, const Notice& notice) {
  const auto tell = [&](const std::string& line) {
    if (notice) {
      notice(line);
    }
  };
  if (paths.empty()) {
    return;
  }
  auto target = WriteTarget::resolve(paths.front());
  if (!target) {
    return;  // no first page to find a journal beside; the load fails on opening it
  }
  const std::string shown = target->shown_path(kName);
  int error = 0;
  const FileHandle file = open_leftover(target->folder(), kName, &error);
  if (!file) {
    if (error != 0) {
      throw FileError(error, FileRole::temporary_file, shown);
    }
    return;
  }
  if (!lock_if_free(file)) {
    throw PageChangedError(paths.front());  // another load is writing the pages now
  }
  std::string bytes;
  if (const int failure = read_to_end(io, file, bytes)) {
    throw FileError(failure, FileRole::temporary_file, shown);
  }
  const auto remove_journal = [&](const std::string& why) {
    int failure = 0;
    if (remove_if_same(target->folder(), kName, file, &failure)) {
      sync_folder(io, target->folder());
      tell("Removed '" + shown + "', " + why);
    } else if (failure != 0) {
      throw FileError(failure, FileRole::temporary_file, shown);
    }
  };
  const auto put_aside = [&](const std::string& why) {
    std::string aside;
    FileStatus status;
    for (int n = 1;; ++n) {
      aside = std::string(kName) + "-aside-" + std::to_string(n);
      if (status_in(target->folder(), aside, status) == ENOENT) {
        break;
      }
    }
    if (const int failure = replace_in(io, file, target->folder(), kName, aside)) {
      throw FileError(failure, FileRole::temporary_file, shown);
    }
    sync_folder(io, target->folder());
    tell("Put '" + shown + "' aside as '" + target->shown_path(aside) + "': " + why +
         "; the pages are left as they are");
  };

  std::vector<Page> pages;
  const Reading reading = parse(bytes, pages);
  if (reading == Reading::cut_off) {
    remove_journal("left behind by a load that stopped before it wrote any page");
    return;
  }
  if (reading == Reading::other_kind) {
    put_aside(bytes.compare(0, std::strlen(kKind), kKind) == 0
                  ? "it is the journal of another kind of load"
                  : "it is not a journal of a load");
    return;
  }
  bool same_pages = pages.size() == paths.size();
  for (std::size_t i = 0; same_pages && i < pages.size(); ++i) {
    same_pages = pages[i].path == paths[i];
  }
  if (!same_pages) {
    put_aside("it is the journal of a load of other pages (" + listed(pages) + ")");
    return;
  }
  // Each page as it is now, after what an interrupted edit left beside it is finished.
  std::vector<std::optional<OpenPage>> open(pages.size());
  bool all_new = true;
  bool all_old = true;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string now;
    try {
      open[i].emplace(OpenPage::open_for_edit(pages[i].path, io, notice));
      now = open[i]->read(io);
    } catch (const FileError& failure) {
      if (failure.error_number() != ENOENT) {
        throw;
      }
      put_aside("'" + pages[i].path + "' is gone since the load that wrote it was interrupted");
      return;
    }
    const bool is_old = now == pages[i].old;
    const bool is_new = now == pages[i].replacement;
    if (!is_old && !is_new) {
      put_aside("'" + pages[i].path + "' changed after the load that wrote it was interrupted");
      return;
    }
    all_new = all_new && is_new;
    all_old = all_old && is_old;
  }
  if (all_new) {
    remove_journal("left behind by a load that finished");
    return;
  }
  if (!all_old) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (open[i]->read(io) == pages[i].old) {
        continue;
      }
      replace_file(
          *open[i], [&] { return pages[i].old; }, io, notice);
      tell("Put back the old text of '" + pages[i].path +
           "': the load that wrote it was interrupted before it wrote every page, and a load "
           "adds the plan to every page or to none");
    }
  }
  remove_journal("left behind by a load that did not finish");
}

std::optional<LoadJournal> LoadJournal::begin(const std::vector<Page>& pages, FileIo& io,
                                              const Notice& notice) {
  const auto without = [&](const std::string& why) -> std::optional<LoadJournal> {
    if (notice) {
      notice("Writing " + listed(pages) + " without a journal of the load: " + why +
             "; a process killed between their writes may leave some written and some not");
    }
    return std::nullopt;
  };
  if (pages.empty()) {
    return std::nullopt;
  }
  int error = 0;
  auto target = WriteTarget::resolve(pages.front().path, &error);
  if (!target) {
    return without(std::string("its folder cannot be reached (") + std::strerror(error) + ")");
  }
  const std::string shown = target->shown_path(kName);
  FileHandle file = open_file(io, &target->folder(), kName, OpenMode::create_new, error);
  if (!file) {
    return without("its folder takes no new file ('" + shown + "': " + std::strerror(error) + ")");
  }
  int unclaimed = 0;
  if (!claim_new_file(target->folder(), kName, file, &unclaimed)) {
    return without("another load took '" + shown + "'");
  }
  const auto failed = [&](int failure) {
    file.reset();
    remove_in(target->folder(), kName);
    return without("'" + shown + "' could not be written (" + std::strerror(failure) + ")");
  };
  if (const int failure = write_all(io, file, serialized(pages))) {
    return failed(failure);
  }
  if (const int failure = sync(io, file)) {
    return failed(failure);
  }
  if (const int failure = sync_folder(io, target->folder())) {
    return failed(failure);
  }
  return LoadJournal(std::move(*target), std::move(file));
}

void LoadJournal::finish(const Notice& notice) {
  int failure = 0;
  const bool removed = remove_if_same(target_.folder(), kName, file_, &failure);
  file_.reset();
  if (removed) {
    sync_folder(system_file_io(), target_.folder());
  } else if (notice) {
    notice("Could not remove '" + target_.shown_path(kName) + "' after the load: " +
           (failure != 0 ? std::strerror(failure) : "another file took its name"));
  }
}

}  // namespace quintara::installer
