/*
 * Writes and reads the text form of the scheduler's state. On the answering side SlotsInUse picks
 * the table's active entries and StatusAnswer turns a filled InstanceStatus into lines. On the
 * asking side ParseStatusAnswer cuts the received bytes at line ends and hands each line to
 * TakeLine, which moves a Part forward so that lines are taken in one order only. The reader
 * accepts a single spelling of each number and path byte, so the writer and the reader must be
 * changed together.
 */
#include "core/instance/status.h"

#include <charconv>
#include <limits>

namespace tavolin {

namespace {

constexpr std::string_view kHeader = "tavolin-status 1";
constexpr std::string_view kRunning = "scheduler running";
constexpr std::string_view kStopped = "scheduler stopped";
// The blank at the end belongs to the verb: "log " still matches when its path is empty.
constexpr std::string_view kNextTick = "next-tick ";
constexpr std::string_view kLog = "log ";
constexpr std::string_view kSlot = "slot ";
constexpr std::string_view kEnd = "end";

// The longest answer there can be fits the bound.
static_assert(kHeader.size() + kStopped.size() + kNextTick.size() + 19 + kLog.size() +
                  3 * kMaxStatusPathBytes +
                  MaxCronEntries * (kSlot.size() + 2 + 1 + 11 + 1 + 11 + 1) + kEnd.size() + 8 <=
              kMaxStatusLength);

bool KeptInPath(unsigned char byte) { return byte >= '!' && byte <= '~' && byte != '%'; }

// Capitals only, as EscapeStatusPath writes them; "%c3" is refused.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number written as the answer writes it: decimal, no leading zero, no
// plus, within the range of T.
template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  T parsed = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, parsed);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return false;
  // from_chars takes "007" and "-0"; written back they are "7" and "0", which differ from the text
  // and are refused.
  if (std::to_string(parsed) != text) return false;
  *value = parsed;
  return true;
}

// The words of a line after its verb, split at single blanks.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t blank = text.find(' ');
    // Two blanks in a row, or one at the end, give an empty word, which ParseNumber refuses.
    words.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) return words;
    text.remove_prefix(blank + 1);
  }
}

// Where the answer's lines have got to.
enum class Part { kTitle = 0, kScheduler = 1, kTickOrLog = 2, kSlots = 3, kDone = 4 };

// Checks one line against the part reached and stores its value. After false, *part and *status
// may be half changed, so the caller has to drop both.
bool TakeLine(std::string_view line, Part* part, InstanceStatus* status) {
  switch (*part) {
    case Part::kTitle: *part = Part::kScheduler; return line == kHeader;
    case Part::kScheduler:
      if (line != kRunning && line != kStopped) return false;
      status->running = line == kRunning;
      *part = Part::kTickOrLog;
      return true;
    case Part::kTickOrLog:
      if (line.starts_with(kNextTick)) {
        // The initial -1 doubles as "no tick line yet". The part stays the same after a tick line,
        // so this is what refuses a second one.
        if (status->msToTick >= 0) return false;
        return ParseNumber(line.substr(kNextTick.size()), &status->msToTick) &&
               status->msToTick >= 0;
      }
      if (!line.starts_with(kLog)) return false;
      *part = Part::kSlots;
      return UnescapeStatusPath(line.substr(kLog.size()), &status->logPath);
    case Part::kSlots: {
      if (line == kEnd) {
        *part = Part::kDone;
        return true;
      }
      if (!line.starts_with(kSlot)) return false;
      const std::vector<std::string_view> words = Words(line.substr(kSlot.size()));
      SlotStatus slot;
      if (words.size() != 3 || !ParseNumber(words[0], &slot.slot) ||
          !ParseNumber(words[1], &slot.interval) || !ParseNumber(words[2], &slot.count)) {
        return false;
      }
      // Slot numbers must rise strictly from 1: after slot 3, another 3 or a 2 is refused. This
      // also bounds the list at MaxCronEntries.
      const int after = status->inUse.empty() ? 0 : status->inUse.back().slot;
      if (slot.slot <= after || slot.slot > MaxCronEntries || slot.interval == 0) return false;
      status->inUse.push_back(slot);
      return true;
    }
    case Part::kDone: break;
  }
  return false;
}

}  // namespace

