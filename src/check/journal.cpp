// The user's journal through sd-journal.

#include "check/journal.h"

#include <systemd/sd-journal.h>

namespace tavolin::check {

namespace {

// Walks the records of the local journal over one sd-journal handle, held from construction to
// destruction. Walk sets the matches and the starting position, each Next steps to a record and
// keeps its stamp, and Stamp and Field then read from that record, so they belong after a Next
// that returned true. When the journal cannot be opened the handle is null, Exists and Walk return
// false, and Next gives nothing.
class SdJournal : public Journal {
 public:
  SdJournal() {
    if (sd_journal_open(&journal_, SD_JOURNAL_LOCAL_ONLY) < 0) journal_ = nullptr;
  }
  ~SdJournal() override {
    if (journal_ != nullptr) sd_journal_close(journal_);
  }
  SdJournal(const SdJournal&) = delete;
  SdJournal& operator=(const SdJournal&) = delete;

  bool Exists() override {
    return journal_ != nullptr && (sd_journal_has_runtime_files(journal_) > 0 ||
                                   sd_journal_has_persistent_files(journal_) > 0);
  }

  bool Walk(const std::vector<std::string>& matches, JournalUsec from,
            Direction direction) override {
    // Cleared first, so that a Walk that fails leaves Next returning false instead of going on
    // with an earlier walk.
    ready_ = false;
    if (journal_ == nullptr) return false;
    // Matches accumulate on the handle, so those of an earlier walk would otherwise still apply.
    sd_journal_flush_matches(journal_);
    for (const std::string& match : matches) {
      if (sd_journal_add_match(journal_, match.data(), match.size()) < 0) {
        sd_journal_flush_matches(journal_);
        return false;
      }
    }
    from_ = from;
    direction_ = direction;
    int sought = 0;
    if (direction == Direction::kBackward) {
      // kJournalNewest is the largest 64-bit value and no real moment, so it seeks to the tail.
      sought = from == kJournalNewest ? sd_journal_seek_tail(journal_)
                                      : sd_journal_seek_realtime_usec(journal_, from);
    } else {
      sought = from == 0 ? sd_journal_seek_head(journal_)
                         : sd_journal_seek_realtime_usec(journal_, from);
    }
    ready_ = sought >= 0;
    return ready_;
  }

  bool Next() override {
    if (!ready_) return false;
    for (;;) {
      const int stepped = direction_ == Direction::kBackward ? sd_journal_previous(journal_)
                                                             : sd_journal_next(journal_);
      // 0 is the end of the records, a negative value an error; both end the walk until Walk is
      // called again.
      if (stepped <= 0) {
        ready_ = false;
        return false;
      }
      if (sd_journal_get_realtime_usec(journal_, &stamp_) < 0) continue;
      // A seek lands next to the moment; the records beyond it are passed.
      if (direction_ == Direction::kBackward ? stamp_ > from_ : stamp_ < from_) continue;
      return true;
    }
  }

  JournalUsec Stamp() override { return stamp_; }

  std::optional<std::string> Field(std::string_view name) override {
    const std::string field(name);
    const void* data = nullptr;
    std::size_t length = 0;
    if (sd_journal_get_data(journal_, field.c_str(), &data, &length) < 0) return std::nullopt;
    // "NAME=value"
    const std::string_view item(static_cast<const char*>(data), length);
    // For the name "UNIT" and the item "UNIT=a", byte 4 must be '=' and the value starts at byte
    // 5. The size test keeps that index in range; "UNIT=" gives an empty string, not nullopt.
    if (item.size() <= field.size() || item[field.size()] != '=') return std::nullopt;
    return std::string(item.substr(field.size() + 1));
  }

 private:
  sd_journal* journal_ = nullptr;
  bool ready_ = false;
  JournalUsec from_ = 0;
  JournalUsec stamp_ = 0;
  Direction direction_ = Direction::kBackward;
};

}  // namespace

std::unique_ptr<Journal> OpenLocalJournal() { return std::make_unique<SdJournal>(); }

}  // namespace tavolin::check
