// The few file-system calls the .part file stands on, behind one interface so
// that each platform has its own implementation beside this header
// (file_system_posix.cpp over POSIX and Linux calls; file_system_win32.cpp
// over CreateFileW with CREATE_NEW, WriteFile, FlushFileBuffers and
// MoveFileExW). Private to platform/browser.
//
// Paths are the platform's: the file system's bytes here, UTF-8 on Windows
// (made UTF-16 for the calls), with "/" (and on Windows also "\") between
// folders.
//
// Owns: creating a file that did not exist, writing, flushing, renaming with
// or without replacing, removing a file only while its name still names the
// file the program holds. Does not own: which names are tried or when a file
// is committed (part_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace qelvaro::browser {

enum class FileError {
  kNone,
  kDiskFull,     // no space left (or the quota is used up)
  kExists,       // NAME exists and may not be replaced
  kInUse,        // another download of this process writes NAME now
  kCannotWrite,  // any other failure to create, write or rename
};

namespace file_system {

class NewFile;
void RemoveIfNamedBy(const std::string& path, const NewFile& file);

// A file this program created, open for writing. Movable, never copyable;
// closed when it goes (the file itself stays).
class NewFile {
 public:
  NewFile() = default;
  // Creates path as a new, empty file. Never opens, truncates or follows an
  // existing entry of that name (a file, a link, a folder, ...): then *taken
  // is true and nothing is touched. Otherwise *taken is false and, on
  // failure, *error says why.
  static NewFile Create(const std::string& path, bool* taken, FileError* error);

  NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  NewFile& operator=(NewFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Close(); }

  bool IsOpen() const { return handle_ != kNone; }
  // Writes all n bytes (retrying short writes); kNone or why not.
  FileError Write(const char* data, std::size_t n);
  // Starts handing the bytes [from, to) to the disk; does not wait.
  void StartWriteBack(std::uint64_t from, std::uint64_t to);
  // Waits until everything written is on the disk.
  FileError Flush();
  // True while path names this very file (not one put in its place).
  bool IsNamedBy(const std::string& path) const;
  void Close();

 private:
  friend void RemoveIfNamedBy(const std::string& path, const NewFile& file);
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the platform's descriptor or handle
};

// True when anything (a file, a link, a folder, ...) has this name.
bool Exists(const std::string& path);

// Renames from to to. Without replace, an existing to is never replaced, not
// even one that appears meanwhile: kExists then.
FileError Rename(const std::string& from, const std::string& to, bool replace);

// Removes path, but only while it names file.
void RemoveIfNamedBy(const std::string& path, const NewFile& file);

// Makes a rename within the folder of path durable, where the platform needs
// that.
void SyncFolderOf(const std::string& path);

// Where the file's own name starts in path: after the last folder separator
// ("/"; on Windows also "\" and a drive's ":"), else 0. path.size() when path
// names a folder ("dir/").
std::size_t NameStart(const std::string& path);

// For tests: how many of the n bytes the next write may take, so that a full
// disk can be played. n or more writes normally, fewer makes a short write, 0
// fails as a full disk. nullptr restores the normal writes. Returns the
// previous one.
using WriteFilter = std::size_t (*)(std::size_t n);
WriteFilter SetWriteFilterForTesting(WriteFilter filter);

}  // namespace file_system
}  // namespace qelvaro::browser
