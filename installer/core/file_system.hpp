// The file layer: everything the installer core asks of the operating system's files.
//
// The core edits pages through this header alone; one platform file answers it
// (platform/posix_file_system.cpp on POSIX systems, platform/windows_file_system.cpp on
// Windows), and nothing above it knows which one runs. A file is held as a FileHandle and
// known by a FileIdentity (device and inode, or volume serial and file index); its state
// is a FileStatus. Every call answers in one form: 0, or the error number (errno's values,
// ENOENT, EACCES, EEXIST, ...) that the C library of the platform gives for the failure,
// which is also what Python's open() reports for it.
//
// The calls that may block or that change a file go through FileIo, whose default
// methods are the platform's own calls: the Python binding overrides them to let the
// host's other threads run while one waits, and a test overrides them to make any of them
// fail. A call that a signal interrupts answers EINTR; the helpers retry it after
// FileIo::interrupted(), which lets the binding run the host's signal handlers and end the
// operation with what they raise (KeyboardInterrupt for Ctrl-C), as Python's own file
// calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintara::installer {

// An open file or folder of the platform (a descriptor, or a Windows HANDLE), closed on
// every way out.
class FileHandle {
 public:
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  FileHandle() = default;
  explicit FileHandle(Native native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  Native native() const { return native_; }
  explicit operator bool() const { return native_ != kInvalid; }
  Native release();
  void reset();

 private:
  Native native_ = kInvalid;
};

// Which file a name or a handle leads to: two handles of one file have the same identity,
// two files that exist at the same time never do.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

enum class FileKind { regular, folder, link, fifo, character_device, block_device, socket, other };

// A file's state, as far as an edit needs it. `modified` and `changed` move with every
// write; `changed` moves also with a new link, owner or attribute.
struct FileStatus {
  FileIdentity identity;
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  // Who owns the file, in the platform's own terms (a user id, a SID); empty where the
  // file system keeps no owner.
  std::string owner;
};

// A folder held open, so that the names in it are reached even when its path changes or
// grows longer than a path may be.
struct Folder {
  FileHandle handle;
  // The platform's path of the folder; empty for the current folder on POSIX, where the
  // handle alone reaches the names.
  std::string path;
};

// What a file is opened for.
enum class OpenMode {
  read,            // the page through its path, as Python's open(path) reads it
  write,           // the page through its path, for writing, without truncating it
  write_target,    // a name in a folder, for writing, never through a link
  create_new,      // a new file of the process alone; EEXIST when the name is taken
  read_leftover,   // a name in a folder, never through a link, without waiting on a FIFO
  read_no_follow,  // a name in a folder, never through a link
  folder,          // "." of a folder, to sync the names in it
};

// The calls that may block or change a file. `folder` is null for a path taken as it is
// (relative to the current folder). Reads and writes answer the count moved in `count`.
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual int open(const Folder* folder, const std::string& path, OpenMode mode, FileHandle& file);
  virtual int read(const FileHandle& file, void* data, std::size_t size, std::size_t& count);
  virtual int write(const FileHandle& file, const void* data, std::size_t size, std::size_t& count);
  virtual int write_at(const FileHandle& file, const void* data, std::size_t size,
                       std::uint64_t offset, std::size_t& count);
  virtual int sync(const FileHandle& file);
  virtual int truncate(const FileHandle& file, std::uint64_t size);
  // Reserves the space of the file's first `size` bytes without changing its length
  // (fallocate(2) with FALLOC_FL_KEEP_SIZE, FileAllocationInfo); 0, or the error number:
  // ENOSPC on a full disk, EOPNOTSUPP where the file system cannot.
  virtual int reserve(const FileHandle& file, std::uint64_t size);
  // Puts the file `from` in `folder`, open as `file`, in the place of the file `to` in the
  // same folder, in one step: a reader sees the one or the other.
  virtual int replace(const FileHandle& file, const Folder& folder, const std::string& from,
                      const std::string& to);
  // A call was interrupted by a signal and is about to be retried; may throw to end the
  // operation instead.
  virtual void interrupted() {}
};

