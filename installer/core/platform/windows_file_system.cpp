// The file layer on Windows: HANDLEs from CreateFileW, paths in UTF-16 at every call,
// LockFileEx for the locks that tell a live edit from a dead one, a rename of the very
// handle that was written for the replacement, which first gets the page's ACL,
// attributes, creation time and alternate data streams.
//
// The core's paths are UTF-8 (as Python's file-system encoding gives them on Windows,
// lone surrogates included); they become UTF-16 here and nowhere else. Every handle is
// opened to be shared for reading, writing and removal, as Python's own files are, so
// that a page held open for an edit can still be replaced or removed by others, and the
// edit notices. Errors become the C library's errno values, as its _open() maps them, so
// that a failure reads as Python's open() reports it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "file_system.hpp"

namespace quintara::installer {

namespace {

HANDLE handle_of(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.native());
}

FileHandle owned(HANDLE handle) {
  return FileHandle(reinterpret_cast<FileHandle::Native>(handle));
}

// The C library's errno for a Windows error, as its _open(), _read() and _write() map it.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    default:
      return EINVAL;
  }
}

int last_error() {
  return errno_of(GetLastError());
}

// UTF-8 to UTF-16; a lone surrogate, which Python's file-system encoding on Windows
// writes as its three-byte form, comes back as itself. Bytes that are not UTF-8 become
// U+FFFD, which no file name on the disk holds, so the call fails as for a missing file.
std::wstring wide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      length = 1;
      code = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid || code > 0x10FFFF) {
      out += L'\xFFFD';
      ++at;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
    at += length;
  }
  return out;
}

// UTF-16 to UTF-8, lone surrogates in their three-byte form, as Python's file-system
// encoding on Windows decodes them.
std::string narrow(const wchar_t* text, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t at = 0; at < size; ++at) {
    char32_t code = static_cast<char32_t>(text[at]);
    if (code >= 0xD800 && code < 0xDC00 && at + 1 < size && text[at + 1] >= 0xDC00 &&
        text[at + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[at + 1]) - 0xDC00);
      ++at;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The wide path of `name` in `folder`, or of `path` itself without a folder.
std::wstring path_in(const Folder* folder, const std::string& name) {
  if (folder == nullptr || folder->path.empty()) {
    return wide(name);
  }
  std::wstring path = wide(folder->path);
  if (name == ".") {
    return path;  // a "\\?\" path takes no "." of its own
  }
  if (!is_separator(path.back())) {
    path += L'\\';
  }
  return path + wide(name);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileRenameInfoEx and its flags, which older SDK headers lack.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// The attributes that a replacement takes over from the page; the others belong to how
// the file is stored (compression, sparseness) or would have refused the edit.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                     FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

std::int64_t ticks(const LARGE_INTEGER& time) {
  return static_cast<std::int64_t>(time.QuadPart);
}

// The handle of `name` in `folder`, for its attributes only and not through a link.
FileHandle open_for_status(const Folder* folder, const std::string& name) {
  return owned(CreateFileW(path_in(folder, name).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                           kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The owner of an open file's security descriptor, as its own copy of the SID.
std::vector<unsigned char> owner_of(const FileHandle& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle_of(file), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS ||
      owner == nullptr || !IsValidSid(owner)) {
    LocalFree(descriptor);
    return {};
  }
  const auto* const start = static_cast<const unsigned char*>(owner);
  std::vector<unsigned char> sid(start, start + GetLengthSid(owner));
  LocalFree(descriptor);
  return sid;
}

// The security of a new file of the process alone, as mode 0600 makes one on POSIX: a
// DACL that grants the process's user everything and nobody else anything, shielded from
// what the folder passes on. A kept copy holds the page's old text, which may be the
// page's readers' alone; a temporary file gets the page's own DACL before its text.
class PrivateFile {
 public:
  PrivateFile() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool known =
        size != 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!known) {
      return;
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    const auto acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  // Nothing where the process's user cannot be known: the file takes the folder's.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// The SIDs that own what the process creates: its user's, and the token's default owner
// (the Administrators group for an elevated process).
std::vector<std::vector<unsigned char>> process_owners() {
  std::vector<std::vector<unsigned char>> owners;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return owners;
  }
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) {
      continue;
    }
    const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    const auto* const start = static_cast<const unsigned char*>(sid);
    owners.emplace_back(start, start + GetLengthSid(sid));
  }
  CloseHandle(token);
  return owners;
}

// The final path of an open file, "\\?\C:\..." or "\\?\UNC\...".
std::optional<std::wstring> final_path(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0) {
      return std::nullopt;
    }
    if (length < buffer.size()) {
      return std::wstring(buffer.data(), length);
    }
    buffer.resize(length + 1);
  }
}

