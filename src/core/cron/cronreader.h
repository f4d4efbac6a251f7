#pragma once
// The reading rules of the cron file: one sequential pass through a 64 KiB
// buffer with one character of look-ahead, at most 20 entries.

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cron/crontable.h"

namespace tavolin {

// The reader asks its source for pieces of at most this many bytes. Every
// place it tells an observer lies in the last piece it read, or at most an
// interval token and one character of look-ahead (33 bytes) before it.
inline constexpr std::size_t kCronReadPiece = 64 * 1024;

// Where the reader takes its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As read(2): the count of bytes read, 0 at the end, -1 with errno on error.
  virtual ssize_t Read(void* buffer, std::size_t size) = 0;
};

// A file descriptor that the caller owns.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ssize_t Read(void* buffer, std::size_t size) override;

 private:
  int fd_;
};

// Converts an interval token: optional sign, then decimal digits or "$" and
// hexadecimal digits, within 32 bits. Empty on a token that does not convert.
std::optional<std::int32_t> ConvertIntervalToken(std::string_view token);

// Removes the leading blanks (character 32 only) of `text`.
void TrimLeadingSpaces(ShortString& text);

// A place in the cron file. Lines end at CR, CR LF or a lone LF; columns
// count bytes, a tab as one. `offset` counts the bytes before the place.
struct CronFilePosition {
  int line = 1;
  int column = 1;
  std::size_t offset = 0;
};

// An entry loaded into its slot.
struct CronEntryRead {
  int slot = 0;
  CronFilePosition at;      // the first character of the interval token
  std::string_view token;   // the interval as written; valid during the call
  std::int32_t value = 0;   // the token's value, before a negative one became 1
  bool tokenCut = false;    // the token was the first 32 characters of a longer run
  bool commandCut = false;  // the slot's CommandCut: the line went on after 255 characters
};

// Why a load failed.
struct CronReadFailure {
  enum class Kind { kBadInterval = 0, kReadError = 1 };
  Kind kind = Kind::kBadInterval;
  int slot = 0;            // the slot the failing entry would have taken (up to 21)
  CronFilePosition at;     // bad interval: its first character; read error: where reading stopped
  std::string_view token;  // the token that does not convert; valid during the call
  bool tokenCut = false;   // it was the first 32 characters of a longer run
  int error = 0;           // read error: the errno the source reported
};

// Told what the reader meets, as it meets it. The reader reads the same with
// or without an observer, but for one look at the next character after a
// failing token of 32 characters (to tell whether it was cut from a longer
// run); every call has a default that does nothing.
class CronReadObserver {
 public:
  virtual ~CronReadObserver() = default;
  // A slot was loaded: after the negative-interval rule and the trim.
  virtual void OnEntry(const CronEntryRead& /*entry*/) {}
  // The load failed; the reader stops here.
  virtual void OnFailure(const CronReadFailure& /*failure*/) {}
  // A Ctrl-Z ended the file at `at`; nothing from it on is read.
  virtual void OnCtrlZ(const CronFilePosition& /*at*/) {}
  // A CR that no LF follows ended `line`, and the reading went on after it.
  virtual void OnLoneCr(int /*line*/) {}
  // The table was full and the file goes on at `at`: the rest is not read.
  virtual void OnEntryLimit(const CronFilePosition& /*at*/) {}
};

// Loads `table` (cleared by the caller) from `source`. True when the source
// was read to its end or to the 20th entry; false at an invalid interval
// token or a read error, with the slots read so far left in the table.
// `observer`, when given, is told where each entry came from and where and
// why the reading stopped.
bool LoadCronTable(ByteSource& source, CronTable& table, CronReadObserver* observer = nullptr);

}  // namespace tavolin
