#include "platform/intl.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace tavolin {

namespace {

// Lengths the settings keep of the keys; a longer value could not pass whole.
constexpr std::size_t kShortDateKept = 15;
constexpr std::size_t kSuffixKept = 7;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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

// The format language knows the common era and ASCII digits only, as it
// knows the English names only: the alternative digits of %O and the era
// year %Ey are written as the plain numbers, and a century followed by its
// year (%C%y) is the year. What is left with a modifier has no equivalent.
void PlainNumbers(std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (Piece p : pieces) {
    if (p.field && p.modifier == 'O') p.modifier = 0;
    if (p.field && p.modifier == 'E' && p.conversion == 'y') p.modifier = 0;
    if (p.field && p.modifier == 0 && p.conversion == 'y' && (p.flag == 0 || p.flag == '0') &&
        !out.empty() && out.back().field && out.back().modifier == 0 &&
        out.back().conversion == 'C' && (out.back().flag == 0 || out.back().flag == '0')) {
      out.back().conversion = 'Y';
      out.back().flag = 0;
      continue;
    }
    out.push_back(p);
  }
  pieces = std::move(out);
}

bool IsWeekday(const Piece& p) { return p.field && (p.conversion == 'a' || p.conversion == 'A'); }

// Blanks and ASCII punctuation: what joins a field to the next.
bool IsJoining(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7f && !IsLetter(c) && !(c >= '0' && c <= '9');
}

// The date without its weekday names, each left out with the blanks and
// punctuation that join it to the next field (or, for the last field, to
// the one before).
std::vector<Piece> WithoutWeekdays(std::vector<Piece> pieces) {
  for (std::size_t k = 0; k < pieces.size();) {
    if (!IsWeekday(pieces[k])) {
      ++k;
      continue;
    }
    if (k + 1 < pieces.size() && !pieces[k + 1].field) {
      std::string& text = pieces[k + 1].text;
      std::size_t joined = 0;
      while (joined < text.size() && IsJoining(text[joined])) ++joined;
      text.erase(0, joined);
    } else if (k + 1 >= pieces.size() && k > 0 && !pieces[k - 1].field) {
      std::string& text = pieces[k - 1].text;
      while (!text.empty() && IsJoining(text.back())) text.pop_back();
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // Texts left empty go.
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const Piece& p) { return !p.field && p.text.empty(); }),
               pieces.end());
  return pieces;
}

// The date without the words between its fields (ASCII letters and every
// character beyond ASCII): what is left of a text between two fields is its
// punctuation with blanks run together, or one blank; text before the first
// and after the last field keeps its punctuation only.
std::vector<Piece> WithoutWords(const std::vector<Piece>& pieces, const std::string& codeset) {
  std::vector<Piece> out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    if (p.field) {
      out.push_back(p);
      continue;
    }
    std::string kept;
    std::size_t at = 0;
    for (const std::size_t length : CharacterLengths(p.text, codeset)) {
      const char c = p.text[at];
      const bool word = length > 1 || static_cast<unsigned char>(c) >= 0x80 || IsLetter(c);
      if (!word && !(c == ' ' && !kept.empty() && kept.back() == ' ')) kept += c;
      at += length;
    }
    const bool inner = k > 0 && k + 1 < pieces.size();
    if (!inner) {
      const std::size_t first = kept.find_first_not_of(' ');
      kept = first == std::string::npos ? std::string() : kept.substr(first);
      kept.erase(kept.find_last_not_of(' ') + 1);
    }
    if (kept.empty() && inner) kept = " ";
    if (kept.empty()) continue;
    Piece literal;
    literal.text = kept;
    out.push_back(literal);
  }
  return out;
}