// The absolute form of a path, "\\?\" before it, as final_path answers.
std::optional<std::wstring> full_path(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) {
      return std::nullopt;
    }
    if (length < buffer.size()) {
      std::wstring full(buffer.data(), length);
      if (full.rfind(L"\\\\?\\", 0) == 0) {
        return full;
      }
      if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
      }
      return L"\\\\?\\" + full;
    }
    buffer.resize(length + 1);
  }
}

// How a message shows a final path: without its "\\?\" prefix.
std::wstring shown(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\\\" + path.substr(8);
  }
  if (path.rfind(L"\\\\?\\", 0) == 0) {
    return path.substr(4);
  }
  return path;
}

// A file's DACL as bytes, and whether it is protected from what its folder passes on.
struct Dacl {
  bool present = false;
  bool is_protected = false;
  std::vector<unsigned char> acl;
};

std::optional<Dacl> dacl_of(const FileHandle& file) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle_of(file), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  Dacl found;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    LocalFree(descriptor);
    return std::nullopt;
  }
  found.is_protected = (control & SE_DACL_PROTECTED) != 0;
  found.present = acl != nullptr;
  if (acl != nullptr) {
    const auto* const start = reinterpret_cast<const unsigned char*>(acl);
    found.acl.assign(start, start + acl->AclSize);
  }
  LocalFree(descriptor);
  return found;
}

// The names (":name:$DATA") of the file's alternate data streams; nothing when they
// cannot be listed. A file system without streams has none.
std::optional<std::vector<std::wstring>> streams_of(const std::wstring& path) {
  WIN32_FIND_STREAM_DATA stream{};
  const HANDLE search = FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER ||
        error == ERROR_NOT_SUPPORTED) {
      return std::vector<std::wstring>{};
    }
    return std::nullopt;
  }
  std::vector<std::wstring> names;
  do {
    const std::wstring name = stream.cStreamName;
    if (name != L"::$DATA") {
      names.push_back(name);
    }
  } while (FindNextStreamW(search, &stream));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_HANDLE_EOF) {
    return std::nullopt;
  }
  return names;
}

// Copies every alternate data stream of `original` to `copy`, which has none yet.
bool copy_streams(const FileHandle& original, const FileHandle& copy) {
  const auto from = final_path(handle_of(original));
  const auto to = final_path(handle_of(copy));
  if (!from || !to) {
    return false;
  }
  const auto names = streams_of(*from);
  if (!names) {
    return false;
  }
  for (const std::wstring& name : *names) {
    const FileHandle source = owned(CreateFileW((*from + name).c_str(), GENERIC_READ, kShareAll,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    const FileHandle target = owned(CreateFileW((*to + name).c_str(), GENERIC_WRITE, kShareAll,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!source || !target) {
      return false;
    }
    std::vector<char> chunk(1 << 16);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(handle_of(source), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                    nullptr)) {
        return false;
      }
      if (got == 0) {
        break;
      }
      DWORD put = 0;
      if (!WriteFile(handle_of(target), chunk.data(), got, &put, nullptr) || put != got) {
        return false;
      }
    }
  }
  const auto given = streams_of(*to);
  return given && *given == *names;
}

}  // namespace

void FileHandle::reset() {
  if (native_ != kInvalid) {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = kInvalid;
  }
}

