// The one-copy rule put together: the first copy holds the lock and listens,
// the second finds it.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A start that takes the lock asks the sockets of the other candidate
// folders first: a copy that chose one of them at its start (the system's
// runtime folder did not exist yet, or another folder was planted then)
// is the one that runs. Only a folder the rule could use is asked.
TEST_F(SingleInstanceTest, ACopyInAnotherCandidateFolderIsFound) {
  struct Case {
    const char* name;
    mode_t otherMode;  // of the other candidate folder
    bool listening;    // a copy listens on its socket (else one left behind)
    SingleInstance::Role role;
  };
  const std::vector<Case> cases = {
      {"a copy listens there", 0700, true, SingleInstance::Role::kSecond},
      {"a socket left by a copy that is gone", 0700, false, SingleInstance::Role::kFirst},
      {"a folder open to others", 0755, true, SingleInstance::Role::kFirst},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string runtime = Folder("runtime" + std::to_string(++number), 0700);
    const std::string other = Folder("other" + std::to_string(number), 0700);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = testing::UnixAddress(other + "/tavolin.socket");
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (c.listening) {
      ASSERT_EQ(listen(listening, 4), 0);
    } else {
      close(listening);
    }
    ASSERT_EQ(chmod(other.c_str(), c.otherMode), 0);

    SingleInstance next({runtime, other}, getuid());
    EXPECT_EQ(next.Acquire(), c.role);
    EXPECT_EQ(next.Folder(), runtime);
    EXPECT_EQ(std::filesystem::exists(runtime + "/tavolin.socket"),
              c.role == SingleInstance::Role::kFirst);
    if (c.listening) {
      if (c.role == SingleInstance::Role::kSecond) {
        const int taken = testing::AcceptWithin(listening, 5000);
        EXPECT_GE(taken, 0) << "the start did not connect";
        if (taken >= 0) close(taken);
      }
      close(listening);
    }
    next.Withdraw();
  }
}

}  // namespace
}  // namespace tavolin
