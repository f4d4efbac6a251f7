// The one-copy rule: the request line, the instance folder and its locks,
// and a request carried from a second copy to the first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>

#include "core/instance/instancefolder.h"
#include "core/instance/lockfile.h"
#include "qtapp.h"
#include "testutil.h"
#include "ui/app/activation.h"
#include "ui/app/listener.h"
#include "ui/app/singleinstance.h"
#include "ui/main/umain.h"

namespace tavolin {
namespace {

using Kind = ActivationRequest::Kind;

TEST(RequestTest, WhatIsActedOnAndWhatIsDropped) {
  struct Case {
    std::string bytes;
    RequestState state;
    Kind kind = Kind::kPlain;
    std::string token = {};
  };
  const std::string longest(kMaxTokenLength, 'a');
  const Case cases[] = {
      {"activate\n", RequestState::kComplete},
      {"activate-x11 host-12-tavolin_TIME345\n", RequestState::kComplete, Kind::kStartupId,
       "host-12-tavolin_TIME345"},
      {"activate-wayland 3a33:7e/e3+d=a@d;9,1.5_e\n", RequestState::kComplete,
       Kind::kActivationToken, "3a33:7e/e3+d=a@d;9,1.5_e"},
      {"activate-wayland " + longest + "\n", RequestState::kComplete, Kind::kActivationToken,
       longest},
      // Still on the way.
      {"", RequestState::kIncomplete},
      {"activat", RequestState::kIncomplete},
      {"activate", RequestState::kIncomplete},
      {"activate-", RequestState::kIncomplete},
      {"activate-x11 abc", RequestState::kIncomplete},
      // Never a request.
      {"activate-wayland " + longest + "a", RequestState::kInvalid},
      {"activate-wayland " + longest + "a\n", RequestState::kInvalid},
      {"activate\n\n", RequestState::kInvalid},
      {"activate\nactivate\n", RequestState::kInvalid},
      {"activate \n", RequestState::kInvalid},
      {"ACTIVATE\n", RequestState::kInvalid},
      {"activate\r\n", RequestState::kInvalid},
      {" activate\n", RequestState::kInvalid},
      {"activate-x11\n", RequestState::kInvalid},
      {"activate-x11 \n", RequestState::kInvalid},
      {"activate-x11 a b\n", RequestState::kInvalid},
      {"activate-x11 a\"b", RequestState::kInvalid},
      {"activate-x11 caf\xc3\xa9\n", RequestState::kInvalid},
      {std::string("activate-x11 a\0b\n", 17), RequestState::kInvalid},
      {"activate-mir token\n", RequestState::kInvalid},
      {"x", RequestState::kInvalid},
      {"\n", RequestState::kInvalid},
  };
  for (const Case& c : cases) {
    ActivationRequest request{Kind::kStartupId, "left over"};
    EXPECT_EQ(CheckRequest(c.bytes, &request), c.state) << c.bytes;
    if (c.state != RequestState::kComplete) continue;
    EXPECT_EQ(request.kind, c.kind) << c.bytes;
    EXPECT_EQ(request.token, c.token) << c.bytes;
  }
  // The longest line there can be, the longest verb with the longest token:
  // the listener reads no further.
  EXPECT_EQ(std::string("activate-wayland " + longest + "\n").size(), kMaxRequestLength);
}

TEST(RequestTest, LinesOfTheSecondCopy) {
  EXPECT_EQ(RequestLine({}), "activate\n");
  EXPECT_EQ(RequestLine({Kind::kStartupId, "id_TIME1"}), "activate-x11 id_TIME1\n");
  EXPECT_EQ(RequestLine({Kind::kActivationToken, "t"}), "activate-wayland t\n");
  // A token that could not pass is not sent: the plain request still is.
  EXPECT_EQ(RequestLine({Kind::kStartupId, "with blank"}), "activate\n");
  EXPECT_EQ(RequestLine({Kind::kActivationToken, ""}), "activate\n");
  EXPECT_EQ(RequestLine({Kind::kActivationToken, std::string(kMaxTokenLength + 1, 'a')}),
            "activate\n");
  for (const ActivationRequest& request :
       {ActivationRequest{}, ActivationRequest{Kind::kStartupId, "a-b_TIME9"},
        ActivationRequest{Kind::kActivationToken, std::string(kMaxTokenLength, 'z')}}) {
    ActivationRequest back;
    EXPECT_EQ(CheckRequest(RequestLine(request), &back), RequestState::kComplete);
    EXPECT_EQ(back.kind, request.kind);
    EXPECT_EQ(back.token, request.token);
  }
}

TEST(StartupIdTest, TheTimeOfTheLaunch) {
  EXPECT_EQ(StartupIdTime("openbox-1-host-2_TIME12345"), 12345u);
  EXPECT_EQ(StartupIdTime("a_TIME1_TIME4294967295"), 4294967295u);
  EXPECT_EQ(StartupIdTime("a_TIME4294967296"), 0u);
  EXPECT_EQ(StartupIdTime("a_TIME"), 0u);
  EXPECT_EQ(StartupIdTime("a_TIME12x"), 0u);
  EXPECT_EQ(StartupIdTime("no-time"), 0u);
}

TEST(InstanceFoldersTest, DerivedFromTheUserIdAndThePasswordDatabase) {
  const std::vector<std::string> shared = {"/run/user/1000", "/tmp/tavolin-1000",
                                           "/var/tmp/tavolin-1000"};
  auto with = [&shared](const std::string& last) {
    std::vector<std::string> all = shared;
    all.push_back(last);
    return all;
  };
  EXPECT_EQ(InstanceFolderCandidates(1000, "/home/a"), with("/home/a/.tavolin-1000"));
  EXPECT_EQ(InstanceFolderCandidates(1000, "/home/a//"), with("/home/a/.tavolin-1000"));
  EXPECT_EQ(InstanceFolderCandidates(1000, "/"), with("/.tavolin-1000"));
  EXPECT_EQ(InstanceFolderCandidates(1000, ""), shared);
  EXPECT_EQ(InstanceFolderCandidates(1000, "home/a"), shared);
}

TEST(LogFolderTest, TheFolderOfTheLog) {
  EXPECT_EQ(LogFolder(DeriveFileNames("/opt/Tools/tavolin")), "/opt/Tools");
  EXPECT_EQ(LogFolder(DeriveFileNames("/tavolin")), "/");
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  testing::TempFolder folder_{"tavolin-instance"};
  const std::string dir_ = folder_.Path();
};

TEST_F(SingleInstanceTest, PrivateFolders) {
  const uid_t me = getuid();
  EXPECT_TRUE(IsPrivateFolder(Folder("own", 0700), me));
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/own", me + 1));
  EXPECT_FALSE(IsPrivateFolder(Folder("group", 0750), me));
  EXPECT_FALSE(IsPrivateFolder(Folder("others", 0701), me));
  EXPECT_FALSE(IsPrivateFolder(Folder("sticky", 01700), me));
  ASSERT_EQ(symlink((dir_ + "/own").c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/link", me));
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/file", me));
  EXPECT_FALSE(IsPrivateFolder(dir_ + "/missing", me));
}

TEST_F(SingleInstanceTest, TheFirstHoldsTheLockTheSecondFindsIt) {
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime, dir_ + "/fixed"}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst) << first.Problem();
  EXPECT_EQ(first.Folder(), runtime);
  struct stat st;
  ASSERT_EQ(lstat((runtime + "/tavolin.socket").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((runtime + "/tavolin.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SingleInstance second({runtime, dir_ + "/fixed"}, getuid());
  EXPECT_EQ(second.Acquire(), SingleInstance::Role::kSecond);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fixed")) << "the second looked further";

  first.Withdraw();
  EXPECT_FALSE(std::filesystem::exists(runtime + "/tavolin.socket"));
}

TEST_F(SingleInstanceTest, FoldersOthersCouldReachAreSkipped) {
  const std::string open = Folder("open", 0777);
  const std::string group = Folder("group", 0770);
  SingleInstance instance({open, group, dir_ + "/made"}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst) << instance.Problem();
  EXPECT_EQ(instance.Folder(), dir_ + "/made");
  EXPECT_TRUE(IsPrivateFolder(dir_ + "/made", getuid()));
  EXPECT_TRUE(std::filesystem::is_empty(open));
  EXPECT_TRUE(std::filesystem::is_empty(group));
}

TEST_F(SingleInstanceTest, NoUsableFolderRefuses) {
  const std::string open = Folder("open", 0777);
  std::ofstream(dir_ + "/file") << "x";
  SingleInstance instance({dir_ + "/missing-runtime", open, dir_ + "/file"}, getuid());
  // The first candidate is the system's runtime folder: never made.
  EXPECT_EQ(instance.Acquire(), SingleInstance::Role::kRefused);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing-runtime"));
  EXPECT_EQ(instance.Problem(),
            "not started: there is no private folder for the rule that only one copy runs. "
            "These folders are someone else's or open to others (remove them or ask the "
            "administrator):\n  " +
                open + " (not the user's own, or open to others)\n  " + dir_ +
                "/file (not a folder)");
  EXPECT_TRUE(std::filesystem::is_empty(open));
}

TEST_F(SingleInstanceTest, AStartWaitsForACopyThatIsEnding) {
  const std::string runtime = Folder("runtime", 0700);
  // An ending copy: it holds the lock, its socket is gone already.
  const int ending = open((runtime + "/tavolin.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(ending, LOCK_EX), 0);
  std::thread end([ending] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(ending);
  });
  SingleInstance next({runtime}, getuid());
  EXPECT_EQ(next.Acquire(), SingleInstance::Role::kFirst);
  end.join();
}

TEST_F(SingleInstanceTest, ACopyThatClosesUnansweredWasEnding) {
  const std::string runtime = Folder("runtime", 0700);
  // A copy that holds the lock and listens, but takes no request.
  const int lock = open((runtime + "/tavolin.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/tavolin.socket", runtime.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 4), 0);

  for (const bool closes : {true, false}) {
    SingleInstance second({runtime}, getuid());
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::kSecond);
    const int taken = accept(listening, nullptr, nullptr);
    ASSERT_GE(taken, 0);
    if (closes) close(taken);
    EXPECT_EQ(second.ActivatePreviousInstance({}),
              closes ? SingleInstance::Delivery::kGone : SingleInstance::Delivery::kNoAnswer);
    if (!closes) close(taken);
  }
  close(listening);
  close(lock);
}

TEST_F(SingleInstanceTest, TheProgramFolderIsLockedOnce) {
  using FolderLock = SingleInstance::FolderLock;
  const std::string program = Folder("program", 0755);
  // Anyone who may read the folder can lock the folder itself, and the files
  // others may open: neither keeps the program out.
  const int folder = open(program.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  SingleInstance first({Folder("a", 0700)}, getuid());
  SingleInstance second({Folder("b", 0700)}, getuid());
  EXPECT_EQ(first.LockProgramFolder(program), FolderLock::kLocked);
  EXPECT_EQ(second.LockProgramFolder(program), FolderLock::kHeldElsewhere);
  close(folder);
  // A folder where no lock file can be made is no reason to refuse.
  EXPECT_EQ(second.LockProgramFolder(dir_ + "/missing"), FolderLock::kLocked);
  struct stat st;
  ASSERT_EQ(lstat((program + "/tavolin.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program), {}), 1);
}

TEST_F(SingleInstanceTest, TheInstanceFolderMayBeTheProgramFolder) {
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance instance({runtime}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst);
  EXPECT_EQ(instance.LockProgramFolder(runtime), SingleInstance::FolderLock::kLocked);
}

// Whatever stands where a lock file is to be is never used as one, and the
// start is refused with the path and what is there; nothing of it changes.
TEST_F(SingleInstanceTest, PlantedLockFilesAreRefused) {
  using FolderLock = SingleInstance::FolderLock;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    std::string what;  // after the path in the problem
  };
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "the user's own file";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  std::vector<Case> cases = {
      {"a link to a file of the user's",
       [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); },
       " is a link"},
      {"a dangling link",
       [&](const std::string& path) {
         ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), path.c_str()), 0);
       },
       " is a link"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       " is a FIFO"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
       " is a folder"},
      {"a socket", [](const std::string& path) { ASSERT_TRUE(testing::BindSocketAt(path)); },
       " is a socket"},
      {"a file others may open",
       [](const std::string& path) {
         std::ofstream(path) << "";
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       },
       " may be opened by others (mode 0644)"},
  };
  if (geteuid() == 0) {
    cases.push_back({"someone else's file",
                     [](const std::string& path) {
                       std::ofstream(path) << "";
                       ASSERT_EQ(chmod(path.c_str(), 0600), 0);
                       ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                     },
                     " belongs to someone else (user id 65534)"});
  }
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = Folder("program" + std::to_string(++number), 0755);
    const std::string lock = program + "/tavolin.lock";
    c.plant(lock);
    struct stat before;
    ASSERT_EQ(lstat(lock.c_str(), &before), 0);
    const std::string expected = "not started: " + lock + c.what +
                                 ", not a lock file of the user's own that nobody else can "
                                 "open; remove it (or ask the administrator to)";

    SingleInstance instance({Folder("instance" + std::to_string(number), 0700)}, getuid());
    EXPECT_EQ(instance.LockProgramFolder(program), FolderLock::kRefused);
    EXPECT_EQ(instance.Problem(), expected);

    // The same in the instance folder.
    const std::string runtime = Folder("runtime" + std::to_string(number), 0700);
    c.plant(runtime + "/tavolin.lock");
    SingleInstance second({runtime}, getuid());
    EXPECT_EQ(second.Acquire(), SingleInstance::Role::kRefused);
    EXPECT_EQ(second.Problem(), "not started: " + runtime + "/tavolin.lock" + c.what +
                                    ", not a lock file of the user's own that nobody else can "
                                    "open; remove it (or ask the administrator to)");
    EXPECT_FALSE(std::filesystem::exists(runtime + "/tavolin.socket"));

    struct stat after;
    ASSERT_EQ(lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(std::make_tuple(after.st_ino, after.st_mode, after.st_uid, after.st_size),
              std::make_tuple(before.st_ino, before.st_mode, before.st_uid, before.st_size));
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own file");
}

// A umask that takes the user's own bits does not leave a lock file that
// the next start cannot open.
TEST_F(SingleInstanceTest, ALockFileIsTheUsersToOpenWhateverTheUmask) {
  const std::string lock = dir_ + "/tavolin.lock";
  const mode_t old = umask(0277);
  std::string problem;
  const int first = OpenLockFile(lock, getuid(), &problem);
  umask(old);
  ASSERT_GE(first, 0) << problem;
  close(first);
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const int again = OpenLockFile(lock, getuid(), &problem);
  EXPECT_GE(again, 0) << problem;
  close(again);
}

TEST_F(SingleInstanceTest, AFolderTooLongForASocketIsSkipped) {
  std::string deep = dir_;
  while (deep.size() + sizeof "/tavolin.socket" <= sizeof(sockaddr_un::sun_path)) {
    deep += "/dddddddddd";
  }
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  ASSERT_EQ(chmod(deep.c_str(), 0700), 0);
  const std::string fits = Folder("fits", 0700);
  SingleInstance instance({deep, fits}, getuid());
  ASSERT_EQ(instance.Acquire(), SingleInstance::Role::kFirst) << instance.Problem();
  EXPECT_EQ(instance.Folder(), fits);
  EXPECT_TRUE(std::filesystem::is_empty(deep));

  SingleInstance alone({deep}, getuid());
  EXPECT_EQ(alone.Acquire(), SingleInstance::Role::kRefused);
  EXPECT_NE(alone.Problem().find("\n  " + deep + " (too long a path for a socket)"),
            std::string::npos)
      << alone.Problem();
}

// Processes of the user's that connect as fast as they can do not take the
// event loop: each time the socket is readable the copy takes a few
// connections, and the timers and the window have their turn before the
// next ones. (An accept loop without a bound took every connection as it
// came, and held up the minute for seconds under a flood.)
TEST_F(SingleInstanceTest, AFewConnectionsAreTakenEachTime) {
  testing::TestApplication();
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst);
  first.Listen();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/tavolin.socket", runtime.c_str());
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  };
  // Connections that wait in the queue, each taken one becomes a descriptor
  // of the copy's.
  constexpr int kWaiting = 2 * RequestListener::kAcceptsPerWakeup;
  std::vector<int> clients;
  for (int i = 0; i < kWaiting; ++i) {
    clients.push_back(socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(connect(clients.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  const auto before = descriptors();
  QCoreApplication::processEvents();
  EXPECT_EQ(descriptors() - before, RequestListener::kAcceptsPerWakeup);
  for (int i = 0; i < 100 && descriptors() - before < kWaiting; ++i) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(descriptors() - before, kWaiting);
  for (const int fd : clients) close(fd);
}

TEST_F(SingleInstanceTest, RequestsReachTheFirstCopy) {
  testing::TestApplication();
  const std::string runtime = Folder("runtime", 0700);
  SingleInstance first({runtime}, getuid());
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::kFirst);
  std::vector<ActivationRequest> received;
  QObject::connect(&first, &SingleInstance::activationRequested,
                   [&received](const ActivationRequest& r) { received.push_back(r); });
  first.Listen();

  auto send = [&runtime](const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/tavolin.socket", runtime.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  send("activate-x11 bad token\n");
  send("activate-wayland " + std::string(kMaxTokenLength + 1, 't') + "\n");
  for (const ActivationRequest& request :
       {ActivationRequest{Kind::kStartupId, "launcher-1_TIME77"}, ActivationRequest{}}) {
    // The second copy waits for the answer, which the first gives from its
    // event loop.
    SingleInstance::Delivery delivery = SingleInstance::Delivery::kGone;
    std::thread second([&runtime, &request, &delivery] {
      SingleInstance instance({runtime}, getuid());
      if (instance.Acquire() == SingleInstance::Role::kSecond)
        delivery = instance.ActivatePreviousInstance(request);
    });
    const std::size_t before = received.size();
    QElapsedTimer waited;
    waited.start();
    while (received.size() == before && waited.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    second.join();
    EXPECT_EQ(delivery, SingleInstance::Delivery::kTaken);
  }
  QElapsedTimer elapsed;
  elapsed.start();
  while (received.size() < 2 && elapsed.elapsed() < 10000) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].kind, Kind::kStartupId);
  EXPECT_EQ(received[0].token, "launcher-1_TIME77");
  EXPECT_EQ(received[1].kind, Kind::kPlain);
  first.Withdraw();
}

}  // namespace
}  // namespace tavolin
