// Fuzz target of the cron file reader: any bytes in, a result and a table by
// the reading rules out.
//
// Input layout: the first byte chooses how the source hands out its bytes
// (chunk sizes, and whether it fails with EIO after some of them); the rest
// is the content of the cron file. The table the reader builds is compared
// with a plain second reading of the same rules over the whole content, and
// the invariants of a good load are checked on their own as well. A second
// load with an observer must read the source exactly as the first did, and
// what the observer is told must agree with the content and the table.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cron/cronreader.h"
#include "core/cron/crontable.h"

#ifndef TAVOLIN_FUZZ_ENTRY
#define TAVOLIN_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace {

using tavolin::ByteSource;
using tavolin::CronTable;
using tavolin::MaxCronEntries;

[[noreturn]] void Fail(const char* what, int slot) {
  std::fprintf(stderr, "cron reader fuzzer: %s (slot %d)\n", what, slot);
  std::abort();
}

#define FUZZ_CHECK(condition, slot)           \
  do {                                        \
    if (!(condition)) Fail(#condition, slot); \
  } while (0)

// Hands out the content in chunks whose sizes follow the mode byte, and
// fails once `failAt` bytes are out when the mode asks for a failure.
// Records how far the content had been handed out at every call.
class FuzzSource : public ByteSource {
 public:
  FuzzSource(std::string_view data, std::uint8_t mode) : data_(data), mode_(mode) {
    // Bit 7: fail; bits 0-6 pick where (a fraction of the content).
    if ((mode & 0x80) != 0) failAt_ = data.size() * (mode & 0x7f) / 127;
  }

  ssize_t Read(void* buffer, std::size_t size) override {
    if (failed_) ++callsAfterFailure;
    trace.push_back(pos_);
    if (pos_ > maxPosAtCall) maxPosAtCall = pos_;
    if (failAt_ && pos_ == *failAt_) {
      failed_ = true;
      errno = EIO;
      return -1;
    }
    std::size_t count = std::min(size, data_.size() - pos_);
    // Short reads: 1, 7, 64 bytes or whatever was asked for.
    static constexpr std::size_t kChunks[] = {128, 1, 7, 64};
    count = std::min(count, kChunks[(mode_ >> 5) & 3]);
    if (failAt_) count = std::min(count, *failAt_ - pos_);
    std::memcpy(buffer, data_.data() + pos_, count);
    pos_ += count;
    return static_cast<ssize_t>(count);
  }

  std::optional<std::size_t> failAt() const { return failAt_; }

  std::size_t maxPosAtCall = 0;
  std::vector<std::size_t> trace;  // how much was out at each call
  int callsAfterFailure = 0;

 private:
  std::string_view data_;
  std::uint8_t mode_;
  std::optional<std::size_t> failAt_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------
// The rules once more, written plainly over the whole content.

struct ModelSlot {
  std::int32_t interval = 0;
  std::string command;
};

struct Model {
  bool result = false;
  ModelSlot slots[MaxCronEntries];
  // How far the rules look into the content: the reader must not ask the
  // source for anything once it holds this much.
  std::size_t consumed = 0;
};

std::optional<std::int32_t> Convert(std::string_view token) {
  std::size_t i = 0;
  bool minus = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    minus = token[0] == '-';
    i = 1;
  }
  if (i < token.size() && token[i] == '$') {
    ++i;
    if (i == token.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < token.size(); ++i) {
      const char c = token[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    std::int64_t signedValue = value >= 0x80000000ull
                                   ? static_cast<std::int64_t>(value) - 0x100000000ll
                                   : static_cast<std::int64_t>(value);
    if (minus) signedValue = -signedValue;
    if (signedValue > 2147483647ll) signedValue -= 0x100000000ll;  // -(-2^31) wraps
    return static_cast<std::int32_t>(signedValue);
  }
  if (i == token.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
    value = value * 10 + (token[i] - '0');
    if (value > 2147483648ll) return std::nullopt;
  }
  if (minus) value = -value;
  if (value > 2147483647ll || value < -2147483648ll) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// `available` bytes of `data` can be had; beyond them the source fails when
// `fails`, and has ended otherwise.
Model ReadByTheRules(std::string_view data, std::size_t available, bool fails) {
  Model model;
  const std::string_view in = data.substr(0, available);
  const auto at = [&](std::size_t p) { return static_cast<unsigned char>(in[p]); };
  std::size_t p = 0;
  for (int k = 1;; ++k) {
    // The end test, then the slot count.
    if (p == in.size()) {
      model.result = !fails;
      model.consumed = p;
      return model;
    }
    if (at(p) == 26) {
      model.result = true;
      model.consumed = p;
      return model;
    }
    if (k > MaxCronEntries) {
      model.result = true;
      model.consumed = p;
      return model;
    }
    ModelSlot& slot = model.slots[k - 1];
    // Number step.
    while (p < in.size() && at(p) <= 32 && at(p) != 26) ++p;
    std::size_t start = p;
    while (p < in.size() && p - start < 32 && at(p) >= 33) ++p;
    // A token of fewer than 32 characters that ran into the end of what the
    // source gave out hit the failure.
    if (fails && p == in.size() && p - start < 32) {
      model.consumed = p;
      return model;  // Interval 0, empty command
    }
    if (p > start) {
      const std::optional<std::int32_t> value = Convert(in.substr(start, p - start));
      if (!value) {
        model.consumed = p;
        return model;
      }
      slot.interval = *value;
    }
    // Text step.
    while (p < in.size() && slot.command.size() < 255 && at(p) != 13 && at(p) != 10 &&
           at(p) != 26) {
      slot.command += in[p];
      ++p;
    }
    if (fails && p == in.size() && slot.command.size() < 255) {
      model.consumed = p;
      return model;  // what was read, untrimmed
    }
    // Line step.
    for (;;) {
      if (p == in.size()) {
        if (fails) {
          model.consumed = p;
          return model;
        }
        break;
      }
      const unsigned char c = at(p);
      if (c == 26) break;
      ++p;
      if (c == 10) break;
      if (c == 13) {
        if (p == in.size() && fails) {
          model.consumed = p;
          return model;
        }
        if (p < in.size() && at(p) == 10) ++p;
        break;
      }
    }
    if (slot.interval < 0) slot.interval = 1;
    const std::size_t blanks = slot.command.find_first_not_of(' ');
    slot.command.erase(0, blanks == std::string::npos ? slot.command.size() : blanks);
  }
}

// ---------------------------------------------------------------------------
// What an observer is told must agree with the content and the table.

// The place of the byte at `offset`, counted plainly.
tavolin::CronFilePosition PlaceOf(std::string_view content, std::size_t offset) {
  tavolin::CronFilePosition place;
  bool afterCr = false;
  for (std::size_t i = 0; i < offset && i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r' || (c == '\n' && !afterCr)) {
      ++place.line;
      place.column = 1;
    } else if (c != '\n') {
      ++place.column;
    }
    afterCr = c == '\r';
  }
  place.offset = offset;
  return place;
}

class CheckingObserver : public tavolin::CronReadObserver {
 public:
  explicit CheckingObserver(std::string_view content) : content_(content) {}

  void OnEntry(const tavolin::CronEntryRead& entry) override {
    FUZZ_CHECK(!finished, entry.slot);
    FUZZ_CHECK(entry.slot > lastSlot && entry.slot <= MaxCronEntries, entry.slot);
    lastSlot = entry.slot;
    CheckPlace(entry.at, entry.slot);
    FUZZ_CHECK(!entry.token.empty() && entry.token.size() <= 32, entry.slot);
    FUZZ_CHECK(content_.substr(entry.at.offset, entry.token.size()) == entry.token, entry.slot);
    const std::optional<std::int32_t> value = Convert(entry.token);
    FUZZ_CHECK(value && *value == entry.value, entry.slot);
    FUZZ_CHECK(
        entry.tokenCut == (entry.token.size() == 32 && entry.at.offset + 32 < content_.size() &&
                           static_cast<unsigned char>(content_[entry.at.offset + 32]) >= 33),
        entry.slot);
    entries.push_back({entry.slot, entry.value < 0 ? 1 : entry.value});
  }

  void OnFailure(const tavolin::CronReadFailure& failure) override {
    FUZZ_CHECK(!finished, failure.slot);
    finished = true;
    failed = true;
    failedTokenOf32 =
        failure.kind == tavolin::CronReadFailure::Kind::kBadInterval && failure.token.size() == 32;
    CheckPlace(failure.at, failure.slot);
    if (failure.kind == tavolin::CronReadFailure::Kind::kReadError) {
      // A read error may also meet the end test after the 20th entry.
      FUZZ_CHECK(failure.slot > lastSlot && failure.slot <= MaxCronEntries + 1, failure.slot);
      FUZZ_CHECK(failure.error == EIO, failure.slot);
    } else {
      FUZZ_CHECK(failure.slot > lastSlot && failure.slot <= MaxCronEntries, failure.slot);
      FUZZ_CHECK(!failure.token.empty() && failure.token.size() <= 32, failure.slot);
      FUZZ_CHECK(content_.substr(failure.at.offset, failure.token.size()) == failure.token,
                 failure.slot);
      FUZZ_CHECK(!Convert(failure.token), failure.slot);
    }
  }

  void OnCtrlZ(const tavolin::CronFilePosition& at) override {
    FUZZ_CHECK(!finished, 0);
    finished = true;
    CheckPlace(at, 0);
    FUZZ_CHECK(at.offset < content_.size() && content_[at.offset] == '\x1a', 0);
  }

  void OnLoneCr(int line) override {
    FUZZ_CHECK(!finished, line);
    FUZZ_CHECK(line >= 1, line);
  }

  void OnEntryLimit(const tavolin::CronFilePosition& at) override {
    FUZZ_CHECK(!finished, 0);
    finished = true;
    CheckPlace(at, 0);
    FUZZ_CHECK(lastSlot <= MaxCronEntries && at.offset < content_.size(), 0);
  }

  struct Entry {
    int slot;
    std::int32_t interval;
  };
  std::vector<Entry> entries;
  int lastSlot = 0;
  bool finished = false;
  bool failed = false;
  bool failedTokenOf32 = false;

 private:
  void CheckPlace(const tavolin::CronFilePosition& at, int slot) {
    FUZZ_CHECK(at.offset <= content_.size(), slot);
    const tavolin::CronFilePosition expected = PlaceOf(content_, at.offset);
    FUZZ_CHECK(at.line == expected.line && at.column == expected.column, slot);
  }

  std::string_view content_;
};

}  // namespace

extern "C" int TAVOLIN_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);

  // A table that held something before: the load must leave no trace of it
  // where the caller cleared it.
  CronTable table{};
  for (auto& entry : table) {
    entry.Interval = 77;
    entry.Counter = 5;
    entry.Command.Assign("left over");
  }
  tavolin::ClearCronTable(table);

  FuzzSource source(content, mode);
  const bool result = tavolin::LoadCronTable(source, table);

  const std::optional<std::size_t> failAt = source.failAt();
  const Model model =
      ReadByTheRules(content, failAt ? *failAt : content.size(), failAt.has_value());

  FUZZ_CHECK(result == model.result, 0);
  for (int k = 1; k <= MaxCronEntries; ++k) {
    const auto& entry = table[static_cast<std::size_t>(k - 1)];
    const ModelSlot& expected = model.slots[k - 1];
    FUZZ_CHECK(entry.Command.Length() <= tavolin::ShortString::kMaxLength, k);
    FUZZ_CHECK(entry.Interval == expected.interval, k);
    FUZZ_CHECK(entry.Command.View() == expected.command, k);
    FUZZ_CHECK(entry.Counter == 0, k);
    if (result) {
      // The invariants of a good load, on their own.
      FUZZ_CHECK(entry.Interval >= 0, k);
      FUZZ_CHECK(entry.Command.Length() == 0 || entry.Command.View()[0] != ' ', k);
    }
  }
  // Nothing is read past what the rules look at (the 20th entry at most):
  // no call for more once that much has been handed out.
  FUZZ_CHECK(source.maxPosAtCall <= model.consumed, 0);
  // A failed source is not asked again.
  FUZZ_CHECK(source.callsAfterFailure == 0, 0);

  // With an observer the reader reads the same (but for one more look after
  // a failing token of 32 characters, to tell whether it was cut from a
  // longer run), and what it is told agrees with the table.
  CronTable observed{};
  FuzzSource again(content, mode);
  CheckingObserver observer(content);
  const bool observedResult = tavolin::LoadCronTable(again, observed, &observer);
  FUZZ_CHECK(observedResult == result, 0);
  const bool sameReads = again.trace == source.trace;
  const bool oneLookMore =
      observer.failedTokenOf32 && again.trace.size() == source.trace.size() + 1 &&
      std::equal(source.trace.begin(), source.trace.end(), again.trace.begin());
  FUZZ_CHECK(sameReads || oneLookMore, 0);
  for (int k = 1; k <= MaxCronEntries; ++k) {
    const auto& a = table[static_cast<std::size_t>(k - 1)];
    const auto& b = observed[static_cast<std::size_t>(k - 1)];
    FUZZ_CHECK(a.Interval == b.Interval && a.Command.View() == b.Command.View(), k);
  }
  FUZZ_CHECK(observer.failed == !result, 0);
  for (const CheckingObserver::Entry& entry : observer.entries) {
    FUZZ_CHECK(table[static_cast<std::size_t>(entry.slot - 1)].Interval == entry.interval,
               entry.slot);
  }
  return 0;
}
