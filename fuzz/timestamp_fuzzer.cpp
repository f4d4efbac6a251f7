// Fuzz target of the timestamp format language: any format, any settings
// and any moment give an answer of bounded length, and never crash or
// expand without end.
//
// Input layout, one field a line (LF separates):
//   0      the moment: up to eight integers, year month day day-of-week hour
//          minute second millisecond (any value, wrapping at 32 bits)
//   1      a format, applied to the moment
//   2..9   the regional keys sShortDate, sLongDate, sDate, sTime, s1159,
//          s2359, iTLZero, iTime; a missing line or a lone "~" is an
//          absent key
//   10..15 when present: a locale's own formats (name, D_FMT, T_FMT,
//          T_FMT_AMPM, AM_STR, PM_STR), mapped to the keys as at start-up
//   16     when present: the encoding of the keys and of the locale's texts
//          (e.g. UTF-8, EUC-JP, BIG5); absent: one byte a character
// The whole input is also applied as one format, so formats with line ends
// in them are covered too.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/intl.h"
#include "core/log/timestamp.h"
#include "core/platform/clock.h"

#ifndef TAVOLIN_FUZZ_ENTRY
#define TAVOLIN_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace {

using tavolin::FormatSettings;
using tavolin::IntlProfile;
using tavolin::LangInfo;
using tavolin::LocalDateTime;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "timestamp fuzzer: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, detail)           \
  do {                                          \
    if (!(condition)) Fail(#condition, detail); \
  } while (0)

std::vector<std::string_view> SplitLines(std::string_view input) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(input.substr(start));
      return lines;
    }
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
}

// Integers separated by anything but digits and '-', wrapping at 32 bits.
std::vector<int> ParseIntegers(std::string_view text) {
  std::vector<int> values;
  std::size_t i = 0;
  while (i < text.size()) {
    bool negative = false;
    if (text[i] == '-') {
      negative = true;
      ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
      if (!negative) ++i;
      continue;
    }
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
    }
    if (negative) value = 0u - value;
    values.push_back(static_cast<int>(value));
  }
  return values;
}

std::optional<std::string> Key(const std::vector<std::string_view>& lines, std::size_t index) {
  if (index >= lines.size() || lines[index] == "~") return std::nullopt;
  return std::string(lines[index]);
}

std::optional<int> NumberKey(const std::vector<std::string_view>& lines, std::size_t index) {
  const std::optional<std::string> text = Key(lines, index);
  if (!text) return std::nullopt;
  const std::vector<int> values = ParseIntegers(*text);
  return values.empty() ? 0 : values[0];
}

// The longest text one format character can give where nothing nests any
// more: a number of up to 11 characters, a name of up to 9, or a suffix.
std::size_t PlainCharBound(const FormatSettings& s) {
  return std::max<std::size_t>({11, s.TimeAMString.size(), s.TimePMString.size()});
}

// Formats refer to the four named formats (c, t, tt, ddddd, dddddd), none
// of them inside itself, so references nest at most four levels deep; one
// character of a format can thus give no more than this.
std::size_t CharBound(const FormatSettings& s) {
  const std::size_t longest = std::max({s.ShortDateFormat.size(), s.LongDateFormat.size(),
                                        s.ShortTimeFormat.size(), s.LongTimeFormat.size()});
  const std::size_t stamp = s.ShortDateFormat.size() + s.LongTimeFormat.size();
  std::size_t bound = PlainCharBound(s);
  for (int level = 0; level < 4; ++level) {
    bound = std::max({PlainCharBound(s), stamp * bound + 1, longest * bound});
  }
  return bound;
}

bool IsValidMoment(const LocalDateTime& m) {
  return m.year >= 0 && m.year <= 9999 && m.month >= 1 && m.month <= 12 && m.day >= 1 &&
         m.day <= 31 && m.dayOfWeek >= 0 && m.dayOfWeek <= 6 && m.hour >= 0 && m.hour <= 23 &&
         m.minute >= 0 && m.minute <= 59 && m.second >= 0 && m.second <= 59 && m.millisecond >= 0 &&
         m.millisecond <= 999;
}

// The default timestamp, m/d/yy h:mm:ss AMPM, written out plainly.
std::string DefaultTimestamp(const LocalDateTime& m) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%d/%d/%02d", m.month, m.day, m.year % 100);
  if (m.hour != 0 || m.minute != 0 || m.second != 0) {
    const int hour12 = m.hour % 12 == 0 ? 12 : m.hour % 12;
    length +=
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                      " %d:%02d:%02d %s", hour12, m.minute, m.second, m.hour < 12 ? "am" : "pm");
  }
  return std::string(text, static_cast<std::size_t>(length));
}

// `kept` is `text` cut at most to `count` characters of `codeset`, and
// never inside a character.
bool KeptWhole(const std::optional<std::string>& text, const std::string& kept, std::size_t count,
               const std::string& codeset) {
  const std::string whole = text.value_or(kept);
  if (whole.compare(0, kept.size(), kept) != 0) return false;
  if (tavolin::CharacterLengths(kept, codeset).size() > count) return false;
  std::size_t at = 0;
  for (const std::size_t length : tavolin::CharacterLengths(whole, codeset)) {
    if (at == kept.size()) return true;
    at += length;
  }
  return at == kept.size();
}

