// tavolin-check --log: one pass through the activity log.

#include "check/checklogscan.h"

#include <algorithm>
#include <cstring>

#include "core/log/logcatalogue.h"

namespace tavolin::check {

namespace {

// The launch lines of every slot, composed by the catalogue: [slot].
struct LaunchPrefixes {
  LaunchPrefixes() {
    for (int slot = 1; slot <= MaxCronEntries; ++slot) {
      ok[static_cast<std::size_t>(slot)] = logline::LaunchOkPrefix(slot);
      error[static_cast<std::size_t>(slot)] = logline::LaunchErrorPrefix(slot);
    }
  }
  std::array<std::string, MaxCronEntries + 1> ok;
  std::array<std::string, MaxCronEntries + 1> error;
};

const LaunchPrefixes& Launches() {
  static const LaunchPrefixes prefixes;
  return prefixes;
}

// The slot whose launch line `text` is, given the prefixes of every slot and
// their common head: 0 when it is none.
int LaunchSlot(std::string_view text, std::string_view head,
               const std::array<std::string, MaxCronEntries + 1>& prefixes) {
  if (!text.starts_with(head)) return 0;
  int slot = 0;
  for (std::size_t i = head.size(); i < text.size() && i < head.size() + 2; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    slot = slot * 10 + (text[i] - '0');
  }
  if (slot < 1 || slot > MaxCronEntries) return 0;
  return text.starts_with(prefixes[static_cast<std::size_t>(slot)]) ? slot : 0;
}

LogLineMatch Matched(LogLineKind kind, std::string_view text, std::size_t prefix, int slot = 0) {
  return {kind, slot, text.substr(prefix)};
}

}  // namespace

LogLineMatch MatchLogLine(std::string_view text) {
  static constexpr std::pair<std::string_view, LogLineKind> kFixed[] = {
      {logline::kBegun, LogLineKind::kBegun},
      {logline::kStopping, LogLineKind::kStopping},
      {logline::kLaunched, LogLineKind::kLaunched},
      {logline::kCronFileRead, LogLineKind::kCronFileRead},
      {logline::kCronFileError, LogLineKind::kCronFileError},
      {logline::kExiting, LogLineKind::kExiting},
  };
  for (const auto& [prefix, kind] : kFixed) {
    if (text.starts_with(prefix)) return Matched(kind, text, prefix.size());
  }
  const LaunchPrefixes& launches = Launches();
  if (const int slot = LaunchSlot(text, logline::kLaunchOkHead, launches.ok)) {
    return Matched(LogLineKind::kLaunchOk, text, launches.ok[static_cast<std::size_t>(slot)].size(),
                   slot);
  }
  if (const int slot = LaunchSlot(text, logline::kLaunchErrorHead, launches.error)) {
    return Matched(LogLineKind::kLaunchError, text,
                   launches.error[static_cast<std::size_t>(slot)].size(), slot);
  }
  return {};
}

std::string_view LineBody(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(LogFile::kCtrlZ), text.size()));
}

void LogScanner::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (afterCr_) {
      afterCr_ = false;
      if (bytes.front() == '\n') {  // the LF of a CR LF
        bytes.remove_prefix(1);
        ++scan_.bytes;
        continue;
      }
    }
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t span =
        lf == nullptr ? bytes.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
    const void* cr = std::memchr(bytes.data(), '\r', span);
    const std::size_t length =
        cr == nullptr ? span
                      : static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
    const std::string_view piece = bytes.substr(0, length);
    if (length == bytes.size()) {  // the line goes on in the next piece
      AddToLine(piece);
      if (pending_.size() < kKeptLineBytes) {
        pending_.append(piece.substr(0, kKeptLineBytes - pending_.size()));
      }
      return;
    }
    AddToLine(piece);
    afterCr_ = bytes[length] == '\r';
    ++scan_.bytes;  // the line end
    if (pending_.empty()) {
      EndLine(piece.substr(0, kKeptLineBytes));
    } else {
      if (pending_.size() < kKeptLineBytes) {
        pending_.append(piece.substr(0, kKeptLineBytes - pending_.size()));
      }
      EndLine(pending_);
      pending_.clear();
    }
    bytes.remove_prefix(length + 1);
  }
}

LogScan LogScanner::Finish() {
  if (lineLength_ > 0) {
    // A Ctrl-Z alone is the end mark of an old editor, no line being written.
    if (!LineBody(pending_).empty()) scan_.tornLine = scan_.lines + 1;
    EndLine(pending_);
    pending_.clear();
  }
  if (runOpen_ && stopped_) EndStretch(Stretch::End::kOpen, {});
  // The ring of the last lines, oldest first.
  std::rotate(scan_.lastLines.begin(),
              scan_.lastLines.begin() + static_cast<std::ptrdiff_t>(nextLastLine_),
              scan_.lastLines.end());
  // The Ctrl-Z where the next start cuts the log, and those that stay.
  const std::uint64_t window = scan_.bytes > kCtrlZWindow ? scan_.bytes - kCtrlZWindow : 0;
  std::uint64_t cutAway = 0;
  for (const CtrlZMark& mark : recentCtrlZ_) {
    if (mark.offset < window) continue;
    if (cutAway++ == 0) scan_.cut = mark;
  }
  scan_.ctrlZStaying = ctrlZCount_ - cutAway;
  if (scan_.ctrlZStaying > 0) scan_.firstStaying = firstCtrlZ_;
  return std::move(scan_);
}