// The date format of the log's format language for the pieces of D_FMT, or
// nothing when a field has no equivalent or the format does not fit the 15
// characters kept. Literal letters and quote marks are quoted, and so is a
// character of several bytes that holds one of them; a slash or colon is
// left bare only where the separator it stands for is that very character.
std::optional<std::string> ShortDateFormat(const std::vector<Piece>& pieces, char dateSeparator,
                                           char timeSeparator, const std::string& codeset) {
  std::string out;
  for (const Piece& p : pieces) {
    if (!p.field) {
      const std::vector<std::size_t> lengths = CharacterLengths(p.text, codeset);
      std::size_t at = 0;
      for (std::size_t i = 0; i < lengths.size(); at += lengths[i], ++i) {
        const std::string_view ch(p.text.data() + at, lengths[i]);
        if (ch.size() > 1) {
          const bool special = std::any_of(ch.begin(), ch.end(), [](char b) {
            return IsLetter(b) || b == '\'' || b == '"' || b == '/' || b == ':';
          });
          if (!special) {
            out.append(ch);
          } else if (ch.find('\'') == std::string_view::npos) {
            out.append("'").append(ch).append("'");
          } else if (ch.find('"') == std::string_view::npos) {
            out.append("\"").append(ch).append("\"");
          } else {
            return std::nullopt;
          }
          continue;
        }
        const char c = ch[0];
        if (IsLetter(c)) {
          // A run of letters is quoted as one word.
          std::size_t end = i;
          std::size_t endAt = at;
          while (end < lengths.size() && lengths[end] == 1 && IsLetter(p.text[endAt])) {
            endAt += 1;
            ++end;
          }
          out += '\'';
          out.append(p.text, at, endAt - at);
          out += '\'';
          // The loop steps past the last letter of the run.
          at = endAt - 1;
          i = end - 1;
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
      }
      continue;
    }
    if (p.modifier != 0) return std::nullopt;
    const bool plain = p.flag == 0 || p.flag == '0';
    // The format language has no blank padding: a blank-padded number is
    // written unpadded, as the blank-padded hour is.
    const bool unpadded = p.flag == '-' || p.flag == '_';
    switch (p.conversion) {
      case 'd':
        if (plain) out += "dd";
        else if (unpadded) out += "d";
        else return std::nullopt;
        break;
      case 'e':
        if (p.flag == '0') out += "dd";
        else if (p.flag == 0 || unpadded) out += "d";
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
  if (CharacterLengths(out, codeset).size() > kShortDateKept) return std::nullopt;
  return out;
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

IntlProfile IntlProfileFromLangInfo(const LangInfo& info) {
  IntlProfile profile;
  if (IsCOrPosix(info.localeName)) return profile;

  // The time format: its separator, whether it has an AM/PM field and how
  // its hour is padded.
  std::vector<Piece> time;
  if (!info.tFmt.empty() && Split(info.tFmt, info.tFmtAmPm, time)) {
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

  // The date: as the locale writes it where it fits the 15 characters kept,
  // else without its weekday, else also without the words between its
  // fields, so that day, month and year keep the locale's order. The
  // separator comes from the date that is used: where none can be, both
  // keys stay absent and the whole default date applies, never a mix.
  std::vector<Piece> date;
  if (!info.dFmt.empty() && Split(info.dFmt, info.tFmtAmPm, date)) {
    PlainNumbers(date);
    const char timeSeparator = profile.sTime ? (*profile.sTime)[0] : ':';
    const std::vector<Piece> shorter = WithoutWeekdays(date);
    for (const std::vector<Piece>& form : {date, shorter, WithoutWords(shorter, info.codeset)}) {
      const std::optional<std::string> separator =
          FirstSeparator(form, [](const Piece&) { return false; });
      const std::optional<std::string> format =
          ShortDateFormat(form, separator ? (*separator)[0] : '/', timeSeparator, info.codeset);
      if (format) {
        profile.sShortDate = format;
        profile.sDate = separator;
        break;
      }
    }
  }

  if (CharacterLengths(info.amStr, info.codeset).size() <= kSuffixKept) {
    profile.s1159 = info.amStr;
  }
  if (CharacterLengths(info.pmStr, info.codeset).size() <= kSuffixKept) {
    profile.s2359 = info.pmStr;
  }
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
  locale_t locale = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, info.localeName.c_str(),
                              static_cast<locale_t>(0));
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
