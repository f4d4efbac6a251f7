#pragma once
// The reading rules of the cron file: one sequential pass through a 128-byte
// buffer with one character of look-ahead, at most 20 entries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "cron/crontable.h"

namespace tavolin {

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

// Loads `table` (cleared by the caller) from `source`. True when the source
// was read to its end or to the 20th entry; false at an invalid interval
// token or a read error, with the slots read so far left in the table.
bool LoadCronTable(ByteSource& source, CronTable& table);

}  // namespace tavolin
