/*
 * Tests PartFile and PartPathFor against a real folder that is made fresh for each test. After
 * each step the folder's sorted listing is compared, so any leftover or extra entry shows. The
 * link helpers report where links cannot be made, so those cases are skipped rather than failed.
 * The write filter plays a full disk, and TearDown always clears it.
 */
#include "platform/browser/part_file.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/browser/test_files.h"

namespace qelvaro::browser {
namespace {

namespace fs = std::filesystem;

using testing::Names;
using testing::Put;
using testing::Read;
using testing::U8;
using testing::U8Path;

// Makes a symbolic link; false where the platform makes none (Wine's file
// system, mingw-w64's std::filesystem).
bool MakeLink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass the reparse-point test, so it is
  // checked separately.
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
#endif
}

// Whether link is still a symbolic link to target.
bool LinksTo(const fs::path& link, const fs::path& target) {
#ifdef _WIN32
  (void)target;  // mingw-w64's std::filesystem reads no links
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  std::error_code error;
  // read_symlink gives an empty path on error, and the error is checked as well.
  return fs::read_symlink(link, error) == target && !error;
#endif
}

// The names in the folder, sorted.
class PartFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests apart, and remove_all clears
    // anything a crashed earlier run left.
    dir_ = fs::path(::testing::TempDir()) /
           ("part_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Clears the write filter so a full disk played in one test cannot fail the next.
    SetWriteFilterForTesting(nullptr);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return U8(dir_ / U8Path(name)); }
  fs::path dir_;
};

// Before the commit only the .part file exists, and after it only the target, holding both writes
// in order.
TEST_F(PartFileTest, WritesThePartFileAndRenamesItWhenCommitted) {
  FileError error = FileError::kCannotWrite;
  PartFile file = PartFile::Create(Path("歌.mp3"), false, &error);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(error, FileError::kNone);
  EXPECT_EQ(file.partPath(), Path("歌.mp3") + ".part");
  EXPECT_EQ(file.Write("ID3", 3), FileError::kNone);
  EXPECT_EQ(file.Write("tone", 4), FileError::kNone);
  EXPECT_EQ(file.size(), 7u);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"歌.mp3.part"});
  EXPECT_EQ(file.Commit(), FileError::kNone);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"歌.mp3"});
  EXPECT_EQ(Read(dir_ / U8Path("歌.mp3")), "ID3tone");
}

TEST_F(PartFileTest, DiscardingOrDroppingLeavesNothing) {
  FileError error;
  {
    // Leaving this scope runs the destructor, which discards the .part file.
    PartFile dropped = PartFile::Create(Path("a.mp3"), false, &error);
    ASSERT_TRUE(dropped.IsOpen());
    dropped.Write("xyz", 3);
  }
  EXPECT_TRUE(Names(dir_).empty());
  PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
  file.Write("xyz", 3);
  PartFile moved = std::move(file);
  // The moved-from object is closed, so only moved owns the .part file and its claim.
  EXPECT_FALSE(file.IsOpen());
  moved.Discard();
  EXPECT_TRUE(Names(dir_).empty());
  // A closed object returns at once from Discard.
  moved.Discard();  // twice is harmless
}

TEST_F(PartFileTest, AnExistingFileIsReplacedOnlyWithConsent) {
  Put(dir_ / "a.mp3", "old");
  FileError error;
  PartFile refused = PartFile::Create(Path("a.mp3"), false, &error);
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(error, FileError::kExists);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.mp3"});

  // With consent, Create succeeds even though a.mp3 exists, and the old bytes survive until
  // Commit's rename.
  PartFile agreed = PartFile::Create(Path("a.mp3"), true, &error);
  ASSERT_TRUE(agreed.IsOpen());
  agreed.Write("new", 3);
  EXPECT_EQ(Read(dir_ / "a.mp3"), "old");  // untouched until the commit
  EXPECT_EQ(agreed.Commit(), FileError::kNone);
  EXPECT_EQ(Read(dir_ / "a.mp3"), "new");
}

