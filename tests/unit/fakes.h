#pragma once
// Stand-ins for the services that need a window, the clock or a process.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/journal.h"
#include "core/launch/journal.h"
#include "core/launch/launcher.h"
#include "core/log/activitylog.h"
#include "core/platform/clock.h"
#include "core/platform/dialogs.h"
#include "core/platform/errors.h"
#include "core/platform/timer.h"

namespace tavolin::testing {

// Records every assignment; Tick() calls the handler as an expiry would.
class FakeTimer : public Timer {
 public:
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool value) override {
    if (value && failToArm) throw Exception("Not enough timers available");
    enabled = value;
    assignments.push_back(std::string("Enabled=") + (value ? "True" : "False"));
  }
  std::uint16_t Interval() const override { return interval; }
  void SetInterval(std::uint16_t value) override {
    interval = value;
    assignments.push_back("Interval=" + std::to_string(value));
  }
  std::int64_t MsToNextExpiry() const override { return enabled ? msToNextExpiry : -1; }
  // One expiry; a running timer only.
  void Tick() {
    if (enabled && OnTimer) OnTimer();
  }

  bool enabled = false;
  std::uint16_t interval = 1000;
  bool failToArm = false;
  std::int64_t msToNextExpiry = 60000;  // while enabled
  std::vector<std::string> assignments;
};

// Records the lines; a line whose prefix matches `failOn` raises.
class FakeLog : public ActivityLog {
 public:
  void WriteLogLine(std::string_view prefix) override {
    std::string line(prefix);
    if (failCode && (failOn.empty() || line == failOn)) throw EInOutError(failCode);
    lines.push_back(line);
  }
  int failCode = 0;    // 0: never fails
  std::string failOn;  // empty: every line fails while failCode is set
  std::vector<std::string> lines;
};

class FakeDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& message) override { errors.push_back(message); }
  int ConfirmClose(const std::string& text) override {
    confirmations.push_back(text);
    return answer;
  }
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> confirmations;
  int answer = 1;
};

// Records every command line; the result comes from `result`.
class FakeLauncher : public Launcher {
 public:
  std::uint16_t WinExec(const char* commandLine, int showCommand) override {
    launches.emplace_back(commandLine);
    shows.push_back(showCommand);
    return result ? result(commandLine) : std::uint16_t{kExecStarted};
  }
  // An entry's launch is a WinExec too; a cut command is refused unseen.
  std::uint16_t LaunchEntry(int slot, const char* commandLine, bool commandCut) override {
    if (commandCut) {
      cutSlots.push_back(slot);
      return kExecFailed;
    }
    entrySlots.push_back(slot);
    return WinExec(commandLine, SW_SHOW);
  }
  std::function<std::uint16_t(const std::string&)> result;
  std::vector<std::string> launches;
  std::vector<int> shows;
  std::vector<int> entrySlots;  // the slot of each entry's launch
  std::vector<int> cutSlots;    // the entries refused as cut
};

// The journal in memory: every record sent, and a stream for each ask.
// `reachable` false is a machine without journald: Send fails, StreamFd
// gives -1 (ENOENT). A stream is the write end of a pipe whose read end
// the fake keeps, so that a test reads what the program wrote, and sees
// its end once every writer has closed it.
class FakeJournal : public Journal {
 public:
  ~FakeJournal() override {
    for (const Stream& stream : streams) ::close(stream.readFd);
  }
  bool Send(const JournalRecord& record) override {
    if (!reachable) return false;
    records.push_back(record);
    return true;
  }
  int StreamFd(const std::string& identifier) override {
    if (!reachable) {
      errno = ENOENT;
      return -1;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    streams.push_back({identifier, ends[0]});
    return ends[1];
  }
  // Everything the stream `index` carries, up to its end (blocking).
  std::string ReadStream(std::size_t index) const {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(streams.at(index).readFd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  struct Stream {
    std::string identifier;
    int readFd;
  };
  bool reachable = true;
  std::vector<JournalRecord> records;
  std::vector<Stream> streams;
};

class FakeClock : public Clock {
 public:
  LocalDateTime Now() const override { return now; }
  LocalDateTime now;
};

// The journal's records in memory, matched as sd-journal matches them: every
// field named, any of the values of a field named more than once.
class MemoryJournal : public check::Journal {
 public:
  struct Record {
    check::JournalUsec stamp = 0;
    std::vector<std::pair<std::string, std::string>> fields;
  };

  void Add(check::JournalUsec stamp, std::vector<std::pair<std::string, std::string>> fields) {
    records.push_back({stamp, std::move(fields)});
  }

  bool Exists() override { return exists; }

  bool Walk(const std::vector<std::string>& matches, check::JournalUsec from,
            Direction direction) override {
    ++walks;
    walk_.clear();
    at_ = 0;
    std::map<std::string, std::vector<std::string>> wanted;
    for (const std::string& match : matches) {
      const std::size_t equals = match.find('=');
      if (equals == 0 || equals == std::string::npos) return false;
      wanted[match.substr(0, equals)].push_back(match.substr(equals + 1));
    }
    for (const Record& record : records) {
      if (direction == Direction::kBackward ? record.stamp > from : record.stamp < from) continue;
      const bool holds = std::all_of(wanted.begin(), wanted.end(), [&](const auto& field) {
        return std::any_of(record.fields.begin(), record.fields.end(), [&](const auto& item) {
          return item.first == field.first &&
                 std::find(field.second.begin(), field.second.end(), item.second) !=
                     field.second.end();
        });
      });
      if (holds) walk_.push_back(&record);
    }
    std::stable_sort(walk_.begin(), walk_.end(),
                     [](const Record* a, const Record* b) { return a->stamp < b->stamp; });
    if (direction == Direction::kBackward) std::reverse(walk_.begin(), walk_.end());
    return true;
  }

  bool Next() override {
    if (at_ >= walk_.size()) return false;
    current_ = walk_[at_++];
    return true;
  }

  check::JournalUsec Stamp() override { return current_->stamp; }

  std::optional<std::string> Field(std::string_view name) override {
    for (const auto& [field, value] : current_->fields) {
      if (field == name) return value;
    }
    return std::nullopt;
  }

  bool exists = true;
  std::vector<Record> records;
  int walks = 0;

 private:
  std::vector<const Record*> walk_;
  std::size_t at_ = 0;
  const Record* current_ = nullptr;
};

}  // namespace tavolin::testing