// A piece of the line being read, at scan_.bytes in the log.
void LogScanner::AddToLine(std::string_view piece) {
  for (std::size_t at = piece.find(LogFile::kCtrlZ); at != std::string_view::npos;
       at = piece.find(LogFile::kCtrlZ, at + 1)) {
    const CtrlZMark mark{scan_.bytes + at, scan_.lines + 1, lineLength_ + at + 1};
    if (ctrlZCount_++ == 0) firstCtrlZ_ = mark;
    while (!recentCtrlZ_.empty() && recentCtrlZ_.front().offset + kCtrlZWindow < mark.offset) {
      recentCtrlZ_.pop_front();
    }
    recentCtrlZ_.push_back(mark);
  }
  lineLength_ += piece.size();
  scan_.bytes += piece.size();
}

// The line that ends here; `text` holds its first kKeptLineBytes bytes.
void LogScanner::EndLine(std::string_view text) {
  const std::uint64_t length = lineLength_;
  lineLength_ = 0;
  ++scan_.lines;
  if (length == 0) return;  // an empty line
  KeepLast(text, length);

  const std::string_view body = LineBody(text);
  if (body.empty()) return;
  const LogLineMatch match = MatchLogLine(body);
  if (match.kind == LogLineKind::kOther) {
    if (scan_.otherCount++ < kShownOtherLines) {
      scan_.otherLines.push_back({scan_.lines, std::string(text), length});
    }
    return;
  }
  ++scan_.events;
  Event(match);
}

// Keeps the current line in the ring of the last kShownLastLines lines.
void LogScanner::KeepLast(std::string_view text, std::uint64_t length) {
  if (scan_.lastLines.size() < kShownLastLines) scan_.lastLines.emplace_back();
  KeptLine& kept = scan_.lastLines[nextLastLine_];
  kept.number = scan_.lines;
  kept.text.assign(text);
  kept.length = length;
  nextLastLine_ = (nextLastLine_ + 1) % kShownLastLines;
}

void LogScanner::Event(const LogLineMatch& match) {
  if (match.kind == LogLineKind::kBegun) {
    if (runOpen_) CloseRun(Run::End::kNextStart);
    OpenRun(true, match.stamp);
    StartStretch(match.stamp, true);
    return;
  }
  // A log that begins within a run (its start cut off, or rotated away), or
  // lines after an exit line: a run whose start is not in the log, where
  // the scheduler ran.
  if (!runOpen_) OpenRun(false, match.stamp);
  Run& run = scan_.runs.back();
  run.lastAt.assign(match.stamp);
  switch (match.kind) {
    case LogLineKind::kStopping:
      if (stopped_) {
        ++stretch_.stops;
      } else {
        StartStretch(match.stamp, false);
        stretch_.stops = 1;
      }
      break;
    case LogLineKind::kLaunched:
      if (stopped_) EndStretch(Stretch::End::kLaunched, match.stamp);
      break;
    case LogLineKind::kCronFileError:
      // A reading begins with a stop; where that line is missing, the
      // scheduler is stopped from here.
      if (!stopped_) StartStretch(match.stamp, false);
      if (stretch_.failedReadings++ == 0) stretch_.firstFailed.assign(match.stamp);
      stretch_.lastFailed.assign(match.stamp);
      break;
    case LogLineKind::kLaunchOk:
    case LogLineKind::kLaunchError: {
      SlotTally& tally = scan_.slots[static_cast<std::size_t>(match.slot - 1)];
      if (match.kind == LogLineKind::kLaunchOk) {
        ++tally.ok;
        tally.lastOk.assign(match.stamp);
      } else {
        ++tally.errors;
        tally.lastError.assign(match.stamp);
      }
      // Only a running scheduler launches.
      if (stopped_) EndStretch(Stretch::End::kLaunched, match.stamp);
      break;
    }
    case LogLineKind::kExiting:
      if (stopped_) EndStretch(Stretch::End::kExit, match.stamp);
      run.exitedAt.assign(match.stamp);
      CloseRun(Run::End::kExited);
      break;
    default: break;  // "Cronfile was read at": a "Launched cron at" follows at once
  }
}

void LogScanner::OpenRun(bool begun, std::string_view stamp) {
  if (scan_.runs.size() == kShownRuns) {
    (scan_.runs.front().end == Run::End::kExited ? scan_.earlierExited
                                                 : scan_.earlierWithoutExit)++;
    scan_.runs.pop_front();
  }
  Run& run = scan_.runs.emplace_back();
  run.number = ++scan_.runCount;
  run.begun = begun;
  run.begunAt.assign(stamp);
  run.lastAt.assign(stamp);
  runOpen_ = true;
  stopped_ = false;
}

void LogScanner::CloseRun(Run::End end) {
  if (stopped_) EndStretch(Stretch::End::kRunEnded, {});
  scan_.runs.back().end = end;
  runOpen_ = false;
}

void LogScanner::StartStretch(std::string_view stamp, bool atStart) {
  stretch_ = Stretch{};
  stretch_.atStart = atStart;
  stretch_.from.assign(stamp);
  stopped_ = true;
}

// The scheduler runs again, or the run ends. Every start of the scheduler
// begins with a stop, and so does every reading of the cron file and the
// exit: a stop that is only the first step of a restart, of a reading that
// worked (also the one at start-up) or of the exit is no stretch to tell.
void LogScanner::EndStretch(Stretch::End end, std::string_view stamp) {
  stopped_ = false;
  const bool oneStep = stretch_.stops == 1 && stretch_.failedReadings == 0;
  if (oneStep &&
      (end == Stretch::End::kLaunched || (end == Stretch::End::kExit && !stretch_.atStart))) {
    return;
  }
  stretch_.end = end;
  stretch_.to.assign(stamp);
  Run& run = scan_.runs.back();
  if (run.stretches.size() == kShownStretches) {
    run.stretches.pop_front();
    ++run.earlierStretches;
  }
  run.stretches.push_back(std::move(stretch_));
}

}  // namespace tavolin::check
