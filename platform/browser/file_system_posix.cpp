// The .part file's file-system calls over POSIX and Linux: open with
// O_CREAT | O_EXCL, renameat2 with RENAME_NOREPLACE (a hard link where the
// file system lacks it), fsync, sync_file_range.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/browser/file_system.h"

namespace qelvaro::browser {
namespace {

// A test hook read before each write; nullptr sends the bytes straight to write().
std::atomic<file_system::WriteFilter> g_filter{nullptr};

// Caps n at the filter's answer. With n 4096 and an answer of 100, only 100 bytes go out, and
// Write loops for the rest. An answer of 0 fails with errno ENOSPC, which Write reports as
// kDiskFull.
ssize_t WriteSome(int fd, const void* data, std::size_t n) {
  if (file_system::WriteFilter filter = g_filter.load(std::memory_order_relaxed)) {
    n = std::min(n, filter(n));
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
  }
  return ::write(fd, data, n);
}

FileError ErrorOf(int error) {
  // A used-up quota counts as a full disk; every other errno is kCannotWrite.
  return error == ENOSPC || error == EDQUOT ? FileError::kDiskFull : FileError::kCannotWrite;
}

std::string FolderOf(const std::string& path) {
  // The folder to fsync after a rename: "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Device plus inode identify a file whatever name reaches it.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace file_system {

WriteFilter SetWriteFilterForTesting(WriteFilter filter) { return g_filter.exchange(filter); }

NewFile NewFile::Create(const std::string& path, bool* taken, FileError* error) {
  NewFile file;
  *taken = false;
  *error = FileError::kCannotWrite;
  // O_EXCL: fails on any existing entry, a dangling link included, and never
  // follows a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *taken = errno == EEXIST;
    if (!*taken) *error = ErrorOf(errno);
    return file;
  }
  file.handle_ = fd;
  *error = FileError::kNone;
  return file;
}

FileError NewFile::Write(const char* data, std::size_t n) {
  if (!IsOpen()) return FileError::kCannotWrite;
  const int fd = static_cast<int>(handle_);
  while (n > 0) {
    const ssize_t w = WriteSome(fd, data, n);
    // Interrupted before writing anything, so the same bytes are tried again.
    if (w < 0 && errno == EINTR) continue;
    // A write that took no bytes would loop forever, so it counts as a failure.
    if (w <= 0) return w < 0 ? ErrorOf(errno) : FileError::kCannotWrite;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return FileError::kNone;
}

void NewFile::StartWriteBack(std::uint64_t from, std::uint64_t to) {
  // The result of sync_file_range is dropped; failures show up in Flush's fsync.
  if (!IsOpen() || to <= from) return;
  ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(from),
                    static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
}

FileError NewFile::Flush() {
  if (!IsOpen()) return FileError::kCannotWrite;
  return ::fsync(static_cast<int>(handle_)) == 0 ? FileError::kNone : ErrorOf(errno);
}

bool NewFile::IsNamedBy(const std::string& path) const {
  struct stat held {};
  struct stat named {};
  // lstat does not follow a link, so a link put at path that points to this file does not match.
  return IsOpen() && ::fstat(static_cast<int>(handle_), &held) == 0 &&
         ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

void NewFile::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
  // Reset even when already closed, so a later Close or the destructor does nothing.
  handle_ = kNone;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FileError Rename(const std::string& from, const std::string& to, bool replace) {
  // With replace, rename() swaps to over any existing entry in one step.
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? FileError::kNone : ErrorOf(errno);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return FileError::kNone;
  }
  if (errno == EEXIST) return FileError::kExists;
  // EINVAL or ENOSYS means the flag or the call is unsupported, which leads to the link fallback.
  if (errno != EINVAL && errno != ENOSYS) return ErrorOf(errno);
  // A file system without the flag: a hard link is never made over an
  // existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? FileError::kExists : ErrorOf(errno);
  }
  ::unlink(from.c_str());
  return FileError::kNone;
}

void RemoveIfNamedBy(const std::string& path, const NewFile& file) {
  if (file.IsNamedBy(path)) ::unlink(path.c_str());
}

std::size_t NameStart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Only '/' separates folders here: "dir/" gives 4, which is path.size().
  return slash == std::string::npos ? 0 : slash + 1;
}

void SyncFolderOf(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped without an error.
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

}  // namespace file_system
}  // namespace qelvaro::browser