int FileIo::open(const Folder* folder, const std::string& path, OpenMode mode, FileHandle& file) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  SECURITY_ATTRIBUTES* security = nullptr;
  std::optional<PrivateFile> private_file;
  switch (mode) {
    case OpenMode::read:
      break;
    case OpenMode::write:
      access = GENERIC_WRITE | READ_CONTROL;
      break;
    case OpenMode::write_target:
      access = GENERIC_WRITE | READ_CONTROL;
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::create_new:
      // WRITE_DAC for the page's ACL. DELETE, which the rename needs, is asked for only
      // then: a handle that holds it keeps out every program that does not share it.
      access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | READ_CONTROL;
      disposition = CREATE_NEW;
      security = private_file.emplace().attributes();
      break;
    case OpenMode::read_leftover:
    case OpenMode::read_no_follow:
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::folder:
      // A folder is flushed through a handle with write access.
      access = GENERIC_READ | GENERIC_WRITE;
      flags = FILE_FLAG_BACKUP_SEMANTICS;
      break;
  }
  const std::wstring name = path_in(folder, path);
  if (mode == OpenMode::write) {
    // Python's open(path, 'w') asks for a file of plain attributes and is refused one that
    // is hidden or a system file; so is the edit, before anything is written.
    const DWORD present = GetFileAttributesW(name.c_str());
    if (present != INVALID_FILE_ATTRIBUTES &&
        (present & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 &&
        (present & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return EACCES;
    }
  }
  const HANDLE handle =
      CreateFileW(name.c_str(), access, kShareAll, security, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return last_error();
  }
  file = owned(handle);
  return 0;
}

int FileIo::read(const FileHandle& file, void* data, std::size_t size, std::size_t& count) {
  DWORD done = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  count = 0;
  if (!ReadFile(handle_of(file), data, asked, &done, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe went away: the end of the stream, as _read() takes it.
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : errno_of(error);
  }
  count = done;
  return 0;
}

int FileIo::write(const FileHandle& file, const void* data, std::size_t size, std::size_t& count) {
  DWORD done = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  count = 0;
  if (!WriteFile(handle_of(file), data, asked, &done, nullptr)) {
    return last_error();
  }
  if (done == 0 && asked != 0) {
    return ENOSPC;
  }
  count = done;
  return 0;
}

int FileIo::write_at(const FileHandle& file, const void* data, std::size_t size,
                     std::uint64_t offset, std::size_t& count) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  count = 0;
  if (!WriteFile(handle_of(file), data, asked, &done, &position)) {
    return last_error();
  }
  if (done == 0 && asked != 0) {
    return ENOSPC;
  }
  count = done;
  return 0;
}

int FileIo::sync(const FileHandle& file) {
  return FlushFileBuffers(handle_of(file)) ? 0 : last_error();
}

int FileIo::truncate(const FileHandle& file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : last_error();
}

int FileIo::reserve(const FileHandle& file, std::uint64_t size) {
  // An allocation below the file's length would cut the file: only ever grow it.
  FILE_STANDARD_INFO now{};
  if (!GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &now, sizeof now)) {
    return last_error();
  }
  if (static_cast<std::uint64_t>(now.AllocationSize.QuadPart) >= size) {
    return 0;
  }
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle_of(file), FileAllocationInfo, &allocation,
                                 sizeof allocation)) {
    return 0;
  }
  const DWORD error = GetLastError();
  // A file system that reserves no space ahead (and Wine, which lacks the call) gets no
  // reservation.
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
      error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_PARAMETER) {
    return EOPNOTSUPP;
  }
  return errno_of(error);
}

int FileIo::replace(const FileHandle& file, const Folder& folder, const std::string& /*from*/,
                    const std::string& to) {
  const std::wstring target = path_in(&folder, to);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  // POSIX semantics (Windows 10 1709 on) replace a page that other programs hold open
  // with FILE_SHARE_DELETE; the plain rename, where those are missing, does not.
  const FileHandle renamer = owned(ReOpenFile(handle_of(file), DELETE | SYNCHRONIZE, kShareAll, 0));
  if (!renamer) {
    return last_error();
  }
  *reinterpret_cast<DWORD*>(rename) = kRenameReplaceIfExists | kRenamePosixSemantics;
  if (SetFileInformationByHandle(handle_of(renamer), kFileRenameInfoEx, rename,
                                 static_cast<DWORD>(buffer.size()))) {
    return 0;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION) {
    return errno_of(error);
  }
  *reinterpret_cast<DWORD*>(rename) = 0;
  rename->ReplaceIfExists = TRUE;
  return SetFileInformationByHandle(handle_of(renamer), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))
             ? 0
             : last_error();
}

bool replaces_open_files() {
  return false;
}

int status_of(const FileHandle& file, FileStatus& status) {
  const HANDLE handle = handle_of(file);
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &information) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    // A pipe or a console has no file information.
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
      status = FileStatus{};
      status.kind = type == FILE_TYPE_PIPE   ? FileKind::fifo
                    : type == FILE_TYPE_CHAR ? FileKind::character_device
                                             : FileKind::other;
      status.identity.file = static_cast<std::uint64_t>(file.native());
      status.links = 1;
      return 0;
    }
    return last_error();
  }
  status.identity.volume = information.dwVolumeSerialNumber;
  status.identity.file =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  status.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  status.links = information.nNumberOfLinks;
  status.modified = ticks(basic.LastWriteTime);
  status.changed = ticks(basic.ChangeTime);
  const std::vector<unsigned char> owner = owner_of(file);
  status.owner.assign(owner.begin(), owner.end());
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.kind = FileKind::link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileKind::folder;
  } else {
    status.kind = GetFileType(handle) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
  }
  return 0;
}

int status_in(const Folder& folder, const std::string& name, FileStatus& status) {
  const FileHandle file = open_for_status(&folder, name);
  if (!file) {
    return last_error();
  }
  return status_of(file, status);
}

int rewind(const FileHandle& file) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) ? 0 : last_error();
}

int sync_folder(FileIo& io, const Folder& folder) {
  // Flushing a folder needs a handle with write access, which a user may be refused on a
  // folder whose files he may still create; NTFS journals its names, so a refusal leaves
  // them as durable as the file system makes them.
  int error = 0;
  const FileHandle opened = open_file(io, &folder, ".", OpenMode::folder, error);
  if (!opened) {
    return error == EACCES ? 0 : error;
  }
  error = sync(io, opened);
  return error == EACCES || error == EINVAL ? 0 : error;
}

