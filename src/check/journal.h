#pragma once
// The user's journal as tavolin-check reads it: the records that hold given
// fields, walked from a moment on, newest first or oldest first. The real
// one reads the journal files of this machine with libsystemd's sd-journal
// (journal.cpp); the unit tests use an in-memory one (tests/unit/fakes.h).
//
// Matches are "FIELD=value", compared as bytes: records that hold every
// field named, and for a field named more than once, any of its values.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolin::check {

// A moment of the journal: microseconds since the epoch (__REALTIME).
using JournalUsec = std::uint64_t;
// A walk backward from here begins with the newest record.
inline constexpr JournalUsec kJournalNewest = std::numeric_limits<JournalUsec>::max();

class Journal {
 public:
  enum class Direction { kBackward = 0, kForward = 1 };

  virtual ~Journal() = default;

  // Whether there is a journal to read at all: false where no journal file
  // of this machine can be read (no journald, or none kept for the user).
  virtual bool Exists() = 0;

  // Starts a walk over the records that hold `matches`: backward, those
  // stamped at or before `from`, newest first; forward, those stamped at or
  // after it, oldest first. False where the walk cannot be set up (a match
  // that is no "FIELD=value"); Next then gives nothing.
  virtual bool Walk(const std::vector<std::string>& matches, JournalUsec from,
                    Direction direction) = 0;

  // Steps to the walk's next record; false when there is none.
  virtual bool Next() = 0;

  // The stamp of the record Next stepped to.
  virtual JournalUsec Stamp() = 0;

  // The value of that record's field `name`, as bytes; nullopt where it has
  // none.
  virtual std::optional<std::string> Field(std::string_view name) = 0;
};

// The journal of this machine's own files (no remote ones), as far as the
// user may read them. Never null: where there is none, Exists() is false.
std::unique_ptr<Journal> OpenLocalJournal();

}  // namespace tavolin::check