TEST_F(PartFileTest, AFileThatAppearsMeanwhileIsNeverReplaced) {
  FileError error;
  PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
  ASSERT_TRUE(file.IsOpen());
  file.Write("mine", 4);
  Put(dir_ / "a.mp3", "theirs");
  // Create was told not to replace, so the rename refuses the newcomer with kExists. The .part
  // file is then removed, leaving only their file.
  EXPECT_EQ(file.Commit(), FileError::kExists);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.mp3"});
  EXPECT_EQ(Read(dir_ / "a.mp3"), "theirs");
}

TEST_F(PartFileTest, ASecondDownloadToTheSameNameIsRefusedWhileTheFirstRuns) {
  FileError error;
  PartFile first = PartFile::Create(Path("a.mp3"), false, &error);
  ASSERT_TRUE(first.IsOpen());
  first.Write("first", 5);
  // The claim refuses a second download even with consent to replace, and even though the first
  // has not reached a.mp3 yet.
  PartFile second = PartFile::Create(Path("a.mp3"), true, &error);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(error, FileError::kInUse);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.mp3.part"});
  EXPECT_EQ(first.Commit(), FileError::kNone);
  EXPECT_EQ(Read(dir_ / "a.mp3"), "first");

  // Once the first has ended, the name is free again.
  PartFile third = PartFile::Create(Path("a.mp3"), true, &error);
  ASSERT_TRUE(third.IsOpen());
  third.Discard();
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"a.mp3"});
}

TEST_F(PartFileTest, APartNameThatIsALinkIsNotFollowed) {
  Put(dir_ / "victim", "keep");
  // The link counts as a taken name, so the download uses the next number and the link and its
  // target stay as they were.
  if (!MakeLink(dir_ / "victim", dir_ / "a.mp3.part")) GTEST_SKIP() << "no symbolic links here";
  FileError error;
  PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.partPath(), Path("a.mp3.1.part"));
  file.Write("mine", 4);
  EXPECT_EQ(file.Commit(), FileError::kNone);
  EXPECT_EQ(Read(dir_ / "victim"), "keep");
  EXPECT_TRUE(LinksTo(dir_ / "a.mp3.part", dir_ / "victim"));
  EXPECT_EQ(Read(dir_ / "a.mp3"), "mine");
}