std::vector<SlotStatus> SlotsInUse(const CronTable& table) {
  std::vector<SlotStatus> slots;
  for (int slot = 1; slot <= MaxCronEntries; ++slot) {
    // Slots count from 1, the table from 0: slot 3 is table[2].
    const CronEntry& entry = table[static_cast<std::size_t>(slot - 1)];
    if (entry.Interval != 0) slots.push_back({slot, entry.Interval, entry.Counter});
  }
  return slots;
}

std::string EscapeStatusPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    // A plain char may be negative from 0x80 up, and the shift below would then give a negative
    // index. Byte 0xC3 becomes 12 and 3, "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (KeptInPath(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

bool UnescapeStatusPath(std::string_view text, std::string* path) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (KeptInPath(byte)) {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%2" has size 2, and 0 + 2 >= 2 refuses it before text[i + 2] is
    // read.
    if (byte != '%' || i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    const auto decoded = static_cast<unsigned char>(high * 16 + low);
    // Only what the escaping gives: a byte it keeps is never written %XX.
    if (KeptInPath(decoded)) return false;
    out += static_cast<char>(decoded);
    i += 2;
  }
  // The bound is on the decoded bytes; the escaped text may be three times as long.
  if (out.size() > kMaxStatusPathBytes) return false;
  *path = std::move(out);
  return true;
}

std::string StatusAnswer(const InstanceStatus& status) {
  std::string answer;
  answer.reserve(kMaxStatusLength);
  answer += std::string(kHeader) + "\n";
  answer += std::string(status.running ? kRunning : kStopped) + "\n";
  if (status.msToTick >= 0)
    answer += std::string(kNextTick) + std::to_string(status.msToTick) + "\n";
  const bool pathFits = status.logPath.size() <= kMaxStatusPathBytes;
  answer += std::string(kLog) + (pathFits ? EscapeStatusPath(status.logPath) : "") + "\n";
  int after = 0;
  for (const SlotStatus& slot : status.inUse) {
    // The same conditions as in TakeLine, where one such slot would make the reader refuse the
    // whole answer. Slots 3, 3, 5 go out as 3 and 5.
    if (slot.slot <= after || slot.slot > MaxCronEntries || slot.interval == 0) continue;
    after = slot.slot;
    answer += std::string(kSlot) + std::to_string(slot.slot) + " " + std::to_string(slot.interval) +
              " " + std::to_string(slot.count) + "\n";
  }
  answer += std::string(kEnd) + "\n";
  return answer;
}

// Keeps nothing between calls: pass all bytes received from the start each time, not just the new
// ones.
StatusState ParseStatusAnswer(std::string_view received, InstanceStatus* status) {
  if (received.size() > kMaxStatusLength) return StatusState::kInvalid;
  InstanceStatus found;
  Part part = Part::kTitle;
  for (;;) {
    const std::size_t end = received.find('\n');
    // A line without its end is left unjudged until the rest arrives.
    if (end == std::string_view::npos) break;
    if (part == Part::kDone || !TakeLine(received.substr(0, end), &part, &found)) {
      return StatusState::kInvalid;
    }
    received.remove_prefix(end + 1);
  }
  if (part != Part::kDone) return StatusState::kIncomplete;
  // Catches bytes after "end" that have no line end of their own; a further whole line is refused
  // in the loop.
  if (!received.empty()) return StatusState::kInvalid;
  // Written only for a complete answer; a null status just asks for the state.
  if (status != nullptr) *status = std::move(found);
  return StatusState::kComplete;
}

}  // namespace tavolin