int remove_in(const Folder& folder, const std::string& name) {
  return DeleteFileW(path_in(&folder, name).c_str()) ? 0 : last_error();
}

std::optional<std::vector<std::string>> names_in(const Folder& folder) {
  std::wstring pattern = path_in(&folder, "*");
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(std::vector<std::string>{})
                                                  : std::nullopt;
  }
  std::vector<std::string> names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(narrow(name.data(), name.size()));
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

LockOutcome try_lock(const FileHandle& file) {
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                 MAXDWORD, &whole)) {
    return LockOutcome::taken;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockOutcome::held_by_another
                                                                    : LockOutcome::unsupported;
}

std::uint64_t process_number() {
  return GetCurrentProcessId();
}

bool owned_by_process(const FileStatus& status) {
  if (status.owner.empty()) {
    return false;
  }
  for (const auto& sid : process_owners()) {
    if (std::string(sid.begin(), sid.end()) == status.owner) {
      return true;
    }
  }
  return false;
}

bool carry_metadata(const FileHandle& original, const FileHandle& copy) {
  // The owner cannot be given away without privilege: a page of another owner is written
  // in place.
  const std::vector<unsigned char> page_owner = owner_of(original);
  if (page_owner.empty() || page_owner != owner_of(copy)) {
    return false;
  }
  const auto wanted = dacl_of(original);
  if (!wanted) {
    return false;
  }
  PACL dacl = wanted->present
                  ? reinterpret_cast<PACL>(const_cast<unsigned char*>(wanted->acl.data()))
                  : nullptr;
  const SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | (wanted->is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (SetSecurityInfo(handle_of(copy), SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const auto given = dacl_of(copy);
  if (!given || given->acl != wanted->acl || given->present != wanted->present) {
    return false;
  }
  FILE_BASIC_INFO page{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_of(original), FileBasicInfo, &page, sizeof page) ||
      !GetFileInformationByHandleEx(handle_of(copy), FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  basic.CreationTime = page.CreationTime;
  basic.FileAttributes =
      (basic.FileAttributes & ~kCarriedAttributes) | (page.FileAttributes & kCarriedAttributes);
  if (basic.FileAttributes == 0) {
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  if (!SetFileInformationByHandle(handle_of(copy), FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  return copy_streams(original, copy);
}

std::optional<ResolvedTarget> resolve_target(const std::string& path, int& error) {
  const auto failed = [&](int number) {
    error = number;
    return std::nullopt;
  };
  const std::wstring wide_path = wide(path);
  // Through every link and junction on the way, to the file a write lands in.
  const FileHandle file =
      owned(CreateFileW(wide_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    return failed(last_error());
  }
  auto final = final_path(handle_of(file));
  const DWORD attributes = GetFileAttributesW(wide_path.c_str());
  const bool is_link =
      attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!final && !is_link) {
    // Wine's GetFinalPathNameByHandleW stops at MAX_PATH; a path that is no link itself
    // ends in the same folder, whatever links lead to that folder.
    final = full_path(wide_path);
  }
  if (!final) {
    return failed(last_error());
  }
  const auto separator = final->find_last_of(L'\\');
  if (separator == std::wstring::npos || separator + 1 == final->size()) {
    return failed(ENOENT);
  }
  std::wstring folder_path = final->substr(0, separator);
  if (folder_path.size() == 6 && folder_path.back() == L':') {
    folder_path += L'\\';  // "\\?\C:" is the drive's current folder; its root is "\\?\C:\"
  }
  const std::wstring name = final->substr(separator + 1);
  FileHandle folder =
      owned(CreateFileW(folder_path.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    return failed(last_error());
  }
  // Messages show the caller's own folder, unless the path itself is a link, whose
  // target lies elsewhere.
  std::string shown_folder;
  std::size_t caller_separator = wide_path.find_last_of(L"\\/");
  if (!is_link) {
    if (caller_separator != std::wstring::npos) {
      if (caller_separator == 0 || (caller_separator == 2 && wide_path[1] == L':')) {
        ++caller_separator;  // the root keeps its separator
      }
      shown_folder = narrow(wide_path.data(), caller_separator);
    } else if (wide_path.size() >= 2 && wide_path[1] == L':') {
      shown_folder = narrow(wide_path.data(), 2);
    }
  } else {
    const std::wstring shown_final = shown(folder_path);
    shown_folder = narrow(shown_final.data(), shown_final.size());
  }
  return ResolvedTarget{Folder{std::move(folder), narrow(folder_path.data(), folder_path.size())},
                        narrow(name.data(), name.size()), std::move(shown_folder)};
}

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  const char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

std::string_view native_line_end() {
  return "\r\n";
}

}  // namespace quintara::installer
