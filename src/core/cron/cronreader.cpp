#include "core/cron/cronreader.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace tavolin {

ssize_t FdSource::Read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

std::optional<std::int32_t> ConvertIntervalToken(std::string_view token) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
    negative = token[pos] == '-';
    ++pos;
  }
  if (pos < token.size() && token[pos] == '$') {
    ++pos;
    if (pos == token.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (; pos < token.size(); ++pos) {
      const char c = token[pos];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else {
        return std::nullopt;
      }
      if ((value & 0xF0000000u) != 0) return std::nullopt;  // a set bit would drop out
      value = (value << 4) | digit;
    }
    // The 32 bits as two's complement; a leading minus negates them (wrapping).
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
  }
  if (pos == token.size()) return std::nullopt;
  // Magnitude limit: 2147483647, or 2147483648 after a minus.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; pos < token.size(); ++pos) {
    const char c = token[pos];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

void TrimLeadingSpaces(ShortString& text) {
  const std::string_view view = text.View();
  std::size_t count = 0;
  while (count < view.size() && view[count] == ' ') ++count;
  // The kept part moves towards the start: a forward copy within the string.
  if (count > 0) text.Assign(view.substr(count));
}

namespace {

constexpr int kEndOfFile = 26;  // Ctrl-Z
constexpr int kCR = 13;
constexpr int kLF = 10;

// Adds `count` to a place's line or column, which stop at the largest int.
void AddTo(int& value, std::size_t count) {
  const auto room = static_cast<std::size_t>(std::numeric_limits<int>::max() - value);
  value += static_cast<int>(std::min(count, room));
}

// The file as a stream of characters with one character of look-ahead,
// through one buffer of kBufferSize bytes. Once the source has ended or
// failed it is not asked again. It keeps the place of the next character as
// it goes.
class CharStream {
 public:
  static constexpr int kEnd = -1;    // no character left
  static constexpr int kError = -2;  // the source reported an error
  static constexpr std::size_t kBufferSize = kCronReadPiece;

  CharStream(ByteSource& source, CronReadObserver* observer)
      : source_(source), observer_(observer), buffer_(new unsigned char[kBufferSize]) {}

  // The next character (0..255), kEnd or kError; consumes nothing.
  int Peek() {
    if (pos_ == count_ && state_ == State::kOpen) Fill();
    const int c = pos_ < count_ ? buffer_[pos_] : (state_ == State::kFailed ? kError : kEnd);
    if (crPending_ && c != kLF) {
      // The CR that ended the line before was a lone one; it matters only
      // where the reading goes on.
      crPending_ = false;
      if (c >= 0 && c != kEndOfFile && observer_ != nullptr) {
        observer_->OnLoneCr(position_.line - 1);
      }
    }
    return c;
  }

  // Consumes the character Peek returned; only after Peek gave one.
  void Advance() {
    const int c = buffer_[pos_++];
    ++position_.offset;
    const bool afterCr = lastWasCr_;
    lastWasCr_ = c == kCR;
    crPending_ = lastWasCr_;
    if (c == kCR || (c == kLF && !afterCr)) {
      AddTo(position_.line, 1);
      position_.column = 1;
    } else if (c != kLF) {
      AddTo(position_.column, 1);
    }
  }

  // Consumes every character up to the next CR, LF or Ctrl-Z (which stays
  // the next one) or to the end, as Peek and Advance one by one would, a
  // buffer at a time.
  void SkipToLineEnd() {
    while (Peek() >= 0) {
      const unsigned char* start = buffer_.get() + pos_;
      const unsigned char* stop = buffer_.get() + count_;
      const unsigned char* const end = stop;
      for (const int mark : {kCR, kLF, kEndOfFile}) {
        const void* found = std::memchr(start, mark, static_cast<std::size_t>(stop - start));
        if (found != nullptr) stop = static_cast<const unsigned char*>(found);
      }
      const auto count = static_cast<std::size_t>(stop - start);
      if (count > 0) {
        pos_ += count;
        position_.offset += count;
        AddTo(position_.column, count);
        lastWasCr_ = false;
        crPending_ = false;
      }
      if (stop != end) return;
    }
  }

  bool Failed() const { return state_ == State::kFailed; }
  int Error() const { return error_; }
  // The place of the next character.
  const CronFilePosition& Position() const { return position_; }

 private:
  enum class State { kOpen = 0, kEnded = 1, kFailed = 2 };

  void Fill() {
    pos_ = 0;
    count_ = 0;
    const ssize_t got = source_.Read(buffer_.get(), kBufferSize);
    if (got < 0) {
      error_ = errno;
      state_ = State::kFailed;
    } else if (got == 0) {
      state_ = State::kEnded;
    } else {
      count_ = static_cast<std::size_t>(got);
    }
  }

  ByteSource& source_;
  CronReadObserver* observer_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
  State state_ = State::kOpen;
  int error_ = 0;
  CronFilePosition position_;
  bool lastWasCr_ = false;  // the character consumed last was a CR
  bool crPending_ = false;  // ... and what follows it has not been looked at
};

// The outcome of one reading step.
enum class StepResult { kOk = 0, kFailed = 1 };

// The interval token as the number step collected it.
struct Token {
  char text[32];
  std::size_t length = 0;
  CronFilePosition at;
  std::string_view View() const { return {text, length}; }
};

// Skips characters 0..32 (line ends included) up to Ctrl-Z, then takes a
// token of at most 32 characters 33..255 and converts it.
StepResult NumberStep(CharStream& in, std::int32_t& interval, Token& token) {
  interval = 0;
  int c = in.Peek();
  while (c >= 0 && c <= 32 && c != kEndOfFile) {
    in.Advance();
    c = in.Peek();
  }
  token.at = in.Position();
  token.length = 0;
  while (token.length < sizeof token.text && c >= 33) {
    token.text[token.length++] = static_cast<char>(c);
    in.Advance();
    if (token.length < sizeof token.text) c = in.Peek();
  }
  if (in.Failed()) return StepResult::kFailed;
  if (token.length == 0) return StepResult::kOk;  // end of file or Ctrl-Z: 0, no failure
  const std::optional<std::int32_t> value = ConvertIntervalToken(token.View());
  if (!value) return StepResult::kFailed;
  interval = *value;
  return StepResult::kOk;
}

// Copies up to the line end (CR or LF) or Ctrl-Z, neither consumed, or the
// end of the file; at most 255 characters.
StepResult TextStep(CharStream& in, ShortString& command) {
  command.Clear();
  while (command.Length() < ShortString::kMaxLength) {
    const int c = in.Peek();
    if (c < 0 || c == kCR || c == kLF || c == kEndOfFile) break;
    command.Append(static_cast<char>(c));
    in.Advance();
  }
  return in.Failed() ? StepResult::kFailed : StepResult::kOk;
}

// Skips through the next CR or LF; after a CR, also one LF that follows it
// directly. Stops before Ctrl-Z and at the end of the file.
StepResult LineStep(CharStream& in) {
  for (;;) {
    in.SkipToLineEnd();
    const int c = in.Peek();
    if (c < 0 || c == kEndOfFile) break;
    in.Advance();
    if (c == kLF) break;
    if (c == kCR) {
      if (in.Peek() == kLF) in.Advance();
      break;
    }
  }
  return in.Failed() ? StepResult::kFailed : StepResult::kOk;
}

// What follows a token or a command continues it: a visible character.
bool GoesOn(int c) { return c >= 33; }

// Whether the line goes on after a full command: anything but its end.
bool LineGoesOn(int c) { return c >= 0 && c != kCR && c != kLF && c != kEndOfFile; }

void ReportReadError(CronReadObserver* observer, const CharStream& in, int slot) {
  if (observer == nullptr) return;
  CronReadFailure failure;
  failure.kind = CronReadFailure::Kind::kReadError;
  failure.slot = slot;
  failure.at = in.Position();
  failure.error = in.Error();
  observer->OnFailure(failure);
}

}  // namespace

bool LoadCronTable(ByteSource& source, CronTable& table, CronReadObserver* observer) {
  CharStream in(source, observer);
  Token token;
  for (int k = 1;; ++k) {
    // End test first, then the slot count.
    const int next = in.Peek();
    if (next == CharStream::kError) {
      ReportReadError(observer, in, k);
      return false;
    }
    if (next == CharStream::kEnd) return true;
    if (next == kEndOfFile) {
      if (observer != nullptr) observer->OnCtrlZ(in.Position());
      return true;
    }
    if (k > MaxCronEntries) {
      if (observer != nullptr) observer->OnEntryLimit(in.Position());
      return true;
    }

    CronEntry& entry = table[static_cast<std::size_t>(k - 1)];
    // Once a step has failed, the later steps of the entry read nothing.
    if (NumberStep(in, entry.Interval, token) == StepResult::kFailed) {
      entry.Command.Clear();
      if (in.Failed()) {
        ReportReadError(observer, in, k);
      } else if (observer != nullptr) {
        CronReadFailure failure;
        failure.slot = k;
        failure.at = token.at;
        failure.token = token.View();
        // A look past the load's end, for the observer only.
        failure.tokenCut = token.length == sizeof token.text && GoesOn(in.Peek());
        observer->OnFailure(failure);
      }
      return false;
    }
    // These looks ahead see only the character that the next step looks at
    // first anyway: the reading stays the same.
    const bool tokenCut =
        observer != nullptr && token.length == sizeof token.text && GoesOn(in.Peek());
    if (TextStep(in, entry.Command) == StepResult::kFailed) {
      ReportReadError(observer, in, k);
      return false;
    }
    entry.CommandCut = entry.Command.Length() == ShortString::kMaxLength && LineGoesOn(in.Peek());
    if (LineStep(in) == StepResult::kFailed) {
      ReportReadError(observer, in, k);
      return false;
    }
    const std::int32_t value = entry.Interval;
    if (entry.Interval < 0) entry.Interval = 1;
    TrimLeadingSpaces(entry.Command);
    // An empty token at the end of the file or at Ctrl-Z only closes the
    // file: its slot stays empty and no entry follows it.
    if (observer != nullptr && token.length > 0) {
      CronEntryRead read;
      read.slot = k;
      read.at = token.at;
      read.token = token.View();
      read.value = value;
      read.tokenCut = tokenCut;
      read.commandCut = entry.CommandCut;
      observer->OnEntry(read);
    }
  }
}

}  // namespace tavolin