// Entries of .part names that the program did not make: the user's own file,
// another program's download, a leftover, a link, a folder. None is opened,
// changed or removed; the download takes the next free name, succeeds or
// fails, and leaves them as they were.
TEST_F(PartFileTest, PartNamesThatExistAreLeftAloneAndAnotherIsTaken) {
  // Each row is run twice, once committed and once discarded. The folder is rebuilt for every run,
  // and "victim" is there in each to show that nothing reached through a link is written.
  enum class Kind { kFile, kLink, kDanglingLink, kFolder };
  const struct {
    const char* what;
    std::vector<std::pair<const char*, Kind>> present;
    const char* expectedPart;
  } cases[] = {
      {"a file", {{"a.mp3.part", Kind::kFile}}, "a.mp3.1.part"},
      {"a link to a file", {{"a.mp3.part", Kind::kLink}}, "a.mp3.1.part"},
      {"a dangling link", {{"a.mp3.part", Kind::kDanglingLink}}, "a.mp3.1.part"},
      {"a folder", {{"a.mp3.part", Kind::kFolder}}, "a.mp3.1.part"},
      {"the first two names",
       {{"a.mp3.part", Kind::kFile}, {"a.mp3.1.part", Kind::kFile}},
       "a.mp3.2.part"},
      {"only a later name", {{"a.mp3.1.part", Kind::kFile}}, "a.mp3.part"},
  };
  for (const bool succeed : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (succeed ? ", committed" : ", discarded"));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      Put(dir_ / "victim", "the victim's bytes");
      std::vector<std::string> before{"victim"};
      bool linked = true;
      for (const auto& [name, kind] : c.present) {
        switch (kind) {
          case Kind::kFile:
            Put(dir_ / name, std::string("not the program's: ") + name);
            break;
          case Kind::kLink:
            linked = MakeLink(dir_ / "victim", dir_ / name);
            break;
          case Kind::kDanglingLink:
            linked = MakeLink(dir_ / "nowhere", dir_ / name);
            break;
          case Kind::kFolder:
            fs::create_directory(dir_ / name);
            Put(dir_ / name / "inside", "inside");
            break;
        }
        before.push_back(name);
      }
      // Where the platform makes no links, the row is recorded and skipped instead of failing.
      if (!linked) {
        RecordProperty(c.what, "skipped: no symbolic links here");
        continue;
      }
      std::sort(before.begin(), before.end());

      FileError error = FileError::kCannotWrite;
      PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
      ASSERT_TRUE(file.IsOpen());
      EXPECT_EQ(error, FileError::kNone);
      EXPECT_EQ(file.partPath(), Path(c.expectedPart));
      EXPECT_EQ(file.Write("mine", 4), FileError::kNone);
      std::vector<std::string> after = before;
      if (succeed) {
        EXPECT_EQ(file.Commit(), FileError::kNone);
        after.push_back("a.mp3");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(Read(dir_ / "a.mp3"), "mine");
      } else {
        file.Discard();
      }
      EXPECT_EQ(Names(dir_), after);
      EXPECT_EQ(Read(dir_ / "victim"), "the victim's bytes");
      for (const auto& [name, kind] : c.present) {
        switch (kind) {
          case Kind::kFile:
            EXPECT_EQ(Read(dir_ / name), std::string("not the program's: ") + name);
            break;
          case Kind::kLink:
            EXPECT_TRUE(LinksTo(dir_ / name, dir_ / "victim"));
            break;
          case Kind::kDanglingLink:
            EXPECT_TRUE(LinksTo(dir_ / name, dir_ / "nowhere"));
            EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
            break;
          case Kind::kFolder:
            EXPECT_EQ(Read(dir_ / name / "inside"), "inside");
            break;
        }
      }
    }
  }
}

TEST_F(PartFileTest, WhenEveryPartNameIsTakenNothingIsTouched) {
  // Fills all kMaxPartNames names from 0 to 99, each holding its own number, so any overwrite
  // shows.
  for (int n = 0; n < kMaxPartNames; ++n) Put(PartPathFor(Path("a.mp3"), n), std::to_string(n));
  FileError error = FileError::kNone;
  PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error, FileError::kCannotWrite);
  EXPECT_EQ(Names(dir_).size(), static_cast<std::size_t>(kMaxPartNames));
  for (int n = 0; n < kMaxPartNames; ++n) {
    EXPECT_EQ(Read(PartPathFor(Path("a.mp3"), n)), std::to_string(n));
  }
  // The failed attempt does not keep the name claimed.
  fs::remove(PartPathFor(Path("a.mp3"), 7));
  PartFile retried = PartFile::Create(Path("a.mp3"), false, &error);
  ASSERT_TRUE(retried.IsOpen());
  EXPECT_EQ(retried.partPath(), PartPathFor(Path("a.mp3"), 7));
}