// The platform's own calls.
FileIo& system_file_io();

// The calls below retry what a signal interrupted (after FileIo::interrupted) and finish
// partial transfers. Each answers 0, or the error number of the call that failed.

FileHandle open_file(FileIo& io, const Folder* folder, const std::string& path, OpenMode mode,
                     int& error);
int read_to_end(FileIo& io, const FileHandle& file, std::string& bytes);
int write_all(FileIo& io, const FileHandle& file, std::string_view data);
int write_all_at(FileIo& io, const FileHandle& file, std::string_view data, std::uint64_t offset);
int sync(FileIo& io, const FileHandle& file);
int truncate_to(FileIo& io, const FileHandle& file, std::uint64_t size);
// 0 also where the file system cannot reserve without lengthening the file.
int reserve(FileIo& io, const FileHandle& file, std::uint64_t size);
// Makes `data` the file's whole content, from its start, and syncs it.
int rewrite_whole(FileIo& io, const FileHandle& file, std::string_view data);
int replace_in(FileIo& io, const FileHandle& file, const Folder& folder, const std::string& from,
               const std::string& to);

// Whether a file can be replaced while this process holds it open. Where it cannot
// (Windows before POSIX rename semantics, and Wine), an edit lets go of the page before
// the replacement and opens it again if the replacement fails.
bool replaces_open_files();

// The calls below do not block on anything but the disk and are the platform's own.

int status_of(const FileHandle& file, FileStatus& status);
// The status of `name` in `folder` itself, not of what a link there leads to.
int status_in(const Folder& folder, const std::string& name, FileStatus& status);
// Moves the file's position back to its start, for a read of the whole.
int rewind(const FileHandle& file);
// Makes the names in `folder` durable; its open and its sync go through `io`.
int sync_folder(FileIo& io, const Folder& folder);
// Removes `name` from `folder`; 0 or the error number.
int remove_in(const Folder& folder, const std::string& name);
// The names in `folder`; nothing when it may not be listed.
std::optional<std::vector<std::string>> names_in(const Folder& folder);

enum class LockOutcome { taken, held_by_another, unsupported };
// Takes an exclusive lock on the whole file without waiting. A lock lasts as long as the
// handle, and a process that dies loses its locks.
LockOutcome try_lock(const FileHandle& file);

// The process's number, which no other process running at the same time has.
std::uint64_t process_number();

// Whether the file that `status` describes belongs to the user the process runs as.
bool owned_by_process(const FileStatus& status);

// Gives the file open as `copy` everything that the file open as `original` has and a
// new file may lack: owner, group, permission bits and extended attributes (the POSIX
// ACL among them) on POSIX; the ACL, attributes, creation time and alternate data
// streams (the mark of the web among them) on Windows, where the owner must already be
// the same. False when any of it cannot be given or does not read back the same.
bool carry_metadata(const FileHandle& original, const FileHandle& copy);

// The file that a write through `path` lands in: its folder, held open, and its name in
// it, after every link on the way; `shown_folder` is how messages show the folder (empty
// for the current one). Nothing when the path cannot be followed (a loop, an unreadable
// link, a folder that cannot be opened), with the error number in `error`.
struct ResolvedTarget {
  Folder folder;
  std::string name;
  std::string shown_folder;
};
std::optional<ResolvedTarget> resolve_target(const std::string& path, int& error);

// `name` in the folder shown as `folder`, with the platform's separator.
std::string joined_path(const std::string& folder, const std::string& name);

// The line end that text files of the platform use ("\r\n" on Windows, "\n" elsewhere).
std::string_view native_line_end();

// Appends `text` to `out` with each line feed written as the native line end.
void append_with_native_line_ends(std::string_view text, std::string& out);

}  // namespace quintara::installer
