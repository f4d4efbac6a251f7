#pragma once
// tavolin-check: what the reader tells, as it reads. The report is made from
// the notes of the program's own reader and the bytes it was handed.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cron/cronreader.h"

namespace tavolin::check {

// The part of the file examined beyond what the reader read.
inline constexpr std::size_t kMaxExamined = 16 * 1024 * 1024;

// An entry the reader loaded, kept beyond the call.
struct EntryNote {
  int slot = 0;
  CronFilePosition at;
  std::string token;
  std::int32_t value = 0;
  bool tokenCut = false;
  bool commandCut = false;
};

// Why the load failed, kept beyond the call.
struct FailureNote {
  CronReadFailure::Kind kind = CronReadFailure::Kind::kBadInterval;
  int slot = 0;
  CronFilePosition at;
  std::string token;
  bool tokenCut = false;
  int error = 0;
};

// Every note the reader gives.
class Recorder : public CronReadObserver {
 public:
  void OnEntry(const CronEntryRead& entry) override {
    entries.push_back({entry.slot, entry.at, std::string(entry.token), entry.value, entry.tokenCut,
                       entry.commandCut});
  }
  void OnFailure(const CronReadFailure& f) override {
    failure = FailureNote{f.kind, f.slot, f.at, std::string(f.token), f.tokenCut, f.error};
  }
  void OnCtrlZ(const CronFilePosition& at) override { ctrlZ = at; }
  void OnLoneCr(int line) override { loneCrLines.push_back(line); }
  void OnEntryLimit(const CronFilePosition& at) override { limit = at; }

  std::vector<EntryNote> entries;
  std::optional<FailureNote> failure;
  std::optional<CronFilePosition> ctrlZ;
  std::optional<CronFilePosition> limit;
  std::vector<int> loneCrLines;
};

// Keeps the bytes it hands on that the report may show: the last ones the
// reader read, where every place it tells of lies, so that the report can
// show the line the reader stopped in and go on reading where the reader
// stopped. What lies further back is let go: a file read to its end is not
// kept whole.
class RecordingSource : public ByteSource {
 public:
  // How far back from the last byte read the bytes are kept.
  static constexpr std::size_t kKept = 2 * kCronReadPiece;

  explicit RecordingSource(ByteSource& source) : source_(source) {}

  ssize_t Read(void* buffer, std::size_t size) override;

  // Reads the rest of the source, until kMaxExamined bytes are kept.
  void ReadRest();

  // The bytes kept from `offset` (a count of the file's bytes before it) on;
  // empty where `offset` lies before them or beyond.
  std::string_view From(std::size_t offset) const;

  // The bytes kept, at most: a bound that does not grow with the file.
  std::size_t KeptBytes() const { return bytes_.size(); }

  bool truncated = false;  // the file goes on beyond what was examined

 private:
  void Keep(const char* data, std::size_t size);

  ByteSource& source_;
  std::string bytes_;
  std::size_t first_ = 0;  // the offset of bytes_[0] in the file
};

// A line of the file: its number and its text without the line end.
struct FileLine {
  int number = 0;
  std::string_view text;
};

// The lines of `bytes` from `offset` on, where line `number` goes on, by the
// reader's line ends: CR, CR LF or a lone LF. Only the lines that hold a
// visible character are kept; the lone CRs met are added to `loneCrLines`.
std::vector<FileLine> TextLines(std::string_view bytes, std::size_t offset, int number,
                                std::vector<int>& loneCrLines);

// The rest of the line that `bytes` begins in, without its line end.
std::string_view RestOfLine(std::string_view bytes);

}  // namespace tavolin::check
