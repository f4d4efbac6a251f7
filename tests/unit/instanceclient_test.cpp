// The second start's side of the one-copy rule: a copy that holds the lock
// and does not answer, or cannot be reached.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "instancefolders.h"
#include "ui/app/singleinstance.h"

namespace tavolin {
namespace {

class InstanceClientTest : public testing::InstanceFoldersTest {};

TEST_F(InstanceClientTest, ACopyThatClosesUnansweredWasEnding) {
  const std::string runtime = Folder("runtime", 0700);
  // A copy that holds the lock and listens, but takes no request.
  const int lock = open((runtime + "/tavolin.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = testing::UnixAddress(runtime + "/tavolin.socket");
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 4), 0);

  for (const bool closes : {true, false}) {
    SingleInstance second({runtime}, getuid());
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::kSecond);
    const int taken = testing::AcceptWithin(listening, 5000);
    ASSERT_GE(taken, 0) << "the second start did not connect";
    if (closes) close(taken);
    EXPECT_EQ(second.ActivatePreviousInstance({}),
              closes ? SingleInstance::Delivery::kGone : SingleInstance::Delivery::kNoAnswer);
    if (!closes) close(taken);
  }
  close(listening);
  // Its socket gone, the copy still holds the lock: nothing was delivered.
  ASSERT_EQ(unlink(address.sun_path), 0);
  SingleInstance second({runtime}, getuid());
  ASSERT_EQ(second.Acquire(), SingleInstance::Role::kSecond);
  EXPECT_EQ(second.ActivatePreviousInstance({}), SingleInstance::Delivery::kNoAnswer);
  close(lock);
}

}  // namespace
}  // namespace tavolin
