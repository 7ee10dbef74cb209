/*
 * Creates a download's .part file while holding a per-process claim on its target and writes it,
 * starting write-back at regular steps. On Commit it flushes the file and renames it onto the
 * target, and on any failure it removes it. Claim and Unclaim guard a process-wide set of targets
 * under a mutex. A claim taken by Create lasts until Close, which Commit, Discard and the
 * destructor reach. The commit check and the removal both pass the open file along with the path,
 * so they act only on the file this object created.
 */
#include "platform/browser/part_file.h"

#include <mutex>
#include <set>
#include <utility>

namespace qelvaro::browser {
namespace {

// Byte limit on the last path component, which PartPathFor keeps to.
constexpr std::size_t kNameMax = 255;
// The file is handed to the disk in steps of this size while it is written,
// so that the final flush has little left to do.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;

// The targets this process writes now.
struct Writing {
  std::mutex mutex;
  std::set<std::string> targets;
};

Writing& WritingNow() {
  static Writing* const writing = new Writing;  // never freed: usable until exit
  return *writing;
}

bool Claim(const std::string& target) {
  Writing& w = WritingNow();
  std::lock_guard lock(w.mutex);
  // insert's second member is false when the target is already in the set, which Create reports as
  // kInUse.
  return w.targets.insert(target).second;
}

void Unclaim(const std::string& target) {
  Writing& w = WritingNow();
  std::lock_guard lock(w.mutex);
  w.targets.erase(target);
}

}  // namespace

std::string PartPathFor(const std::string& target, int number) {
  const std::string suffix = number == 0 ? ".part" : "." + std::to_string(number) + ".part";
  const std::size_t nameStart = file_system::NameStart(target);
  std::string path = target;
  // Example: for "/d/" plus 255 'n', nameStart is 3 and 255 + 5 > 255, so the path is resized to 3
  // + 250 bytes before ".part" is added. With number 99 the 8-byte suffix leaves 247 'n'.
  if (target.size() - nameStart + suffix.size() > kNameMax) {
    path.resize(nameStart + kNameMax - suffix.size());
  }
  return path + suffix;
}

PartFile PartFile::Create(const std::string& target, bool mayReplace, FileError* error) {
  PartFile file;
  *error = FileError::kCannotWrite;
  // A target whose name part is empty, such as one ending in a separator, fails with the
  // kCannotWrite set above.
  if (file_system::NameStart(target) == target.size()) return file;  // no name
  if (!mayReplace && file_system::Exists(target)) {
    *error = FileError::kExists;
    return file;
  }
  // The claim comes before any .part name is tried, so two Creates in this process for one target
  // never compete for the same names.
  if (!Claim(target)) {
    *error = FileError::kInUse;
    return file;
  }
  for (int number = 0; number < kMaxPartNames; ++number) {
    const std::string part = PartPathFor(target, number);
    bool taken = false;
    file_system::NewFile made = file_system::NewFile::Create(part, &taken, error);
    // A name that exists is skipped, and numbers are tried from 0 up, so the lowest free number is
    // used. Any other failure ends the search with the error NewFile::Create left.
    if (taken) continue;  // somebody else's: left alone
    if (!made.IsOpen()) break;
    file.file_ = std::move(made);
    file.target_ = target;
    file.part_ = part;
    file.mayReplace_ = mayReplace;
    return file;
  }
  // A kNone left by the last attempt is turned into kCannotWrite, so a failed Create never reports
  // success.
  if (*error == FileError::kNone) *error = FileError::kCannotWrite;
  // Every failure after the claim was taken releases it, so a later Create can try again.
  Unclaim(target);
  return file;
}

PartFile::PartFile(PartFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      part_(std::move(other.part_)),
      mayReplace_(other.mayReplace_),
      written_(other.written_),
      flushedTo_(other.flushedTo_) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    // This object's own .part file is removed and its claim released before it takes over other's.
    Discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    part_ = std::move(other.part_);
    mayReplace_ = other.mayReplace_;
    written_ = other.written_;
    flushedTo_ = other.flushedTo_;
  }
  return *this;
}

PartFile::~PartFile() { Discard(); }

FileError PartFile::Write(const char* data, std::size_t n) {
  if (!IsOpen()) return FileError::kCannotWrite;
  if (const FileError error = file_.Write(data, n); error != FileError::kNone) {
    Discard();
    return error;
  }
  written_ += n;
  // When at least 8 MiB (8 << 20) have been written since the last write-back, the range from
  // flushedTo_ to written_ is started. For example, after three 3 MiB writes, the third starts 0
  // to 9 MiB.
  if (written_ - flushedTo_ >= kWriteBackStep) {
    file_.StartWriteBack(flushedTo_, written_);
    flushedTo_ = written_;
  }
  return FileError::kNone;
}

FileError PartFile::Commit() {
  if (!IsOpen()) return FileError::kCannotWrite;
  FileError error = file_.Flush();
  // Something put in the .part file's place is not renamed onto the target.
  if (error == FileError::kNone && !file_.IsNamedBy(part_)) error = FileError::kCannotWrite;
  // With mayReplace_ false the rename refuses a target that exists, giving kExists.
  if (error == FileError::kNone) error = file_system::Rename(part_, target_, mayReplace_);
  if (error != FileError::kNone) {
    Discard();
    return error;
  }
  // Close releases the claim. SyncFolderOf is called only after the rename has succeeded.
  Close();
  file_system::SyncFolderOf(target_);
  return FileError::kNone;
}

void PartFile::Discard() {
  if (!IsOpen()) return;
  // The file is removed only while part_ still names file_, so a file another program put in its
  // place is kept.
  file_system::RemoveIfNamedBy(part_, file_);
  Close();
}

void PartFile::Close() {
  if (!IsOpen()) return;
  file_.Close();
  // The claim is released only here, so it lasts exactly as long as the file is open.
  Unclaim(target_);
}

}  // namespace qelvaro::browser
