#pragma once
// The pieces of a strftime format as the C library's locales write them, and
// their mapping to the log's own date format language. Used by the regional
// settings (intl.cpp).

#include <optional>
#include <string>
#include <vector>

namespace tavolin::strftime {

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
           int depth = 0);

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

// The format language knows the common era and ASCII digits only, as it
// knows the English names only: the alternative digits of %O and the era
// year %Ey are written as the plain numbers, and a century followed by its
// year (%C%y) is the year. What is left with a modifier has no equivalent.
void PlainNumbers(std::vector<Piece>& pieces);

// The date without its weekday names, each left out with the blanks and
// punctuation that join it to the next field (or, for the last field, to
// the one before).
std::vector<Piece> WithoutWeekdays(std::vector<Piece> pieces);

// The date without the words between its fields (ASCII letters and every
// character beyond ASCII): what is left of a text between two fields is its
// punctuation with blanks run together, or one blank; text before the first
// and after the last field keeps its punctuation only.
std::vector<Piece> WithoutWords(const std::vector<Piece>& pieces, const std::string& codeset);

// The date format of the log's format language for the pieces of D_FMT, or
// nothing when a field has no equivalent or the format does not fit the
// `kept` characters. Literal letters and quote marks are quoted, and so is
// a character of several bytes that holds one of them; a slash or colon is
// left bare only where the separator it stands for is that very character.
std::optional<std::string> ShortDateFormat(const std::vector<Piece>& pieces, char dateSeparator,
                                           char timeSeparator, const std::string& codeset,
                                           std::size_t kept);

}  // namespace tavolin::strftime
