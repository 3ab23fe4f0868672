// The file steps that need the system's own calls. The test binary is linked
// with fsync wrapped (-Wl,--wrap=fsync), so that a test can make the flush of
// a file or of a folder fail as a faulty disk would.
#include "platform/files.h"

#include "common/failure.h"
#include "tests/support/full_disk.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks durable replacement and renaming without overwriting, on real files in a temporary
// folder. A test sets the global failing_fsync, the replacement then reaches __wrap_fsync through
// the linker, and the wrapper either fails the flush or hands it to the real fsync. TearDown puts
// the switch back, so a failure asked for by one test does not reach the next.
enum class FailingFsync { none, file, folder };
FailingFsync failing_fsync = FailingFsync::none;

}  // namespace

extern "C" int __real_fsync(int fd);

extern "C" int __wrap_fsync(int fd) {
  struct stat facts {};
  // S_ISDIR is compared with whether folder failures are wanted, so in file mode a folder's flush
  // still goes through, and in folder mode a file's does.
  if (failing_fsync != FailingFsync::none && ::fstat(fd, &facts) == 0 &&
      S_ISDIR(facts.st_mode) == (failing_fsync == FailingFsync::folder)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace plumora::platform {

namespace {

namespace fs = std::filesystem;

std::string contents(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FilesTest : public testing::Test {
 protected:
  void TearDown() override { failing_fsync = FailingFsync::none; }

  // The folder's file names, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (auto const& entry : fs::directory_iterator(temp.path())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  TempDir temp;
  fs::path const target = temp.path() / "items.json";
};

TEST_F(FilesTest, ReplaceWritesTheWholeTextAndLeavesNoSibling) {
  // The first save makes the second one replace an existing file, and 300000 bytes would show a
  // write that stopped short.
  replace_file_durably(target, "old");
  replace_file_durably(target, std::string(300000, 'n'));
  EXPECT_EQ(contents(target), std::string(300000, 'n'));
  EXPECT_EQ(names(), std::vector<std::string>{"items.json"});
}

TEST_F(FilesTest, AFailedFileFlushKeepsTheOldTextAndRemovesTheSibling) {
  replace_file_durably(target, "old");
  failing_fsync = FailingFsync::file;
  try {
    replace_file_durably(target, "new");
    FAIL() << "the save did not fail";
  } catch (Failure const& failure) {
    // Errno 5 is the EIO set by the wrapper. The path is that of the .tmp sibling, not of the
    // target.
    EXPECT_EQ(std::string(failure.what()), "[Errno 5] Input/output error: '" + target.string() + ".tmp' (fsync)");
    EXPECT_EQ(failure.type(), "OSError");
  }
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"items.json"});
}

TEST_F(FilesTest, AFailedFolderFlushIsAFailedReplace) {
  failing_fsync = FailingFsync::folder;
  try {
    // The file's own flush succeeds here, so the error comes from the folder's and names the
    // folder.
    replace_file_durably(target, "new");
    FAIL() << "the save did not fail";
  } catch (Failure const& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "[Errno 5] Input/output error: '" + temp.path().string() + "' (fsync folder)");
    EXPECT_EQ(failure.type(), "OSError");
  }
}

TEST_F(FilesTest, AStreamedFileStaysOnlyOnceFinished) {
  fs::path const file = temp.path() / "download";
  {
    StreamedFile streamed(file);
    for (int i = 0; i < 3; ++i) streamed.write(std::string(100000, static_cast<char>('a' + i)));
    streamed.finish();
  }
  EXPECT_EQ(contents(file), std::string(100000, 'a') + std::string(100000, 'b') + std::string(100000, 'c'));
  {
    StreamedFile streamed(file);  // emptied, and gone when dropped unfinished
    streamed.write("part");
  }
  EXPECT_EQ(names(), std::vector<std::string>{});

  struct Case {
    char const* what;
    std::function<void(StreamedFile&)> fault;
    char const* step;
  } const cases[] = {
      {"a full disk",
       [](StreamedFile& streamed) {
         FullDisk const full(1000);
         streamed.write(std::string(5000, 'x'));
       },
       "write"},
      {"a failed flush",
       [](StreamedFile& streamed) {
         failing_fsync = FailingFsync::file;
         streamed.write("x");
         streamed.finish();
       },
       "fsync"},
  };
  for (auto const& c : cases) {
    StreamedFile streamed(file);
    try {
      c.fault(streamed);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (Failure const& failure) {
      EXPECT_TRUE(std::string(failure.what()).ends_with("'" + file.string() + "' (" + c.step + ")")) << failure.what();
      EXPECT_EQ(failure.type(), "OSError");
    }
    failing_fsync = FailingFsync::none;
    EXPECT_EQ(names(), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(FilesTest, RenameDurablyReplacesTheTarget) {
  std::ofstream(temp.path() / "new") << "new";
  std::ofstream(temp.path() / "old") << "old";
  rename_durably(temp.path() / "new", temp.path() / "old");
  EXPECT_EQ(contents(temp.path() / "old"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"old"});
  EXPECT_THROW(rename_durably(temp.path() / "missing", temp.path() / "old"), Failure);
  EXPECT_EQ(contents(temp.path() / "old"), "new");
}

TEST_F(FilesTest, RenameWithoutReplacingLeavesAnExistingFileAlone) {
  std::ofstream(temp.path() / "a") << "first";
  std::ofstream(temp.path() / "b") << "second";
  EXPECT_FALSE(rename_without_replacing(temp.path() / "a", temp.path() / "b"));
  EXPECT_EQ(contents(temp.path() / "a"), "first");
  EXPECT_EQ(contents(temp.path() / "b"), "second");

  EXPECT_TRUE(rename_without_replacing(temp.path() / "a", temp.path() / "c"));
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c"}));
  // A name in use gives false, but a missing source throws.
  EXPECT_THROW((void)rename_without_replacing(temp.path() / "missing", temp.path() / "d"), Failure);
}

}  // namespace

}  // namespace plumora::platform
