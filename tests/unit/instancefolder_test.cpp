// The instance folder: where the one-copy rule keeps its lock and socket, and
// the folders it passes over.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/instance/instancefolder.h"
#include "instancefolders.h"
#include "ui/app/singleinstance.h"

namespace tavolin {
namespace {

class InstanceFolderTest : public testing::InstanceFoldersTest {};

TEST(InstanceFolderCandidatesTest, DerivedFromTheUserIdAndThePasswordDatabase) {
  // The order is part of the result, because Acquire takes the first usable folder: every copy of
  // one user has to arrive at the same one.
  const std::vector<std::string> shared = {"/run/user/1000", "/tmp/tavolin-1000",
                                           "/var/tmp/tavolin-1000"};
  auto with = [&shared](const std::string& last) {
    std::vector<std::string> all = shared;
    all.push_back(last);
    return all;
  };
  EXPECT_EQ(InstanceFolderCandidates(1000, "/home/a"), with("/home/a/.tavolin-1000"));
  // Slashes at the end of the home folder are removed, and the root alone gives "/.tavolin-1000".
  // An empty or relative home folder adds no candidate at all.
  EXPECT_EQ(InstanceFolderCandidates(1000, "/home/a//"), with("/home/a/.tavolin-1000"));
  EXPECT_EQ(InstanceFolderCandidates(1000, "/"), with("/.tavolin-1000"));
  EXPECT_EQ(InstanceFolderCandidates(1000, ""), shared);
  EXPECT_EQ(InstanceFolderCandidates(1000, "home/a"), shared);
}

TEST_F(InstanceFolderTest, PrivateFolders) {
  const uid_t me = getuid();
  EXPECT_TRUE(IsPrivateFolder(Folder("own", 0700), me));
  // The same folder with another user id, which tests the owner check without needing root.
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/own", me + 1));
  EXPECT_FALSE(IsPrivateFolder(Folder("group", 0750), me));
  // A single bit for others is enough to refuse. The sticky case below shows that the bits above
  // the permissions have to be clear as well.
  EXPECT_FALSE(IsPrivateFolder(Folder("others", 0701), me));
  EXPECT_FALSE(IsPrivateFolder(Folder("sticky", 01700), me));
  // The link points to a folder that passes, so it is refused for being a link.
  ASSERT_EQ(symlink((dir_ + "/own").c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/link", me));
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/file", me));
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/missing", me));
}

// Mode 0700 exactly: any other bit, or one of the owner's missing, and the
// folder is not private.
TEST_F(InstanceFolderTest, EveryBitOfTheModeCounts) {
  const uid_t me = getuid();
  for (mode_t bit = 1; bit <= 04000; bit <<= 1) {
    const mode_t mode = (0700 & bit) != 0 ? 0700 & ~bit : 0700 | bit;
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
    const std::string path = Folder("mode" + std::to_string(mode), mode);
    EXPECT_FALSE(IsPrivateFolder(path, me));
    EXPECT_FALSE(IsUsableInstanceFolder(path, me));
    chmod(path.c_str(), 0700);
  }
}

// Where a candidate stands: only in a folder that nobody else may swap it
// in (a folder of the user's or root's that others may not write, or may
// only with the sticky bit, as /tmp) is it made, or used as it is.
TEST_F(InstanceFolderTest, TheFolderThatHoldsACandidate) {
  const uid_t me = getuid();
  struct Case {
    const char* name;
    mode_t mode;        // the holding folder's
    bool link = false;  // the holding folder is a link to such a folder
    uid_t owner = 0;    // someone else, when not 0 (root only)
    bool safe;
  };
  std::vector<Case> cases = {
      {"the user's own", 0755, false, 0, true},
      {"writable by others", 0777, false, 0, false},
      {"writable by others alone", 0757, false, 0, false},
      {"writable by others, sticky", 01777, false, 0, true},
      {"a link to a folder of the user's", 0755, true, 0, false},
  };
  if (geteuid() == 0) cases.push_back({"someone else's", 0755, false, 65534, false});
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string real = Folder("holder" + std::to_string(++number), 0700);
    std::string holder = real;
    if (c.link) {
      holder = real + "-link";
      ASSERT_EQ(symlink(real.c_str(), holder.c_str()), 0);
    }
    const std::string fallback = Folder("fallback" + std::to_string(number), 0700);
    // The holding folder as the case has it, and back as the user's.
    auto arrange = [&real, &c] {
      ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
      if (c.owner != 0) {
        ASSERT_EQ(chown(real.c_str(), c.owner, c.owner), 0);
      }
    };
    auto restore = [&real, me] {
      ASSERT_EQ(chown(real.c_str(), me, getgid()), 0);
      ASSERT_EQ(chmod(real.c_str(), 0700), 0);
    };
    // A candidate that is missing is made only where it is safe (the
    // first, the system's runtime folder, is never made).
    arrange();
    const std::string missing = holder + "/made";
    EXPECT_EQ(ChooseInstanceFolder({dir_ + "/no-runtime", missing, fallback}, me).folder,
              c.safe ? missing : fallback);
    restore();
    EXPECT_EQ(std::filesystem::exists(real + "/made"), c.safe);
    // One of the user's, private, is used only where it is safe.
    const std::string there = holder + "/there";
    ASSERT_EQ(mkdir((real + "/there").c_str(), 0700), 0);
    arrange();
    EXPECT_EQ(IsUsableInstanceFolder(there, me), c.safe);
    EXPECT_EQ(ChooseInstanceFolder({there, fallback}, me).folder, c.safe ? there : fallback);
    restore();
  }
}

// A umask that takes the user's own bits does not leave a made folder that
// the rule cannot use.
TEST_F(InstanceFolderTest, AFolderIsMadePrivateWhateverTheUmask) {
  const std::string made = dir_ + "/made";
  const mode_t old = umask(0277);
  const InstanceFolderChoice choice = ChooseInstanceFolder({dir_ + "/runtime", made}, getuid());
  umask(old);
  EXPECT_EQ(choice.folder, made) << choice.problem;
  EXPECT_TRUE(IsPrivateFolder(made, getuid()));
}

TEST_F(InstanceFolderTest, FoldersOthersCouldReachAreSkipped) {
  const std::string open = Folder("open", 0777);
  const std::string group = Folder("group", 0770);
  // The third folder does not exist yet. Acquire passes over the first two and makes this one with
  // private access; the skipped ones must stay empty, without a lock or socket left behind.
  SingleInstance instance({open, group, dir_ + "/made"}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst) << instance.Problem();
  EXPECT_EQ(instance.Folder(), dir_ + "/made");
  EXPECT_TRUE(IsPrivateFolder(dir_ + "/made", getuid()));
  EXPECT_TRUE(std::filesystem::is_empty(open));
  EXPECT_TRUE(std::filesystem::is_empty(group));
}

TEST_F(InstanceFolderTest, NoUsableFolderRefuses) {
  const std::string open = Folder("open", 0777);
  std::ofstream(dir_ + "/file") << "x";
  SingleInstance instance({dir_ + "/missing-runtime", open, dir_ + "/file"}, getuid());
  // The first candidate is the system's runtime folder: never made.
  EXPECT_EQ(instance.Acquire(), SingleInstance::Role::kRefused);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing-runtime"));
  // The text names each rejected folder with its own reason, in the order of the candidates. The
  // missing runtime folder is not listed, as there is nothing there to remove.
  EXPECT_EQ(instance.Problem(),
            "not started: there is no private folder for the rule that only one copy runs. "
            "These folders are someone else's or open to others (remove them or ask the "
            "administrator):\n  " +
                open + " (not the user's own, or open to others)\n  " + dir_ +
                "/file (not a folder)");
  EXPECT_TRUE(std::filesystem::is_empty(open));
}

TEST_F(InstanceFolderTest, AFolderTooLongForASocketIsSkipped) {
  std::string deep = dir_;
  // sizeof counts the terminating NUL, so the loop stops at the first length where folder,
  // "/tavolin.socket" and NUL no longer fit sun_path. With the 108 bytes of Linux, the name takes
  // 16 and the folder ends up with at least 93 characters.
  while (deep.size() + sizeof "/tavolin.socket" <= sizeof(sockaddr_un::sun_path)) {
    deep += "/dddddddddd";
  }
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  // Makes the folder private, so that its length is the only reason left to skip it.
  ASSERT_EQ(chmod(deep.c_str(), 0700), 0);
  const std::string fits = Folder("fits", 0700);
  SingleInstance instance({deep, fits}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst) << instance.Problem();
  EXPECT_EQ(instance.Folder(), fits);
  EXPECT_TRUE(std::filesystem::is_empty(deep));

  // With no other candidate the long path leads to a refusal instead of a skip, and the message
  // gives the length as the reason.
  SingleInstance alone({deep}, getuid());
  EXPECT_EQ(alone.Acquire(), SingleInstance::Role::kRefused);
  EXPECT_NE(alone.Problem().find("\n  " + deep + " (too long a path for a socket)"),
            std::string::npos)
      << alone.Problem();
}

}  // namespace
}  // namespace tavolin
