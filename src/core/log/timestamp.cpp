#include "core/log/timestamp.h"

#include <algorithm>

namespace tavolin {

namespace {

// The four formats that others may refer to (c, t, tt, ddddd, dddddd), one
// bit each in the set of formats being applied. A reference to a format
// that is being applied already gives nothing: a chain of references that
// does not loop expands fully, one that loops ends at the loop, and no
// format is ever applied inside itself, so the output stays bounded.
enum NamedFormat : unsigned {
  kShortDate = 1u << 0,
  kLongDate = 1u << 1,
  kShortTime = 1u << 2,
  kLongTime = 1u << 3,
};

constexpr const char* kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonthNames[] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
constexpr const char* kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// `format` at `pos` spells `word` (lower case), letters in either case.
bool StartsWithNoCase(std::string_view format, std::size_t pos, std::string_view word) {
  if (format.size() - pos < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (Lower(format[pos + k]) != word[k]) return false;
  }
  return true;
}

void AppendNumber(std::string& out, int value, int minDigits) {
  // The magnitude in unsigned arithmetic: -2147483648 has no int negation.
  const unsigned magnitude =
      value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  std::string digits = std::to_string(magnitude);
  if (value < 0) out += '-';
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

// Index into a name table, kept inside it for a moment out of range.
int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

class Formatter {
 public:
  Formatter(const LocalDateTime& moment, const FormatSettings& settings, std::string& out)
      : m_(moment), s_(settings), out_(out) {}

  // Applies `format` while the formats in `active` are being applied.
  void Apply(std::string_view format, unsigned active);
  void Timestamp(unsigned active);

 private:
  // Applies a named format unless it is being applied already.
  void Nested(NamedFormat which, unsigned active) {
    if ((active & which) == 0) Apply(Named(which), active | which);
  }
  std::string_view Named(NamedFormat which) const {
    switch (which) {
      case kShortDate: return s_.ShortDateFormat;
      case kLongDate: return s_.LongDateFormat;
      case kShortTime: return s_.ShortTimeFormat;
      case kLongTime: break;
    }
    return s_.LongTimeFormat;
  }
  // A quoted text or a character that is no letter, at `i`; gives the
  // position after it.
  std::size_t Literal(std::string_view format, std::size_t i);
  // An a (either case) at `i`: am/pm, a/p, ampm or the letter itself; gives
  // the position after it.
  std::size_t AmPm(std::string_view format, std::size_t i, char& lastLetter);
  // The run of one letter from `i` to `end`; `lastLetter` tells minutes
  // (after an h) from months.
  void Field(std::string_view format, std::size_t i, std::size_t end, char lastLetter,
             unsigned active);
  // An a (either case) comes after `pos`, outside quotes, before the next h.
  static bool TwelveHourClock(std::string_view format, std::size_t pos);

  const LocalDateTime& m_;
  const FormatSettings& s_;
  std::string& out_;
};

bool Formatter::TwelveHourClock(std::string_view format, std::size_t pos) {
  while (pos < format.size()) {
    char c = format[pos];
    if (IsQuote(c)) {
      std::size_t close = format.find(c, pos + 1);
      if (close == std::string_view::npos) return false;
      pos = close + 1;
      continue;
    }
    char lc = Lower(c);
    if (lc == 'h') return false;
    if (lc == 'a') return true;
    ++pos;
  }
  return false;
}

void Formatter::Timestamp(unsigned active) {
  Nested(kShortDate, active);
  // The moment carries whole milliseconds already, so "rounded to the
  // millisecond" and the clock's reading agree.
  bool firstSecond = m_.hour == 0 && m_.minute == 0 && m_.second == 0;
  if (!firstSecond) {
    out_ += ' ';
    Nested(kLongTime, active);
  }
}

void Formatter::Apply(std::string_view format, unsigned active) {
  char lastLetter = 0;  // lower case; the last letter read outside quotes
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (IsQuote(c) || !IsAsciiLetter(c)) {
      i = Literal(format, i);
      continue;
    }
    const char lc = Lower(c);
    if (lc == 'a') {
      i = AmPm(format, i, lastLetter);
      continue;
    }
    if (lc == 'c') {
      Timestamp(active);
      lastLetter = 'c';
      ++i;
      continue;
    }
    // A run of the very same character.
    std::size_t end = i + 1;
    while (end < format.size() && format[end] == c) ++end;
    Field(format, i, end, lastLetter, active);
    lastLetter = lc;
    i = end;
  }
}

std::size_t Formatter::Literal(std::string_view format, std::size_t i) {
  const char c = format[i];
  if (IsQuote(c)) {
    std::size_t close = format.find(c, i + 1);
    if (close == std::string_view::npos) close = format.size();
    out_.append(format.substr(i + 1, close - i - 1));
    return close + 1;
  }
  if (c == '/') {
    out_ += s_.DateSeparator;
  } else if (c == ':') {
    out_ += s_.TimeSeparator;
  } else {
    out_ += c;
  }
  return i + 1;
}

std::size_t Formatter::AmPm(std::string_view format, std::size_t i, char& lastLetter) {
  const bool beforeNoon = m_.hour < 12;
  if (StartsWithNoCase(format, i, "am/pm")) {
    out_.append(format.substr(beforeNoon ? i : i + 3, 2));
    lastLetter = 'm';
    return i + 5;
  }
  if (StartsWithNoCase(format, i, "a/p")) {
    out_ += format[beforeNoon ? i : i + 2];
    lastLetter = 'p';
    return i + 3;
  }
  if (StartsWithNoCase(format, i, "ampm")) {
    out_ += beforeNoon ? s_.TimeAMString : s_.TimePMString;
    lastLetter = 'm';
    return i + 4;
  }
  out_ += format[i];
  lastLetter = 'a';
  return i + 1;
}

void Formatter::Field(std::string_view format, std::size_t i, std::size_t end, char lastLetter,
                      unsigned active) {
  const int run = static_cast<int>(end - i);
  switch (Lower(format[i])) {
    case 'd':
      if (run <= 2) {
        AppendNumber(out_, m_.day, run);
      } else if (run == 3) {
        out_ += kShortDayNames[Clamp(m_.dayOfWeek, 0, 6)];
      } else if (run == 4) {
        out_ += kLongDayNames[Clamp(m_.dayOfWeek, 0, 6)];
      } else if (run == 5) {
        Nested(kShortDate, active);
      } else {
        Nested(kLongDate, active);
      }
      break;
    case 'm':
      if (run <= 2) {
        AppendNumber(out_, lastLetter == 'h' ? m_.minute : m_.month, run);
      } else if (run == 3) {
        out_ += kShortMonthNames[Clamp(m_.month, 1, 12) - 1];
      } else {
        out_ += kLongMonthNames[Clamp(m_.month, 1, 12) - 1];
      }
      break;
    case 'y': AppendNumber(out_, run <= 2 ? m_.year % 100 : m_.year, run <= 2 ? 2 : 4); break;
    case 'h': {
      int hour = m_.hour;
      if (TwelveHourClock(format, end)) {
        hour %= 12;
        if (hour == 0) hour = 12;
      }
      AppendNumber(out_, hour, std::min(run, 2));
      break;
    }
    case 'n': AppendNumber(out_, m_.minute, std::min(run, 2)); break;
    case 's': AppendNumber(out_, m_.second, std::min(run, 2)); break;
    case 't': Nested(run == 1 ? kShortTime : kLongTime, active); break;
    default: out_.append(format.substr(i, run)); break;
  }
}

}  // namespace

FormatSettings FormatSettingsFromProfile(const IntlProfile& profile) {
  // Limits count characters of the locale's encoding and never cut one.
  const auto kept = [&profile](const std::string& text, std::size_t count) {
    return FirstCharacters(text, count, profile.codeset);
  };
  // A separator is one byte: one that takes more keeps the default.
  const auto separator = [&profile](const std::optional<std::string>& key, char& value) {
    if (key && !key->empty() && CharacterLengths(*key, profile.codeset).front() == 1) {
      value = (*key)[0];
    }
  };
  FormatSettings s;
  if (profile.sShortDate) s.ShortDateFormat = kept(*profile.sShortDate, 15);
  if (profile.sLongDate) s.LongDateFormat = kept(*profile.sLongDate, 31);
  separator(profile.sDate, s.DateSeparator);
  separator(profile.sTime, s.TimeSeparator);
  if (profile.s1159) s.TimeAMString = kept(*profile.s1159, 7);
  if (profile.s2359) s.TimePMString = kept(*profile.s2359, 7);

  const std::string hour = profile.iTLZero.value_or(0) == 0 ? "h" : "hh";
  const std::string suffix = profile.iTime.value_or(0) == 0 ? " AMPM" : "";
  s.LongTimeFormat = kept(hour + ":mm:ss" + suffix, 31);
  s.ShortTimeFormat = kept(hour + ":mm" + suffix, 15);
  return s;
}

std::string FormatDateTime(std::string_view format, const LocalDateTime& moment,
                           const FormatSettings& settings) {
  std::string out;
  Formatter(moment, settings, out).Apply(format, 0u);
  return out;
}

std::string TimestampText(const LocalDateTime& moment, const FormatSettings& settings) {
  std::string out;
  Formatter(moment, settings, out).Timestamp(0u);
  return out;
}

}  // namespace tavolin
