// Why a launch fails: the program looked up as execvp looks it up, the
// reason found after a failed start and asked of the files beforehand, and
// the words a shell would have expanded.

#include "core/launch/launchreason.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/launch/commandline.h"
#include "core/launch/programlookup.h"
#include "testutil.h"

namespace tavolin {
namespace {

// Builds a small tree in a scratch folder whose files each fail or run in their own way, and keeps
// the PATH to search in `path_`. The tests hand that string to the functions under test and leave
// the process's own PATH alone, so programs installed on the machine cannot change a result.
class LaunchReasonTest : public ::testing::Test {
 protected:
  // `folder_` must exist before anything is written: with an empty `dir_` the paths below would
  // begin at the root of the file system.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    dir_ = folder_.Path();
    std::filesystem::create_directories(dir_ + "/bin");
    std::filesystem::create_directories(dir_ + "/other");
    std::filesystem::create_directories(dir_ + "/bin/folder");
    Write("bin/job", "#!/bin/sh\nexit 0\n", 0755);
    // The interpreter is named inside the scratch folder, where nothing creates it, so it is
    // missing on every machine. The blank after "#!" and the "-e" are there for the parsing of the
    // line.
    Write("bin/lost", "#! " + dir_ + "/no/such/sh -e\nexit 0\n", 0755);
    Write("bin/plain", "#!/bin/sh\nexit 0\n", 0644);
    // Executable but without a "#!" line: the kernel refuses such a file with ENOEXEC, and execvp
    // then hands it to the shell.
    Write("bin/noline", "exit 0\n", 0755);
    // The same name twice on PATH: the refused one first, then one that runs.
    Write("bin/twice", "#!/bin/sh\n", 0644);
    Write("other/twice", "#!/bin/sh\n", 0755);
    // The order matters: bin comes first, so a search for "twice" meets the file of mode 0644
    // before the one in other.
    path_ = dir_ + "/bin:" + dir_ + "/other";
  }

