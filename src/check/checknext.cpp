// tavolin-check --log: the next launches, asked of the running copy.

#include "check/checknext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "check/checkends.h"
#include "check/checktext.h"
#include "core/cron/schedulestep.h"
#include "core/instance/client.h"
#include "core/instance/instancefolder.h"
#include "core/platform/filelayout.h"

namespace tavolin {

namespace {

// How long one copy may take to answer.
constexpr int kAnswerBudgetMs = 2000;
// Ticks are a minute apart, so this turns a count of ticks into milliseconds and milliseconds back
// into whole minutes.
constexpr std::int64_t kMinuteMs = 60000;

// The same file, or where either cannot be looked at, one of the names the
// program may have given ours.
bool SameLog(const std::string& ours, const std::string& theirs) {
  struct stat a {
  }, b{};
  // Device and inode numbers match even when the two paths are spelled differently or go through a
  // link. Once both stat calls succeed, their result is final; the names below count only when one
  // of them fails.
  if (::stat(ours.c_str(), &a) == 0 && ::stat(theirs.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  const std::vector<std::string> names = check::JournalLogPaths(ours);
  return std::find(names.begin(), names.end(), theirs) != names.end();
}

}  // namespace

// Tries the candidate folders in order and stops at the first copy that writes this log. Copies
// that answer for another log, or do not answer, are only remembered, since a later folder may
// still hold the right one.
RunningCopyAnswer AskRunningCopy(const std::string& logFileName) {
  RunningCopyAnswer answer;
  const uid_t uid = getuid();
  bool silent = false;
  for (const std::string& folder : InstanceFolderCandidates(uid, PasswdHome(uid))) {
    // This test comes before the connection, so a folder that fails it is never asked and leaves
    // no trace in the answer.
    if (!IsUsableInstanceFolder(folder, uid)) continue;
    const int fd = ConnectTo(SocketPathIn(folder));
    if (fd < 0) continue;
    InstanceStatus status;
    const bool told = AskStatus(fd, kAnswerBudgetMs, &status);
    ::close(fd);
    if (!told) {
      // The log of a silent copy is unknown, so the search goes on and the silence matters only if
      // no later copy matches.
      silent = true;
    } else if (SameLog(logFileName, status.logPath)) {
      answer.found = RunningCopyAnswer::Found::kAnswered;
      answer.status = std::move(status);
      return answer;
    } else {
      answer.others.push_back(status.logPath);
    }
  }
  // Silence outranks other logs: the silent copy may be the one that writes this log, so the
  // report must not claim that none does.
  if (silent) {
    answer.found = RunningCopyAnswer::Found::kNoAnswer;
  } else if (!answer.others.empty()) {
    answer.found = RunningCopyAnswer::Found::kOtherLog;
  }
  return answer;
}

// The first tick is msToTick away, so only the ticks after it add a minute each. With msToTick
// 20000 and 3 ticks to go, the result is 20000 + 2 * 60000 = 140000.
std::int64_t MsToLaunch(const SlotStatus& slot, std::int64_t msToTick) {
  const std::int64_t ticks = TicksToLaunch(slot.interval, slot.count);
  if (ticks == 0) return -1;
  return msToTick + (ticks - 1) * kMinuteMs;
}

std::string DurationText(std::int64_t ms) {
  // Adding half a minute before the division rounds to the nearest minute: 89999 ms gives 1 and
  // 90000 ms gives 2. The lower bound of 1 keeps the text from being empty, as zero parts are left
  // out below.
  const std::int64_t minutes = std::max<std::int64_t>(1, (ms + kMinuteMs / 2) / kMinuteMs);
  const std::int64_t days = minutes / (24 * 60);
  const std::int64_t hours = minutes / 60 % 24;
  const std::int64_t rest = minutes % 60;
  std::string text;
  auto add = [&text](std::int64_t value, const char* unit) {
    if (value == 0) return;
    if (!text.empty()) text += ' ';
    text += std::to_string(value) + " " + unit;
  };
  add(days, "d");
  add(hours, "h");
  add(rest, "min");
  return text;
}

std::string NextLaunchSection(const RunningCopyAnswer& answer,
                              const std::function<std::string(std::int64_t)>& stampIn,
                              std::size_t columns, const check::TextMeasure& measure) {
  const std::size_t width = check::LineWidth(columns);
  std::string out = "\n";
  auto para = [&](const std::string& text, std::string_view first = {},
                  std::string_view next = check::kIndent) {
    out += check::Fold(text, first, next, width, measure);
  };
  using Found = RunningCopyAnswer::Found;
  switch (answer.found) {
    case Found::kNoCopy: para("Next launches: no copy of Tavolin runs for this log."); return out;
    case Found::kOtherLog: {
      std::string logs;
      for (const std::string& log : answer.others) {
        logs += (logs.empty() ? "" : ", ") +
                (log.empty() ? std::string("a log") : check::Printable(log));
      }
      para("Next launches: no copy of Tavolin runs for this log; the one that runs writes " + logs +
           ".");
      return out;
    }
    case Found::kNoAnswer:
      para("Next launches: the running copy of Tavolin did not tell them (no answer in time).");
      return out;
    case Found::kAnswered: break;
  }
  const InstanceStatus& status = answer.status;
  // Both conditions are needed before msToTick may be used as a time; otherwise the slots are
  // described as they would run after Restart cron.
  const bool ticking = status.running && status.msToTick >= 0;
  para(std::string("Next launches, as the running Tavolin tells them") +
       (ticking ? ":" : ": stopped: no launch until Restart cron."));
  if (status.inUse.empty()) para("none: no entry in use", check::kIndent);
  for (const SlotStatus& slot : status.inUse) {
    const std::string name = "Slot " + std::to_string(slot.slot) + ": ";
    // After a Restart cron the first tick comes a full minute later.
    const std::int64_t ms = MsToLaunch(slot, ticking ? status.msToTick : kMinuteMs);
    std::string text;
    // MsToLaunch gives -1 for every slot that is not launched, so the interval is looked at again
    // to tell the reason.
    if (ms < 0 && slot.interval < 0) {
      text = "no launch (its interval is " + std::to_string(slot.interval) + ")";
    } else if (ms < 0) {
      text = "no launch until the cron file is read again (its count, " +
             std::to_string(slot.count) + ", is at or past its interval, " +
             std::to_string(slot.interval) + ")";
    } else if (ticking) {
      text = "next launch in " + DurationText(ms) + ", at " + stampIn(ms);
    } else {
      // No clock time is given here, because the moment depends on when the user restarts cron.
      text = DurationText(ms) + " after Restart cron";
    }
    para(name + text, check::kIndent, std::string(check::kIndent) + "      ");
  }
  return out;
}

}  // namespace tavolin
