#include "platform/intl.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace tavolin {

namespace {

// Lengths the settings keep of the keys; a longer value could not pass whole.
constexpr std::size_t kShortDateKept = 15;
constexpr std::size_t kSuffixKept = 7;

// One piece of a strftime format: literal text, or a conversion with its
// optional flag ('-', '_', '0', '^', '#') and modifier ('E', 'O').
struct Piece {
  bool field = false;
  char conversion = 0;
  char flag = 0;
  char modifier = 0;
  std::string text;  // literal text
};

// Splits a strftime format into pieces, expanding the composite conversions.
// `ampm` is what %r stands for. False when the format cannot be read (a field
// width, a dangling %, a composite that refers to itself).
bool Split(const std::string& format, const std::string& ampm, std::vector<Piece>& pieces,
           int depth = 0) {
  if (depth > 2) return false;
  auto literal = [&pieces](std::string_view text) {
    if (pieces.empty() || pieces.back().field) pieces.push_back(Piece{});
    pieces.back().text.append(text);
  };
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      literal(std::string_view(&format[i], 1));
      ++i;
      continue;
    }
    ++i;
    Piece p;
    p.field = true;
    if (i < format.size() && std::string_view("-_0^#").find(format[i]) != std::string_view::npos) {
      p.flag = format[i++];
    }
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') return false;  // a width
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) p.modifier = format[i++];
    if (i >= format.size()) return false;
    p.conversion = format[i++];
    if (p.flag == 0 && p.modifier == 0) {
      const char* expansion = nullptr;
      switch (p.conversion) {
        case '%': literal("%"); continue;
        case 'n': literal("\n"); continue;
        case 't': literal("\t"); continue;
        case 'D': expansion = "%m/%d/%y"; break;
        case 'F': expansion = "%Y-%m-%d"; break;
        case 'T': expansion = "%H:%M:%S"; break;
        case 'R': expansion = "%H:%M"; break;
        case 'r':
          if (!Split(ampm, ampm, pieces, depth + 1)) return false;
          continue;
        default: break;
      }
      if (expansion) {
        if (!Split(expansion, ampm, pieces, depth + 1)) return false;
        continue;
      }
    }
    pieces.push_back(p);
  }
  return true;
}

// The single character between the first field and the next one, when the
// pieces begin so and it is a plain punctuation mark or blank. Fields for
// which `skip` is true (the AM/PM field of a time format) are passed over.
template <typename Skip>
std::optional<std::string> FirstSeparator(const std::vector<Piece>& pieces, Skip skip) {
  std::size_t k = 0;
  while (k < pieces.size() && !(pieces[k].field && !skip(pieces[k]))) ++k;
  if (k + 2 >= pieces.size()) return std::nullopt;
  const Piece& sep = pieces[k + 1];
  const Piece& next = pieces[k + 2];
  if (sep.field || !next.field || skip(next) || sep.text.size() != 1) return std::nullopt;
  unsigned char c = static_cast<unsigned char>(sep.text[0]);
  bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0x20 || c >= 0x7f || letterOrDigit || c == '\'' || c == '"') return std::nullopt;
  return sep.text;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The date format of the log's format language for the pieces of D_FMT, or
// nothing when a field has no equivalent. Literal letters and quote marks
// are quoted; a slash or colon is left bare only where the separator it
// stands for is that very character.
std::optional<std::string> ShortDateFormat(const std::vector<Piece>& pieces, char dateSeparator,
                                           char timeSeparator) {
  std::string out;
  for (const Piece& p : pieces) {
    if (!p.field) {
      std::size_t i = 0;
      while (i < p.text.size()) {
        char c = p.text[i];
        if (IsLetter(c)) {
          std::size_t end = i;
          while (end < p.text.size() && IsLetter(p.text[end])) ++end;
          out += '\'';
          out.append(p.text, i, end - i);
          out += '\'';
          i = end;
          continue;
        }
        if (c == '\'') {
          out += "\"'\"";
        } else if (c == '"' || (c == '/' && dateSeparator != '/') ||
                   (c == ':' && timeSeparator != ':')) {
          out += '\'';
          out += c;
          out += '\'';
        } else {
          out += c;
        }
        ++i;
      }
      continue;
    }
    if (p.modifier != 0) return std::nullopt;
    const bool plain = p.flag == 0 || p.flag == '0';
    const bool unpadded = p.flag == '-';
    switch (p.conversion) {
      case 'd':
        if (plain) out += "dd";
        else if (unpadded) out += "d";
        else return std::nullopt;
        break;
      case 'e':
        if (p.flag == '0') out += "dd";
        else if (unpadded) out += "d";
        else return std::nullopt;
        break;
      case 'm':
        if (plain) out += "mm";
        else if (unpadded) out += "m";
        else return std::nullopt;
        break;
      case 'y':
        if (!plain) return std::nullopt;
        out += "yy";
        break;
      case 'Y':
        if (!plain && !unpadded) return std::nullopt;
        out += "yyyy";
        break;
      // The names stay the English ones of the log's format language.
      case 'a':
        if (p.flag != 0) return std::nullopt;
        out += "ddd";
        break;
      case 'A':
        if (p.flag != 0) return std::nullopt;
        out += "dddd";
        break;
      case 'b':
      case 'h':
        if (p.flag != 0) return std::nullopt;
        out += "mmm";
        break;
      case 'B':
        if (p.flag != 0) return std::nullopt;
        out += "mmmm";
        break;
      default:
        return std::nullopt;
    }
  }
  if (out.size() > kShortDateKept) return std::nullopt;
  return out;
}

bool IsAmPm(const Piece& p) { return p.field && (p.conversion == 'p' || p.conversion == 'P'); }

bool IsCOrPosix(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

}  // namespace

IntlProfile IntlProfileFromLangInfo(const LangInfo& info) {
  IntlProfile profile;
  if (IsCOrPosix(info.localeName)) return profile;

  // The time format: its separator, whether it has an AM/PM field and how
  // its hour is padded.
  std::vector<Piece> time;
  if (!info.tFmt.empty() && Split(info.tFmt, info.tFmtAmPm, time)) {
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

  std::vector<Piece> date;
  if (!info.dFmt.empty() && Split(info.dFmt, info.tFmtAmPm, date)) {
    profile.sDate = FirstSeparator(date, [](const Piece&) { return false; });
    char dateSeparator = profile.sDate ? (*profile.sDate)[0] : '/';
    char timeSeparator = profile.sTime ? (*profile.sTime)[0] : ':';
    profile.sShortDate = ShortDateFormat(date, dateSeparator, timeSeparator);
  }

  if (info.amStr.size() <= kSuffixKept) profile.s1159 = info.amStr;
  if (info.pmStr.size() <= kSuffixKept) profile.s2359 = info.pmStr;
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

  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return IntlProfile{};  // not installed: C applies
  info.dFmt = nl_langinfo_l(D_FMT, locale);
  info.tFmt = nl_langinfo_l(T_FMT, locale);
  info.tFmtAmPm = nl_langinfo_l(T_FMT_AMPM, locale);
  info.amStr = nl_langinfo_l(AM_STR, locale);
  info.pmStr = nl_langinfo_l(PM_STR, locale);
  freelocale(locale);
  return IntlProfileFromLangInfo(info);
}

}  // namespace tavolin
