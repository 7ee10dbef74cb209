// The .part file's file-system calls over Win32: CreateFileW with CREATE_NEW,
// WriteFile, FlushFileBuffers, MoveFileExW (with MOVEFILE_REPLACE_EXISTING
// only when the user agreed), the file's identity from
// GetFileInformationByHandle, and removal through the handle the program
// holds. Paths are UTF-8, made UTF-16 with the code-page layer.
#include "platform/codepage/codepage.h"  // before <windows.h> (its CP_ macros)

namespace {
constexpr auto kUtf8 = qelvaro::platform::CP_UTF8;  // before <windows.h> makes CP_UTF8 a macro
}  // namespace

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "platform/browser/file_system.h"

namespace qelvaro::browser {
namespace {

std::atomic<file_system::WriteFilter> g_filter{nullptr};

// The UTF-16 form of a UTF-8 path, ended by a zero; empty when it has none.
std::wstring Wide(const std::string& path) {
  if (path.empty() || path.size() > 0x7FFF) return {};
  const int size = static_cast<int>(path.size());
  std::u16string wide(path.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  const int n = platform::MultiByteToWideChar(kUtf8, 0, path.data(), size, wide.data(),
                                              static_cast<int>(wide.size()));
  if (n <= 0) return {};
  // A zero byte in the middle would end the name early: no such name.
  if (wide.find(u'\0') < static_cast<std::size_t>(n)) return {};
  return std::wstring(wide.begin(), wide.begin() + n);
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

FileError ErrorOf(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
             ? FileError::kDiskFull
             : FileError::kCannotWrite;
}

// The volume and file index of an open handle.
struct Identity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const Identity&) const = default;
};

bool IdentityOf(HANDLE handle, Identity* identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// The entry the name names itself, never where a link leads, for reading its
// identity only; closed when it goes.
class Entry {
 public:
  explicit Entry(const std::wstring& path)
      : handle_(path.empty() ? INVALID_HANDLE_VALUE
                             : ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT |
                                                 FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr)) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  const HANDLE handle_;
};

}  // namespace

namespace file_system {

WriteFilter SetWriteFilterForTesting(WriteFilter filter) { return g_filter.exchange(filter); }

NewFile NewFile::Create(const std::string& path, bool* taken, FileError* error) {
  NewFile file;
  *taken = false;
  *error = FileError::kCannotWrite;
  const std::wstring wide = Wide(path);
  if (wide.empty()) return file;
  // CREATE_NEW fails on any entry of that name, a link or a folder included,
  // and FILE_FLAG_OPEN_REPARSE_POINT keeps a reparse point from being
  // followed. DELETE: the file can be removed through this handle alone.
  // FILE_SHARE_DELETE: it can be renamed while it is open.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD why = ::GetLastError();
    // Some entries refuse with another error (a file waiting to be deleted,
    // say): whatever has the name is somebody else's.
    *taken = why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS || Exists(path);
    if (!*taken) *error = ErrorOf(why);
    return file;
  }
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  *error = FileError::kNone;
  return file;
}

FileError NewFile::Write(const char* data, std::size_t n) {
  if (!IsOpen()) return FileError::kCannotWrite;
  while (n > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (WriteFilter filter = g_filter.load(std::memory_order_relaxed)) {
      chunk = static_cast<DWORD>(std::min<std::size_t>(chunk, filter(chunk)));
      if (chunk == 0) return FileError::kDiskFull;
    }
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), data, chunk, &written, nullptr)) {
      return ErrorOf(::GetLastError());
    }
    if (written == 0) return FileError::kCannotWrite;
    data += written;
    n -= written;
  }
  return FileError::kNone;
}

// The system writes back on its own; FlushFileBuffers at the end waits for
// the rest.
void NewFile::StartWriteBack(std::uint64_t, std::uint64_t) {}

FileError NewFile::Flush() {
  if (!IsOpen()) return FileError::kCannotWrite;
  return ::FlushFileBuffers(AsHandle(handle_)) ? FileError::kNone : ErrorOf(::GetLastError());
}

bool NewFile::IsNamedBy(const std::string& path) const {
  if (!IsOpen()) return false;
  const Entry named(Wide(path));
  Identity held, found;
  return named.get() != INVALID_HANDLE_VALUE && IdentityOf(AsHandle(handle_), &held) &&
         IdentityOf(named.get(), &found) && held == found;
}

void NewFile::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = kNone;
}

bool Exists(const std::string& path) {
  const std::wstring wide = Wide(path);
  return !wide.empty() && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileError Rename(const std::string& from, const std::string& to, bool replace) {
  const std::wstring source = Wide(from);
  const std::wstring target = Wide(to);
  if (source.empty() || target.empty()) return FileError::kCannotWrite;
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target,
  // one that appeared a moment ago included.
  if (::MoveFileExW(source.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return FileError::kNone;
  }
  const DWORD why = ::GetLastError();
  if (!replace && (why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS)) {
    return FileError::kExists;
  }
  return ErrorOf(why);
}

void RemoveIfNamedBy(const std::string& path, const NewFile& file) {
  if (!file.IsNamedBy(path)) return;
  // Deleted through the handle the program holds: the file that goes is this
  // one, even should another be put in its place meanwhile. It leaves when
  // the handle is closed.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  ::SetFileInformationByHandle(AsHandle(file.handle_), FileDispositionInfo, &remove,
                               sizeof remove);
}

// Nothing to do: NTFS records a rename in its own journal, and Windows has no
// call that flushes a folder.
void SyncFolderOf(const std::string&) {}

std::size_t NameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace file_system
}  // namespace qelvaro::browser
