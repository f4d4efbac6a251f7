#pragma once
// tavolin-check: text for a terminal or a pipe. Columns count UTF-8
// characters; a width of 0 means no terminal, where nothing is folded or cut.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavolin::check {

// The indent of everything that belongs to a heading.
inline constexpr std::string_view kIndent = "    ";

// The longest line for a terminal of `columns`; 0 (not a terminal): no limit.
std::size_t LineWidth(std::size_t columns);

// Columns that `text` takes: one for each UTF-8 character.
std::size_t Columns(std::string_view text);

// The first `columns` characters of UTF-8 `text`.
std::string_view TakeColumns(std::string_view text, std::size_t columns);

// `text` cut to `columns`, its end marked with "..."; 0: not cut.
std::string Fit(std::string_view text, std::size_t columns);

// How a terminal shows text: the columns a text takes, and the longest start
// of a text that fits in a number of columns, ending between two characters.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual std::size_t Count(std::string_view text) const = 0;
  virtual std::string_view Take(std::string_view text, std::size_t columns) const = 0;
  // Whether the character set is UTF-8.
  virtual bool IsUtf8() const = 0;
  // The length in bytes of the character that `text` begins with, and that
  // character (as a Unicode code point); 0 where it begins none.
  virtual std::size_t Decode(std::string_view text, char32_t* character) const = 0;
};

// UTF-8, one column a character (Columns and TakeColumns).
const TextMeasure& Utf8Measure();

// The character set of the locale `name` ("": the user's, from LC_ALL,
// LC_CTYPE and LANG), as a terminal in that locale shows it: a wide
// character takes two columns, a byte that begins no character one. Null
// where the locale is not installed or knows ASCII alone (C, POSIX).
std::unique_ptr<TextMeasure> LocaleMeasure(const std::string& name);

// The one rule for what reaches a terminal: a character is written as it is
// when it shows as itself; one that a terminal acts on (a C0 control, DEL, a
// C1 control) or that reorders the rest of the line (a bidirectional
// control: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) is
// written as \t, \r, \n or \xNN for each of its bytes.
bool ShowsAsItself(char32_t character);

// Bytes (a command, a line of the cron file) as plain text by that rule,
// read as UTF-8 where the whole text is valid UTF-8; else every byte from
// 128 on as \xNN.
std::string Printable(std::string_view bytes);

// Text in some locale's encoding (a line of the log, written in the
// writer's locale), by the same rule, read in `charset` (the terminal's)
// where that is no UTF-8; else as Printable reads it, but that in a text
// that is no valid UTF-8 the bytes from 160 on are kept as they are (no
// character set makes them a control; a UTF-8 terminal shows an invalid
// byte as such) and those from 128 to 159 (the C1 controls of an 8-bit
// terminal) written as \xNN.
std::string PrintableText(std::string_view bytes, const TextMeasure& charset);

// `items` separated by blanks, in lines that begin with `indent`.
void AppendWrapped(std::string& out, const std::vector<std::string>& items, std::string_view indent,
                   std::size_t width);

// `text` in lines of at most `width` columns, broken at blanks: the first
// line begins with `first`, the others with `next`. Width 0: one line, the
// text unchanged.
std::string Wrap(std::string_view text, std::string_view first, std::string_view next,
                 std::size_t width);

// `text` in lines of at most `width` columns as `measure` counts them, broken
// at blanks where it can, else between two characters: the first line begins
// with `first`, the others with `next`; the blanks at a break go, all others
// stay. Width 0: one line, the text unchanged.
std::string Fold(std::string_view text, std::string_view first, std::string_view next,
                 std::size_t width, const TextMeasure& measure);

// What a file of type `fileType` (the S_IFMT bits of its mode) is: "a FIFO".
const char* FileTypeName(unsigned fileType);

// "1 entry", "2 entries".
std::string Plural(std::size_t count, std::string_view one, std::string_view many);

// "1, 2 and 3", at most 8 of them, then how many more.
std::string NumberList(const std::vector<int>& numbers);

}  // namespace tavolin::check
