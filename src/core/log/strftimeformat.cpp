/*
 * Rewrites a strftime date format in the log's own format language, by way of a list of pieces
 * that are either fields or literal text. Split makes the list and PlainNumbers simplifies its
 * numeric fields; WithoutWeekdays and WithoutWords give shorter lists for when the full date does
 * not fit. ShortDateFormat writes a list out, or gives nothing when a piece has no counterpart or
 * the result is too long. Texts are walked by the character lengths of the locale's encoding, so a
 * multi-byte character is not cut.
 */
#include "core/log/strftimeformat.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/log/intl.h"

namespace tavolin::strftime {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsWeekday(const Piece& p) { return p.field && (p.conversion == 'a' || p.conversion == 'A'); }

// Blanks and ASCII punctuation: what joins a field to the next.
bool IsJoining(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7f && !IsLetter(c) && !(c >= '0' && c <= '9');
}

}  // namespace

// Appends to `pieces`, so the nested calls for composite conversions add to the same list; after
// false it may hold a partial result. The depth limit ends an `ampm` that contains %r itself: the
// calls at depths 1 and 2 run, the one at depth 3 fails.
bool Split(const std::string& format, const std::string& ampm, std::vector<Piece>& pieces,
           int depth) {
  if (depth > 2) return false;
  // Joins text to a literal already at the end, so "%d%%." gives one field and one literal "%.",
  // not two literals in a row.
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
    // A leading 0 was already taken as the flag, so "%05d" fails here at the 5.
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') return false;  // a width
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) p.modifier = format[i++];
    if (i >= format.size()) return false;
    p.conversion = format[i++];
    // Only a bare conversion is expanded. With a flag or modifier, as in "%-D", it stays one
    // field, which AppendField later refuses.
    if (p.flag == 0 && p.modifier == 0) {
      const char* expansion = nullptr;
      switch (p.conversion) {
        // These continue the outer while loop, so no field is pushed for them.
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

void PlainNumbers(std::vector<Piece>& pieces) {
  std::vector<Piece> out;
  for (Piece p : pieces) {
    if (p.field && p.modifier == 'O') p.modifier = 0;
    if (p.field && p.modifier == 'E' && p.conversion == 'y') p.modifier = 0;
    // "%C%y", century then two-digit year, becomes one %Y. The modifiers are dropped first, so
    // "%C%Oy" joins too; text between the two fields keeps them apart.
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

// The joining text goes with the weekday: "%a, %d.%m." becomes "%d.%m.", and "%d.%m., %a" loses
// everything after the %m, its full stop included. In the middle only the text after the weekday
// is trimmed, so the text before it still parts the fields.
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
    // k stays put, since the next piece has moved into this place.
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // Texts left empty go.
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const Piece& p) { return !p.field && p.text.empty(); }),
               pieces.end());
  return pieces;
}

// Digits, blanks and punctuation stay while words go, and blanks that meet are merged: "%d de %B
// de %Y" becomes "%d %B %Y".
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
      // The test for 0x80 catches non-ASCII bytes that count as one character each, as when the
      // codeset is empty or a byte does not decode.
      const bool word = length > 1 || static_cast<unsigned char>(c) >= 0x80 || IsLetter(c);
      if (!word && !(c == ' ' && !kept.empty() && kept.back() == ' ')) kept += c;
      at += length;
    }
    const bool inner = k > 0 && k + 1 < pieces.size();
    if (!inner) {
      const std::size_t first = kept.find_first_not_of(' ');
      kept = first == std::string::npos ? std::string() : kept.substr(first);
      // For an empty text find_last_not_of gives npos, and npos + 1 wraps to 0, which erase
      // accepts.
      kept.erase(kept.find_last_not_of(' ') + 1);
    }
    // Without this blank, fields parted only by a word would run together: "%Yx%m" becomes "%Y
    // %m". At either end nothing needs parting, so an empty text is dropped.
    if (kept.empty() && inner) kept.assign(1, ' ');
    if (kept.empty()) continue;
    Piece literal;
    literal.text = kept;
    out.push_back(literal);
  }
  return out;
}

namespace {

// One character of a literal text, `ch`, that takes several bytes.
bool AppendWideCharacter(std::string& out, std::string_view ch) {
  // In some encodings, Shift_JIS for one, the later bytes of a character can equal ASCII letters.
  // Such a character is quoted whole, in whichever quote mark it does not contain, so that its
  // bytes are not read as format letters.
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
    return false;
  }
  return true;
}

