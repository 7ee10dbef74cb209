// The file a download is written to: NAME.part beside the chosen NAME, every
// write checked, flushed to the disk and renamed to NAME only when the whole
// body is there; removed on any failure.
//
// Owns: choosing, creating, writing, committing and removing the .part file.
// Does not own: what is written or when the body is whole (the engine decides,
// platform/browser/engine.h), nor the file-system calls themselves
// (file_system.h, one implementation per platform).
//
// The rules:
//   - The .part file is always a new file, created exclusively. When
//     NAME.part exists already (the user's own file, another program's
//     download, a leftover), NAME.1.part, NAME.2.part, ... are tried in turn,
//     up to kMaxPartNames names; a name that exists is never opened,
//     truncated, renamed or removed.
//   - An existing NAME is replaced only when the caller says the user agreed
//     (mayReplace); otherwise Create fails with kExists, and so does Commit
//     should NAME have appeared meanwhile (the rename never replaces it).
//   - A second download to the same NAME while this process writes it fails
//     with kInUse.
//   - Nothing but the .part file it made and, on success, NAME is ever
//     touched; the .part file is removed only while its name still names the
//     file this object made.
//
// Example:
//   FileError error;
//   PartFile file = PartFile::Create("/home/u/Downloads/a.mp3", false, &error);
//   if (!file.IsOpen()) return error;          // kExists, kInUse, ...
//   if (file.Write(data, n) != FileError::kNone) return ...;  // .part removed
//   return file.Commit();                      // a.mp3 is there, or nothing
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/browser/file_system.h"

namespace qelvaro::browser {

// How many .part names are tried for one target.
inline constexpr int kMaxPartNames = 100;

// The .part file's path for a target: target + ".part" for number 0, else
// target + "." + number + ".part"; the name is cut so that it stays within the
// file-name limit of 255 bytes.
std::string PartPathFor(const std::string& target, int number = 0);

class PartFile {
 public:
  PartFile() = default;
  // Creates a new .part file for target. Not open on failure, with *error
  // saying why (kCannotWrite also when every .part name is taken); nothing is
  // left behind then.
  static PartFile Create(const std::string& target, bool mayReplace, FileError* error);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();  // Discard()

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& target() const { return target_; }
  const std::string& partPath() const { return part_; }
  std::uint64_t size() const { return written_; }

  // Appends n bytes. On failure the .part file is removed and the object is
  // closed.
  FileError Write(const char* data, std::size_t n);
  // Flushes the file to the disk and renames it to the target. Closed
  // afterwards, successful or not; on failure nothing is left.
  FileError Commit();
  // Removes the .part file and closes. Does nothing when closed.
  void Discard();

 private:
  void Close();

  file_system::NewFile file_;
  std::string target_;
  std::string part_;
  bool mayReplace_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t flushedTo_ = 0;  // written back to the disk up to here
};

// For tests: a full disk played (file_system.h).
using file_system::SetWriteFilterForTesting;

}  // namespace qelvaro::browser