  // The stream is a temporary, closed at the end of its statement, so the text is on file before
  // chmod. The explicit chmod makes the mode independent of the umask. A failed ASSERT here leaves
  // only this helper, but gtest then skips the test body.
  void Write(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  testing::TempFolder folder_{"tavolin-reason"};
  std::string dir_;
  std::string path_;
};

// With bin before other, "twice" is refused in bin and found in other, giving error 0. "plain" has
// no second file to fall back on, so the refusal stands: EACCES, with the refused file as the
// path.
TEST_F(LaunchReasonTest, ProgramIsLookedUpAsExecvpDoes) {
  struct Case {
    std::string word;
    std::string path;  // relative to dir_, empty: none
    int error;
  };
  const std::vector<Case> cases = {
      {"job", "bin/job", 0},          {"twice", "other/twice", 0},  // a refused file is passed over
      {"plain", "bin/plain", EACCES}, {"folder", "bin/folder", EACCES},
      {"nosuch", "", ENOENT},         {"", "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const ProgramLookup found = FindProgram(c.word, path_.c_str());
    // Even the empty word counts as searched, since it holds no '/'.
    EXPECT_TRUE(found.searched);
    EXPECT_EQ(found.error, c.error);
    EXPECT_EQ(found.path, c.path.empty() ? "" : dir_ + "/" + c.path);
  }
  // A word with a '/' is its own path, never searched.
  const ProgramLookup direct = FindProgram(dir_ + "/other/twice", "/nowhere");
  EXPECT_FALSE(direct.searched);
  EXPECT_EQ(direct.error, 0);
  EXPECT_EQ(FindProgram(dir_ + "/nosuch", path_.c_str()).error, ENOENT);
  // An empty folder of PATH is the current one.
  const std::filesystem::path old = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back right after the lookup. The
  // middle element of "/nowhere::/none" is the empty one, and the path found through it is the
  // bare word, with no folder in front.
  std::filesystem::current_path(dir_ + "/bin");
  const ProgramLookup here = FindProgram("job", "/nowhere::/none");
  std::filesystem::current_path(old);
  EXPECT_EQ(here.error, 0);
  EXPECT_EQ(here.path, "job");
}

// For bin/lost the blank before the path and the "-e" after it are both dropped. A file without
// the line, a missing file and a folder all give an empty string, not an error.
TEST_F(LaunchReasonTest, ScriptInterpreterIsTheFirstWordOfTheHashBangLine) {
  EXPECT_EQ(ScriptInterpreter(dir_ + "/bin/job"), "/bin/sh");
  EXPECT_EQ(ScriptInterpreter(dir_ + "/bin/lost"), dir_ + "/no/such/sh");
  EXPECT_EQ(ScriptInterpreter(dir_ + "/bin/noline"), "");
  EXPECT_EQ(ScriptInterpreter(dir_ + "/nosuch"), "");
  EXPECT_EQ(ScriptInterpreter(dir_ + "/bin/folder"), "");
}

TEST_F(LaunchReasonTest, ReasonsAreTheCauseInTheUsersWords) {
  const std::string bin = dir_ + "/bin/";
  // The system's wording is taken from strerror, as it can differ between C libraries and locales.
  const std::string denied = std::strerror(EACCES);
  const std::string missing = std::strerror(ENOENT);
  struct Case {
    std::string commandLine;
    bool cut;
    LaunchFault fault;
    std::string text;
  };
  // "job" stands here both whole and cut: the same words give kNone and kTooLong, so the flag
  // alone decides.
  const std::vector<Case> cases = {
      {"job --flag", false, LaunchFault::kNone, ""},
      {"noline", false, LaunchFault::kNone, ""},  // run by /bin/sh
      {"", false, LaunchFault::kEmpty, "the command line is empty"},
      {" # a comment", false, LaunchFault::kEmpty, "the command line is empty"},
      {"job 'open", false, LaunchFault::kBadQuoting,
       "the command line has an open quote or a trailing backslash"},
      {"job trailing\\", false, LaunchFault::kBadQuoting,
       "the command line has an open quote or a trailing backslash"},
      {"job", true, LaunchFault::kTooLong,
       "the command is longer than 255 characters and is not run cut"},
      {"nosuchprog x", false, LaunchFault::kNotOnPath, "nosuchprog: not found on PATH"},
      {"plain", false, LaunchFault::kNotExecutable, bin + "plain: " + denied},
      {"folder", false, LaunchFault::kNotExecutable, bin + "folder: " + denied},
      {dir_ + "/no/such/job", false, LaunchFault::kNoSuchFile, dir_ + "/no/such/job: " + missing},
      {"lost", false, LaunchFault::kInterpreterMissing,
       bin + "lost: its interpreter " + dir_ + "/no/such/sh (from its #! line) does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const LaunchReason probed = ProbeCommandLine(c.commandLine.c_str(), c.cut, path_.c_str());
    EXPECT_EQ(probed.fault, c.fault);
    EXPECT_EQ(DescribeLaunchReason(probed), c.text);
  }
}

// The error numbers are handed in and no program is started, so "job" can be given errors that its
// file would not cause. When the search finds no file, as for "nosuch", the path is the word
// itself.
TEST_F(LaunchReasonTest, StartErrorsAreToldWithTheirFile) {
  struct Case {
    std::string program;
    int error;
    LaunchFault fault;
    std::string path;
  };
  const std::string bin = dir_ + "/bin/";
  const std::vector<Case> cases = {
      {"nosuch", ENOENT, LaunchFault::kNotOnPath, "nosuch"},
      {"plain", EACCES, LaunchFault::kNotExecutable, bin + "plain"},
      // ENOENT for a file that is there: what it needs is missing.
      {"lost", ENOENT, LaunchFault::kInterpreterMissing, bin + "lost"},
      {"job", ENOENT, LaunchFault::kNoSuchFile, bin + "job"},  // its #! program is there
      {"job", E2BIG, LaunchFault::kSystemError, bin + "job"},
      {bin + "gone", ENOENT, LaunchFault::kNoSuchFile, bin + "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + std::strerror(c.error));
    const LaunchReason reason = ReasonForStartError(c.program, c.error, path_.c_str());
    EXPECT_EQ(reason.fault, c.fault);
    EXPECT_EQ(reason.path, c.path);
    EXPECT_EQ(reason.error, c.error);
  }
  EXPECT_EQ(DescribeLaunchReason(ReasonForStartError("job", E2BIG, path_.c_str())),
            bin + "job: " + std::strerror(E2BIG));
}

TEST(UnexpandedShellWordsTest, TildesAndVariablesAreFound) {
  struct Case {
    const char* commandLine;
    std::vector<std::pair<std::size_t, ShellNotation>> found;
  };
  // Indexes count from 0 with the program as word 0: in the rsync line "-a" is 1, "$HOME/doc" 2
  // and "~user/doc" 3.
  const Case cases[] = {
      {"~/bin/backup.sh", {{0, ShellNotation::kTilde}}},
      {"rsync -a $HOME/doc ~user/doc", {{2, ShellNotation::kVariable}, {3, ShellNotation::kTilde}}},
      {"echo ${X} $_y a$b",
       {{1, ShellNotation::kVariable},
        {2, ShellNotation::kVariable},
        {3, ShellNotation::kVariable}}},
      {"echo ~$HOME", {{1, ShellNotation::kTilde}}},  // told once
      {"echo a~b $ $1 5$ $-", {}},                    // no name after '$', '~' inside a word
      {"sh -c 'cd ~ && make'", {}},                   // a shell of the user's own expands it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // Vectors compare in order, so the words must also be reported from left to right.
    std::vector<std::pair<std::size_t, ShellNotation>> found;
    for (const UnexpandedWord& word : UnexpandedShellWords(SplitCommandLine(c.commandLine).words))
      found.emplace_back(word.index, word.notation);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
}  // namespace tavolin
