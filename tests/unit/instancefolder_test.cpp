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
