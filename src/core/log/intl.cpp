#include "core/log/intl.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log/strftimeformat.h"

namespace tavolin {

namespace {

using strftime::FirstSeparator;
using strftime::Piece;
using strftime::PlainNumbers;
using strftime::ShortDateFormat;
using strftime::Split;
using strftime::WithoutWeekdays;
using strftime::WithoutWords;

// Lengths the settings keep of the keys; a longer value could not pass whole.
constexpr std::size_t kShortDateKept = 15;
constexpr std::size_t kSuffixKept = 7;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsAmPm(const Piece& p) { return p.field && (p.conversion == 'p' || p.conversion == 'P'); }

bool IsCOrPosix(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

}  // namespace

std::vector<std::size_t> CharacterLengths(std::string_view text, const std::string& codeset) {
  std::vector<std::size_t> lengths;
  lengths.reserve(text.size());
  iconv_t decoder = reinterpret_cast<iconv_t>(-1);
  if (!codeset.empty() && !IsAscii(text)) decoder = iconv_open("UTF-32LE", codeset.c_str());
  if (decoder == reinterpret_cast<iconv_t>(-1)) {
    lengths.assign(text.size(), 1);
    return lengths;
  }
  // Each character is the shortest run of bytes that decodes whole.
  constexpr std::size_t kLongest = 8;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 1;
    for (std::size_t tried = 1; tried <= kLongest && at + tried <= text.size(); ++tried) {
      iconv(decoder, nullptr, nullptr, nullptr, nullptr);
      char* in = const_cast<char*>(text.data() + at);
      std::size_t inLeft = tried;
      char buffer[4 * kLongest];
      char* out = buffer;
      std::size_t outLeft = sizeof buffer;
      if (iconv(decoder, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
          inLeft == 0) {
        length = tried;
        break;
      }
      if (errno != EINVAL) break;  // no character begins here
    }
    lengths.push_back(length);
    at += length;
  }
  iconv_close(decoder);
  return lengths;
}

std::string FirstCharacters(const std::string& text, std::size_t count,
                            const std::string& codeset) {
  const std::vector<std::size_t> lengths = CharacterLengths(text, codeset);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lengths.size() && i < count; ++i) bytes += lengths[i];
  return text.substr(0, bytes);
}

namespace {

// The time format's keys: its separator, whether it has an AM/PM field and
// how its hour is padded.
void TakeTimeKeys(const LangInfo& info, IntlProfile& profile) {
  std::vector<Piece> time;
  if (info.tFmt.empty() || !Split(info.tFmt, info.tFmtAmPm, time)) return;
  PlainNumbers(time);
  profile.sTime = FirstSeparator(time, IsAmPm);
  bool amPm = false;
  const Piece* hour = nullptr;
  for (const Piece& p : time) {
    if (IsAmPm(p)) amPm = true;
    if (!hour && p.field && std::string_view("HIkl").find(p.conversion) != std::string_view::npos)
      hour = &p;
  }
  bool twelveHour = hour && (hour->conversion == 'I' || hour->conversion == 'l');
  if (hour && twelveHour == amPm) profile.iTime = amPm ? 0 : 1;
  if (hour && hour->modifier == 0) {
    bool spacePadded = hour->conversion == 'k' || hour->conversion == 'l';
    if (hour->flag == '-') {
      profile.iTLZero = 0;
    } else if (hour->flag == '0' || (hour->flag == 0 && !spacePadded)) {
      profile.iTLZero = 1;
    }
  }
}

// The date's keys: the date as the locale writes it where it fits the 15
// characters kept, else without its weekday, else also without the words
// between its fields, so that day, month and year keep the locale's order.
// The separator comes from the date that is used: where none can be, both
// keys stay absent and the whole default date applies, never a mix.
// `timeSeparator` is the time's separator, for a colon in the date.
void TakeDateKeys(const LangInfo& info, char timeSeparator, IntlProfile& profile) {
  std::vector<Piece> date;
  if (info.dFmt.empty() || !Split(info.dFmt, info.tFmtAmPm, date)) return;
  PlainNumbers(date);
  const std::vector<Piece> shorter = WithoutWeekdays(date);
  for (const std::vector<Piece>& form : {date, shorter, WithoutWords(shorter, info.codeset)}) {
    const std::optional<std::string> separator =
        FirstSeparator(form, [](const Piece&) { return false; });
    const std::optional<std::string> format = ShortDateFormat(
        form, separator ? (*separator)[0] : '/', timeSeparator, info.codeset, kShortDateKept);
    if (format) {
      profile.sShortDate = format;
      profile.sDate = separator;
      return;
    }
  }
}

// The AM and PM texts, each where it fits the characters kept.
void TakeAmPmTexts(const LangInfo& info, IntlProfile& profile) {
  if (CharacterLengths(info.amStr, info.codeset).size() <= kSuffixKept) {
    profile.s1159 = info.amStr;
  }
  if (CharacterLengths(info.pmStr, info.codeset).size() <= kSuffixKept) {
    profile.s2359 = info.pmStr;
  }
}

}  // namespace

IntlProfile IntlProfileFromLangInfo(const LangInfo& info) {
  IntlProfile profile;
  if (IsCOrPosix(info.localeName)) return profile;
  TakeTimeKeys(info, profile);
  TakeDateKeys(info, profile.sTime ? (*profile.sTime)[0] : ':', profile);
  TakeAmPmTexts(info, profile);
  profile.codeset = info.codeset;
  return profile;
}

IntlProfile ReadIntlProfile() {
  // The locale name as the C library picks it for LC_TIME.
  LangInfo info;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      info.localeName = value;
      break;
    }
  }
  if (IsCOrPosix(info.localeName)) return IntlProfile{};

  // The character type of the same locale tells the encoding of its texts,
  // whatever LC_CTYPE says.
  locale_t locale =
      newlocale(LC_TIME_MASK | LC_CTYPE_MASK, info.localeName.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return IntlProfile{};  // not installed: C applies
  info.dFmt = nl_langinfo_l(D_FMT, locale);
  info.tFmt = nl_langinfo_l(T_FMT, locale);
  info.tFmtAmPm = nl_langinfo_l(T_FMT_AMPM, locale);
  info.amStr = nl_langinfo_l(AM_STR, locale);
  info.pmStr = nl_langinfo_l(PM_STR, locale);
  info.codeset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return IntlProfileFromLangInfo(info);
}

}  // namespace tavolin
