// tavolin-check: what a user trips over in a command, asked of real files
// with the launcher's own rule.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "check/checkcommand.h"
#include "check/croncheck.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::TempFolder;

// Writes real scripts and a folder into a temporary directory, then has check::AnalyseCommand
// judge commands that name them, using the lookups of default CronCheckOptions. Each case gives a
// command, the one problem expected (empty when the program can start) and the notes about words a
// shell would have expanded. "@" is replaced in the command and in the expected texts alike, so
// the messages can be compared whole.
struct CommandCase {
  const char* name;
  std::string command;  // "@" stands for the folder of the test's files
  std::string problem;
  std::vector<std::string> notes;
};

// Each search starts again at the beginning of the text, so the folder's path must not contain "@"
// itself, or the loop would not end.
std::string Filled(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder);
  return text;
}

TEST(CheckCommandTest, WhatUsersTripOver) {
  TempFolder folder("tavolin-checkcommand");
  ASSERT_FALSE(folder.Path().empty());
  const std::string& at = folder.Path();
  // The temporary stream closes at the end of its statement, so the text is on disk before a case
  // reads it. chmod sets the exact mode whatever the umask is. A failed ASSERT here leaves the
  // lambda, not the test.
  const auto write = [&at](const std::string& name, const std::string& text, mode_t mode) {
    std::ofstream(at + "/" + name) << text;
    ASSERT_EQ(::chmod((at + "/" + name).c_str(), mode), 0);
  };
  write("job.sh", "#!/bin/sh\necho fine\n", 0755);
  write("plain.sh", "echo no hash-bang line: /bin/sh runs it\n", 0755);
  write("noexec.sh", "#!/bin/sh\necho never\n", 0644);
  // The "-e" after the interpreter must not show up in the message: the expected problem names the
  // path alone.
  write("lost.sh", "#!/usr/bin/tavolin-no-such-interpreter -e\necho never\n", 0755);
  // A folder with mode 0755 has its execute bits set, so a test of the permission bits alone would
  // take it for a program.
  ASSERT_EQ(::mkdir((at + "/folder").c_str(), 0755), 0);

  // In the suggested sh -c line every single quote of the command becomes '\'' so that the whole
  // stays one quoted word: 'it' turns into '\''it'\''. The words $5 and a$ bring no note, because
  // no variable name follows the dollar sign.
  const std::vector<CommandCase> cases = {
      {"a script that starts", "@/job.sh --quiet", "", {}},
      {"a script without #!", "@/plain.sh", "", {}},
      {"a script that is not executable",
       "@/noexec.sh",
       "@/noexec.sh is not executable: its execute permission is not set (chmod +x)",
       {}},
      {"a folder", "@/folder", "@/folder is a folder, not a program", {}},
      {"a missing file", "@/gone.sh", "@/gone.sh does not exist", {}},
      {"a script whose interpreter is missing",
       "@/lost.sh",
       "@/lost.sh: its interpreter /usr/bin/tavolin-no-such-interpreter (from its #! line) "
       "does not exist",
       {}},
      {"a program not on PATH",
       "tavolin-no-such-program",
       "tavolin-no-such-program is not "
       "found on PATH",
       {}},
      {"~ as the program",
       "~/bin/backup.sh --quiet",
       "~/bin/backup.sh does not exist",
       {"[~/bin/backup.sh] is taken as written: a launch expands no ~ (no shell runs it), so it "
        "names a file that does not exist; for a shell, write: sh -c '~/bin/backup.sh "
        "--quiet'"}},
      {"variables among the arguments",
       "@/job.sh $HOME/notes 'it''s' ${OUT}x $5 a$",
       "",
       {"[$HOME/notes] and [${OUT}x] are taken as written: a launch expands no $NAME (no shell "
        "runs it), so they name files that do not exist; for a shell, write: sh -c '@/job.sh "
        "$HOME/notes '\\''it'\\'''\\''s'\\'' ${OUT}x $5 a$'"}},
      {"both at once",
       "@/job.sh ~ $X",
       "",
       {"[~] and [$X] are taken as written: a launch expands no ~ or $NAME (no shell runs it), "
        "so they name files that do not exist; for a shell, write: sh -c '@/job.sh ~ $X'"}},
      {"a shell's script expands its own", "sh -c 'cp ~/a $HOME/b'", "", {}},
      {"after the script, a shell's words are taken as written",
       "/bin/sh -c 'echo' ~/x",
       "",
       {"[~/x] is taken as written: a launch expands no ~ (no shell runs it), so it names a "
        "file that does not exist; for a shell, write: sh -c '/bin/sh -c '\\''echo'\\'' "
        "~/x'"}},
  };
  CronCheckOptions options;  // the real lookups
  const check::Lookups lookups = check::LookupsOf(options);
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const check::CommandAnalysis analysis =
        check::AnalyseCommand(Filled(c.command, at), lookups, 0);
    EXPECT_EQ(analysis.problem, Filled(c.problem, at));
    std::vector<std::string> notes;
    for (const std::string& note : c.notes) notes.push_back(Filled(note, at));
    // The whole list is compared, so an unexpected extra note fails the case as well as a missing
    // one.
    EXPECT_EQ(analysis.notes, notes);
  }
}

}  // namespace
}  // namespace tavolin