// The literal text of a piece, quoted where the format language would read
// it. False when it cannot be written.
bool AppendLiteral(std::string& out, const std::string& text, char dateSeparator,
                   char timeSeparator, const std::string& codeset) {
  const std::vector<std::size_t> lengths = CharacterLengths(text, codeset);
  std::size_t at = 0;
  // `at` is the byte offset of character i; it moves on by lengths[i] before i itself changes.
  for (std::size_t i = 0; i < lengths.size(); at += lengths[i], ++i) {
    const std::string_view ch(text.data() + at, lengths[i]);
    if (ch.size() > 1) {
      if (!AppendWideCharacter(out, ch)) return false;
      continue;
    }
    const char c = ch[0];
    if (IsLetter(c)) {
      // A run of letters is quoted as one word.
      std::size_t end = i;
      std::size_t endAt = at;
      while (end < lengths.size() && lengths[end] == 1 && IsLetter(text[endAt])) {
        endAt += 1;
        ++end;
      }
      out += '\'';
      out.append(text, at, endAt - at);
      out += '\'';
      // The loop steps past the last letter of the run.
      at = endAt - 1;
      // For " de " the run starts at 1 and ends before 3, so both indexes become 2 and the loop's
      // step takes them to 3.
      i = end - 1;
      continue;
    }
    if (c == '\'') {
      out += "\"'\"";
    } else if (c == '"' || (c == '/' && dateSeparator != '/') ||
               (c == ':' && timeSeparator != ':')) {
      // A bare slash or colon stands for the separator. With '.' as the date separator a literal
      // slash is therefore quoted, while with '/' it can stand bare.
      out += '\'';
      out += c;
      out += '\'';
    } else {
      out += c;
    }
  }
  return true;
}

// The field of a piece in the format language. False when it has none.
bool AppendField(std::string& out, const Piece& p) {
  // An E modifier that PlainNumbers left, as in %EY, asks for the locale's alternative form, which
  // cannot be written here.
  if (p.modifier != 0) return false;
  const bool plain = p.flag == 0 || p.flag == '0';
  // The format language has no blank padding: a blank-padded number is
  // written unpadded, as the blank-padded hour is.
  const bool unpadded = p.flag == '-' || p.flag == '_';
  switch (p.conversion) {
    case 'd':
      if (plain)
        out += "dd";
      else if (unpadded)
        out += "d";
      else
        return false;
      break;
    case 'e':
      // %e is blank-padded by default, so without a flag it gives "d" where %d gives "dd".
      if (p.flag == '0')
        out += "dd";
      else if (p.flag == 0 || unpadded)
        out += "d";
      else
        return false;
      break;
    case 'm':
      if (plain)
        out += "mm";
      else if (unpadded)
        out += "m";
      else
        return false;
      break;
    case 'y':
      if (!plain) return false;
      out += "yy";
      break;
    case 'Y':
      if (!plain && !unpadded) return false;
      out += "yyyy";
      break;
    // The names stay the English ones of the log's format language.
    case 'a':
    case 'A':
    case 'b':
    case 'h':
    case 'B':
      // A flag such as '^' changes the case of a name, so a flagged name is refused rather than
      // written differently.
      if (p.flag != 0) return false;
      out += p.conversion == 'a'   ? "ddd"
             : p.conversion == 'A' ? "dddd"
             : p.conversion == 'B' ? "mmmm"
                                   : "mmm";
      break;
    // Time fields, a lone century and the other conversions end here, and one of them makes the
    // whole format fail.
    default: return false;
  }
  return true;
}

}  // namespace

// One piece that cannot be written gives up the whole format, so a caller never gets part of a
// date. The caller can then try a shorter list of pieces.
std::optional<std::string> ShortDateFormat(const std::vector<Piece>& pieces, char dateSeparator,
                                           char timeSeparator, const std::string& codeset,
                                           std::size_t kept) {
  std::string out;
  for (const Piece& p : pieces) {
    const bool written = p.field
                             ? AppendField(out, p)
                             : AppendLiteral(out, p.text, dateSeparator, timeSeparator, codeset);
    if (!written) return std::nullopt;
  }
  // Counted in characters after quoting, so added quote marks use up room. With 15 kept, "%A,
  // %d.%m.%Y" gives "dddd, dd.mm.yyyy", 16 characters, and is refused; without the weekday it is
  // 10 and fits.
  if (CharacterLengths(out, codeset).size() > kept) return std::nullopt;
  return out;
}

}  // namespace tavolin::strftime