std::string Describe(std::string_view format, const LocalDateTime& m) {
  return "format \"" + std::string(format.substr(0, 200)) + "\" at " + std::to_string(m.year) +
         "-" + std::to_string(m.month) + "-" + std::to_string(m.day) + " " +
         std::to_string(m.hour) + ":" + std::to_string(m.minute) + ":" + std::to_string(m.second);
}

void CheckFormat(std::string_view format, const LocalDateTime& moment,
                 const FormatSettings& settings) {
  const std::string out = tavolin::FormatDateTime(format, moment, settings);
  FUZZ_CHECK(out.size() <= format.size() * CharBound(settings), Describe(format, moment));
  const std::string stamp = tavolin::TimestampText(moment, settings);
  const std::size_t stampBound =
      (settings.ShortDateFormat.size() + settings.LongTimeFormat.size()) * CharBound(settings) + 1;
  FUZZ_CHECK(stamp.size() <= stampBound, Describe("(timestamp)", moment));
}

}  // namespace

extern "C" int TAVOLIN_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = SplitLines(input);

  LocalDateTime moment;
  moment.year = 1997;
  moment.month = 3;
  moment.day = 7;
  moment.dayOfWeek = 5;
  moment.hour = 14;
  moment.minute = 5;
  moment.second = 9;
  moment.millisecond = 370;
  int* const fields[] = {&moment.year, &moment.month,  &moment.day,    &moment.dayOfWeek,
                         &moment.hour, &moment.minute, &moment.second, &moment.millisecond};
  const std::vector<int> numbers = ParseIntegers(lines[0]);
  for (std::size_t i = 0; i < numbers.size() && i < 8; ++i) *fields[i] = numbers[i];

  const std::string_view format = lines.size() > 1 ? lines[1] : std::string_view();

  // The defaults: the worked examples of the log come out to the letter.
  const FormatSettings defaults = tavolin::FormatSettingsFromProfile(IntlProfile{});
  CheckFormat(input, moment, defaults);
  CheckFormat(format, moment, defaults);
  if (IsValidMoment(moment)) {
    const std::string stamp = tavolin::TimestampText(moment, defaults);
    FUZZ_CHECK(stamp == DefaultTimestamp(moment), Describe("(default timestamp)", moment));
    FUZZ_CHECK(tavolin::FormatDateTime("c", moment, defaults) == stamp, Describe("c", moment));
  }

  // The regional keys as the profile gives them.
  IntlProfile profile;
  profile.sShortDate = Key(lines, 2);
  profile.sLongDate = Key(lines, 3);
  profile.sDate = Key(lines, 4);
  profile.sTime = Key(lines, 5);
  profile.s1159 = Key(lines, 6);
  profile.s2359 = Key(lines, 7);
  profile.iTLZero = NumberKey(lines, 8);
  profile.iTime = NumberKey(lines, 9);
  const std::string codeset = lines.size() > 16 ? std::string(lines[16]) : std::string();
  profile.codeset = codeset;
  const FormatSettings settings = tavolin::FormatSettingsFromProfile(profile);
  // The limits count characters of the encoding and never cut one.
  FUZZ_CHECK(KeptWhole(profile.sShortDate, settings.ShortDateFormat, 15, codeset),
             "short date format kept at 15");
  FUZZ_CHECK(KeptWhole(profile.sLongDate, settings.LongDateFormat, 31, codeset),
             "long date format kept at 31");
  FUZZ_CHECK(KeptWhole(profile.s1159, settings.TimeAMString, 7, codeset) &&
                 KeptWhole(profile.s2359, settings.TimePMString, 7, codeset),
             "suffixes kept at 7");
  CheckFormat(format, moment, settings);
  // A format that refers to itself through the keys still ends.
  CheckFormat(settings.ShortDateFormat, moment, settings);
  CheckFormat(settings.LongDateFormat, moment, settings);

  // A locale's own formats, mapped to the keys.
  if (lines.size() > 10) {
    LangInfo info;
    std::string* const parts[] = {&info.localeName, &info.dFmt,  &info.tFmt,
                                  &info.tFmtAmPm,   &info.amStr, &info.pmStr};
    for (std::size_t i = 0; i < 6 && 10 + i < lines.size(); ++i) *parts[i] = lines[10 + i];
    info.codeset = codeset;
    const IntlProfile mapped = tavolin::IntlProfileFromLangInfo(info);
    const FormatSettings local = tavolin::FormatSettingsFromProfile(mapped);
    // What the mapping gives passes whole: nothing of it is cut.
    FUZZ_CHECK(!mapped.sShortDate || *mapped.sShortDate == local.ShortDateFormat,
               "mapped short date kept whole");
    FUZZ_CHECK(!mapped.s1159 || *mapped.s1159 == local.TimeAMString, "mapped suffix kept whole");
    FUZZ_CHECK(!mapped.s2359 || *mapped.s2359 == local.TimePMString, "mapped suffix kept whole");
    // No separator without the date it comes from.
    FUZZ_CHECK(mapped.sShortDate || !mapped.sDate, "no date separator without the date");
    CheckFormat(format, moment, local);
    CheckFormat(local.ShortDateFormat, moment, local);
    CheckFormat("c", moment, local);
  }
  return 0;
}