TEST_F(PartFileTest, APartFilePutInItsPlaceIsNeitherRenamedNorRemoved) {
  for (const bool succeed : {true, false}) {
    SCOPED_TRACE(succeed ? "committed" : "discarded");
    FileError error;
    PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
    ASSERT_TRUE(file.IsOpen());
    file.Write("mine", 4);
    // Another program puts its own file in the .part file's place. Windows
    // keeps the name of a file that is open: there it moves ours aside
    // first, which our handle allows.
    Put(dir_ / "theirs", "theirs");
    std::vector<std::string> expected{"a.mp3.part"};
    std::error_code taken;
    fs::rename(dir_ / "theirs", dir_ / "a.mp3.part", taken);
    if (taken) {
      fs::rename(dir_ / "a.mp3.part", dir_ / "aside", taken);
      ASSERT_FALSE(taken) << taken.message();
      fs::rename(dir_ / "theirs", dir_ / "a.mp3.part", taken);
      ASSERT_FALSE(taken) << taken.message();
      expected.push_back("aside");
    }
    if (succeed) {
      // The commit check finds that the .part name no longer names the open file, refuses the
      // rename, and leaves their file in place.
      EXPECT_EQ(file.Commit(), FileError::kCannotWrite);
    } else {
      file.Discard();
    }
    EXPECT_EQ(Names(dir_), expected);
    EXPECT_EQ(Read(dir_ / "a.mp3.part"), "theirs");
    fs::remove(dir_ / "aside");
    fs::remove(dir_ / "a.mp3.part");
  }
}

TEST_F(PartFileTest, PlacesThatCannotBeWrittenFail) {
  FileError error;
  // A missing folder fails at creation with kCannotWrite.
  EXPECT_FALSE(PartFile::Create(Path("no/such/folder/a.mp3"), false, &error).IsOpen());
  EXPECT_EQ(error, FileError::kCannotWrite);
  // Path("") ends in the folder separator, so the target has no name and Create fails before any
  // file is made.
  EXPECT_FALSE(PartFile::Create(Path(""), false, &error).IsOpen());
  // A folder of the chosen name is not replaced either.
  fs::create_directory(dir_ / "folder.mp3");
  // With consent Create succeeds next to the folder, but the rename cannot put a file over it, so
  // Commit fails and removes the .part file.
  PartFile file = PartFile::Create(Path("folder.mp3"), true, &error);
  ASSERT_TRUE(file.IsOpen());
  file.Write("x", 1);
  EXPECT_EQ(file.Commit(), FileError::kCannotWrite);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"folder.mp3"});
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.mp3"));
}

std::size_t FullDiskAfterFourBytes(std::size_t n) {
  // thread_local and never reset: the first call accepts at most 4 bytes, and every later call on
  // this thread accepts 0.
  static thread_local std::size_t written = 0;
  const std::size_t take = std::min<std::size_t>(n, 4 - written);  // a short write first
  written += take;
  return take;
}

TEST_F(PartFileTest, AFullDiskRemovesThePartFile) {
  SetWriteFilterForTesting(FullDiskAfterFourBytes);
  FileError error;
  PartFile file = PartFile::Create(Path("a.mp3"), false, &error);
  ASSERT_TRUE(file.IsOpen());
  // The 10-byte write gets a short write of 4 and then nothing, which Write reports as kDiskFull
  // after removing the .part file.
  EXPECT_EQ(file.Write("0123456789", 10), FileError::kDiskFull);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(Names(dir_).empty());
  // The object is closed now, so Commit fails at once and touches nothing.
  EXPECT_EQ(file.Commit(), FileError::kCannotWrite);
  EXPECT_TRUE(Names(dir_).empty());
}

TEST(PartPathFor, NumbersTheNamesAndStaysWithinTheNameLimit) {
  EXPECT_EQ(PartPathFor("/d/a.mp3"), "/d/a.mp3.part");
  EXPECT_EQ(PartPathFor("/d/a.mp3", 1), "/d/a.mp3.1.part");
  EXPECT_EQ(PartPathFor("a.mp3", 42), "a.mp3.42.part");
  const std::string longName(255, 'n');
  const std::string part = PartPathFor("/d/" + longName);
  // 255 + 5 bytes is over the limit, so 5 bytes are cut and 250 'n' remain. The 8-byte ".99.part"
  // leaves 247.
  EXPECT_EQ(part, "/d/" + std::string(250, 'n') + ".part");
  EXPECT_EQ(PartPathFor("/d/" + longName, 99), "/d/" + std::string(247, 'n') + ".99.part");
}

}  // namespace
}  // namespace qelvaro::browser
