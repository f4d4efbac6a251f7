// The one-copy rule put together: the first copy holds the lock and listens,
// the second finds it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "instancefolders.h"
#include "ui/app/singleinstance.h"

namespace tavolin {
namespace {

// Runs two SingleInstance objects in one process over the same two candidate folders, so the
// second must meet the lock that the first took in the runtime folder.
class SingleInstanceTest : public testing::InstanceFoldersTest {};

TEST_F(SingleInstanceTest, TheFirstHoldsTheLockTheSecondFindsIt) {
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime, dir_ + "/fixed"}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst) << first.Problem();
  EXPECT_EQ(first.Folder(), runtime);
  struct stat st;
  // lstat does not follow links, so a symbolic link at this path would not pass for a socket.
  ASSERT_EQ(lstat((runtime + "/tavolin.socket").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((runtime + "/tavolin.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SingleInstance second({runtime, dir_ + "/fixed"}, getuid());
  EXPECT_EQ(second.Acquire(), SingleInstance::Role::kSecond);
  // Going on to the next folder would let the second copy take a lock of its own there and count
  // as first too.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fixed")) << "the second looked further";

  first.Withdraw();
  EXPECT_FALSE(std::filesystem::exists(runtime + "/tavolin.socket"));
}

}  // namespace
}  // namespace tavolin
