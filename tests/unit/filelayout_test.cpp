// Where the cron file and the log live in the per-user layout, and the first
// start of a new user there.

#include "core/platform/filelayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testutil.h"

namespace tavolin {
namespace {

TEST(PerUserFileNamesTest, XdgFoldersWithTheirDefaults) {
  struct Case {
    // A name missing from the map is an unset variable, which is not the same as one set to an
    // empty string.
    std::map<std::string, std::string> env;
    const char* cron;
    const char* log;
  };
  // A slash at the end of HOME is not doubled, and HOME "/" gives "/.config". An empty XDG
  // variable counts as not absolute, and so does "~/.config", as the tilde is not expanded. Each
  // variable falls back by itself, without affecting the other.
  const Case cases[] = {
      {{{"HOME", "/home/u"}},
       "/home/u/.config/tavolin/cronfile.tab",
       "/home/u/.local/state/tavolin/tavolin.log"},
      {{{"HOME", "/home/u/"}},
       "/home/u/.config/tavolin/cronfile.tab",
       "/home/u/.local/state/tavolin/tavolin.log"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c f"}, {"XDG_STATE_HOME", "/s"}},
       "/c f/tavolin/cronfile.tab",
       "/s/tavolin/tavolin.log"},
      // Variables that are not absolute paths are ignored.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", ""}},
       "/home/u/.config/tavolin/cronfile.tab",
       "/home/u/.local/state/tavolin/tavolin.log"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "~/.config"}},
       "/home/u/.config/tavolin/cronfile.tab",
       "/home/u/.local/state/tavolin/tavolin.log"},
      // A HOME that is unset or not absolute: the account's home folder.
      {{}, "/pw/.config/tavolin/cronfile.tab", "/pw/.local/state/tavolin/tavolin.log"},
      {{{"HOME", "home"}},
       "/pw/.config/tavolin/cronfile.tab",
       "/pw/.local/state/tavolin/tavolin.log"},
      {{{"HOME", "/"}}, "/.config/tavolin/cronfile.tab", "/.local/state/tavolin/tavolin.log"},
  };
  for (const Case& c : cases) {
    // Behaves like getenv: a null pointer for an unset name, otherwise a pointer that stays valid
    // as long as the case does.
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    const FileNames names = DerivePerUserFileNames("/usr/bin/tavolin", lookup, "/pw");
    EXPECT_EQ(names.exeDir, "/usr/bin");
    EXPECT_EQ(names.cronFileName, c.cron);
    EXPECT_EQ(names.logFileName, c.log);
  }
}

// For a file in the root the result is empty and not "/", so adding "/name" to it still gives a
// correct path. A bare name belongs to the current folder.
TEST(FolderOfTest, EverythingBeforeTheLastSlash) {
  EXPECT_EQ(FolderOf("/a/b/tavolin.log"), "/a/b");
  EXPECT_EQ(FolderOf("/tavolin.log"), "");
  EXPECT_EQ(FolderOf("tavolin.log"), ".");
}

class PrepareFilesTest : public ::testing::Test {
 protected:
  // Only the temporary folder exists at this point. The log's path lacks three levels, so creating
  // just the last folder would not be enough.
  void SetUp() override {
    dir_ = folder_.Path();
    ASSERT_FALSE(dir_.empty());
    names_.cronFileName = dir_ + "/config/tavolin/cronfile.tab";
    names_.logFileName = dir_ + "/state/deep/tavolin/tavolin.log";
  }

  // Uses lstat, so a link is reported itself and not its target. The mask removes the file type
  // and keeps the permission bits with setuid, setgid and sticky. A function that returns a value
  // cannot use ASSERT; after a failed lstat the zeroed struct gives mode 0.
  static mode_t Mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  testing::TempFolder folder_{"tavolin-layout"};
  std::string dir_;
  FileNames names_;
};

TEST_F(PrepareFilesTest, FirstStartMakesPrivateFoldersAndAnEmptyCronFile) {
  PrepareProgramFiles(FileLayout::kPerUser, names_);
  // The parents count too: each folder that had to be made is private, not only the innermost one.
  for (const char* folder :
       {"/config", "/config/tavolin", "/state", "/state/deep", "/state/deep/tavolin"}) {
    EXPECT_EQ(Mode(dir_ + folder), 0700u) << folder;
  }
  EXPECT_EQ(Mode(names_.cronFileName), 0600u);
  EXPECT_EQ(std::filesystem::file_size(names_.cronFileName), 0u);
  EXPECT_FALSE(std::filesystem::exists(names_.logFileName));  // the log opens it
}

TEST_F(PrepareFilesTest, ExistingFilesAndFoldersStayAsTheyAre) {
  std::filesystem::create_directories(dir_ + "/config/tavolin");
  // Deliberately different from the 0700 of a newly made folder, so a change of mode would show.
  ASSERT_EQ(chmod((dir_ + "/config").c_str(), 0755), 0);
  {
    FILE* cron = std::fopen(names_.cronFileName.c_str(), "w");
    ASSERT_NE(cron, nullptr);
    std::fputs("5 true\n", cron);
    std::fclose(cron);
  }
  ASSERT_EQ(chmod(names_.cronFileName.c_str(), 0644), 0);
  PrepareProgramFiles(FileLayout::kPerUser, names_);
  EXPECT_EQ(Mode(dir_ + "/config"), 0755u);
  EXPECT_EQ(Mode(names_.cronFileName), 0644u);
  // "5 true" and its line end are 7 bytes; 0 would mean that the file had been truncated.
  EXPECT_EQ(std::filesystem::file_size(names_.cronFileName), 7u);
}

// An open that merely creates a missing file would follow the link and create its target, so
// "elsewhere" would appear.
TEST_F(PrepareFilesTest, DanglingLinkInPlaceOfTheCronFileIsNotFollowed) {
  std::filesystem::create_directories(dir_ + "/config/tavolin");
  std::filesystem::create_symlink(dir_ + "/elsewhere", names_.cronFileName);
  PrepareProgramFiles(FileLayout::kPerUser, names_);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

// The names are filled in as in the other tests, so it is the layout that keeps the folders from
// being made.
TEST_F(PrepareFilesTest, NothingInTheLayoutBesideTheExecutable) {
  PrepareProgramFiles(FileLayout::kBesideExecutable, names_);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/config"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/state"));
}

// The regular file takes the place of a parent folder, so nothing can be made below it. The second
// call shows that the temporary folder itself is usable.
TEST_F(PrepareFilesTest, AFileInTheWayIsNoFolder) {
  {
    FILE* f = std::fopen((dir_ + "/config").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_FALSE(MakePrivateFolders(dir_ + "/config/tavolin"));
  EXPECT_TRUE(MakePrivateFolders(dir_ + "/state"));
}

}  // namespace
}  // namespace tavolin
