// tavolin-check: text for a terminal or a pipe.

#include "check/checktext.h"

#include <glib.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>

namespace tavolin::check {

namespace {

// A report for a terminal keeps its last column free, as an 80-column
// terminal gets lines of 79; a terminal narrower than this is taken as this.
constexpr std::size_t kNarrowestTerminal = 20;

// At most this many line numbers are listed of the lone CR line ends.
constexpr std::size_t kMaxListedNumbers = 8;

}  // namespace

std::size_t LineWidth(std::size_t columns) {
  return columns == 0 ? 0 : std::max(columns, kNarrowestTerminal) - 1;
}

// Columns that `text` takes: one for each UTF-8 character.
std::size_t Columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `columns` characters of UTF-8 `text`.
std::string_view TakeColumns(std::string_view text, std::size_t columns) {
  std::size_t pos = 0;
  std::size_t taken = 0;
  while (pos < text.size()) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      if (taken == columns) break;
      ++taken;
    }
    ++pos;
  }
  return text.substr(0, pos);
}

// `text` cut to `columns`, its end marked with "..."; 0: not cut.
std::string Fit(std::string_view text, std::size_t columns) {
  if (columns == 0 || Columns(text) <= columns) return std::string(text);
  return std::string(TakeColumns(text, columns > 3 ? columns - 3 : 0)) + "...";
}

bool ShowsAsItself(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return false;
  return !(c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069));
}

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;  // a byte that begins no character

// How one character, or one byte that begins none, is written: as it is
// where it shows as itself.
void AppendShown(std::string& out, std::string_view bytes, char32_t character) {
  if (character != kNoCharacter && ShowsAsItself(character)) {
    out.append(bytes);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// `bytes`, valid UTF-8, character by character.
void AppendUtf8(std::string& out, std::string_view bytes) {
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); p < end;) {
    const char* next = g_utf8_next_char(p);
    AppendShown(out, std::string_view(p, static_cast<std::size_t>(next - p)), g_utf8_get_char(p));
    p = next;
  }
}

// `bytes` as `charset` reads them, character by character.
void AppendDecoded(std::string& out, std::string_view bytes, const TextMeasure& charset) {
  while (!bytes.empty()) {
    char32_t character = 0;
    std::size_t length = charset.Decode(bytes, &character);
    if (length == 0) {
      length = 1;
      character = kNoCharacter;
    }
    AppendShown(out, bytes.substr(0, length), character);
    bytes.remove_prefix(length);
  }
}

// `bytes` one by one: ASCII as itself, the others as `high` tells.
template <typename High>
void AppendBytes(std::string& out, std::string_view bytes, High high) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    AppendShown(out, bytes.substr(i, 1), c < 128 ? c : high(c));
  }
}

bool IsUtf8Text(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  if (IsUtf8Text(bytes)) {
    AppendUtf8(out, bytes);
  } else {
    AppendBytes(out, bytes, [](unsigned char) { return kNoCharacter; });
  }
  return out;
}

std::string PrintableText(std::string_view bytes, const TextMeasure& charset) {
  std::string out;
  out.reserve(bytes.size());
  if (!charset.IsUtf8()) {
    AppendDecoded(out, bytes, charset);
  } else if (IsUtf8Text(bytes)) {
    AppendUtf8(out, bytes);
  } else {
    // A byte from 160 on stands for itself (U+00A0 to U+00FF, as Latin-1
    // reads it), one from 128 to 159 for a C1 control.
    AppendBytes(out, bytes, [](unsigned char c) { return static_cast<char32_t>(c); });
  }
  return out;
}

namespace {

// UTF-8, one column a character.
class Utf8TextMeasure : public TextMeasure {
 public:
  std::size_t Count(std::string_view text) const override { return Columns(text); }
  std::string_view Take(std::string_view text, std::size_t columns) const override {
    return TakeColumns(text, columns);
  }
  bool IsUtf8() const override { return true; }
  std::size_t Decode(std::string_view text, char32_t* character) const override {
    const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
    *character = c;
    return static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data());
  }
};

// The character set of a locale, as a terminal in that locale shows it.
class LocaleTextMeasure : public TextMeasure {
 public:
  explicit LocaleTextMeasure(locale_t locale)
      : locale_(locale), utf8_(std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0) {}
  ~LocaleTextMeasure() override { ::freelocale(locale_); }
  LocaleTextMeasure(const LocaleTextMeasure&) = delete;
  LocaleTextMeasure& operator=(const LocaleTextMeasure&) = delete;

  std::size_t Count(std::string_view text) const override {
    std::size_t columns = 0;
    Walk(text, [&columns](std::size_t, std::size_t width) {
      columns += width;
      return true;
    });
    return columns;
  }

  std::string_view Take(std::string_view text, std::size_t columns) const override {
    std::size_t bytes = 0;
    std::size_t taken = 0;
    Walk(text, [&](std::size_t length, std::size_t width) {
      if (taken + width > columns) return false;
      taken += width;
      bytes += length;
      return true;
    });
    return text.substr(0, bytes);
  }

  bool IsUtf8() const override { return utf8_; }

  // glibc's wide characters are Unicode code points in every locale.
  std::size_t Decode(std::string_view text, char32_t* character) const override {
    const locale_t previous = ::uselocale(locale_);
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
    ::uselocale(previous);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) return 0;
    *character = static_cast<char32_t>(wide);
    return std::max<std::size_t>(length, 1);  // a zero byte
  }

 private:
  // Calls step(bytes, columns) for each character of `text` until it gives
  // false. A byte that begins no character of the locale is one column.
  template <typename Step>
  void Walk(std::string_view text, Step step) const {
    const locale_t previous = ::uselocale(locale_);
    std::mbstate_t state{};
    std::size_t pos = 0;
    while (pos < text.size()) {
      wchar_t character = 0;
      std::size_t length = std::mbrtowc(&character, text.data() + pos, text.size() - pos, &state);
      std::size_t width = 1;
      if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
        length = 1;
        state = std::mbstate_t{};
      } else {
        length = std::max<std::size_t>(length, 1);  // a zero byte
        const int columns = ::wcwidth(character);
        width = columns < 0 ? 1 : static_cast<std::size_t>(columns);
      }
      if (!step(length, width)) break;
      pos += length;
    }
    ::uselocale(previous);
  }

  locale_t locale_;
  bool utf8_;
};

// Text in lines of at most `width` columns, each begun with an indent (the
// first line with `first`, the others with `next`); width 0: one line. An
// item goes to the next line when it does not fit on this one; an item
// longer than a line is broken at a blank where it can, else inside a word,
// between two characters as `measure` tells them.
class Folder {
 public:
  Folder(std::size_t width, std::string_view first, std::string_view next,
         const TextMeasure& measure = Utf8Measure())
      : width_(width), next_(next), line_(first), measure_(measure) {}

  // Adds `item` after a blank.
  void Add(std::string_view item) {
    if (!empty_ && width_ != 0 && Count(line_) + 1 + Count(item) > width_) Break();
    if (!empty_) line_ += ' ';
    while (width_ != 0 && Count(line_) + Count(item) > width_) {
      const std::size_t used = Count(line_);
      const std::size_t room = used < width_ ? width_ - used : 1;
      const std::string_view part = measure_.Take(item, room);
      // The last blank that ends a word within the room, if any.
      std::size_t cut = part.size();
      while (cut > 0 && !(item[cut] == ' ' && item[cut - 1] != ' ')) --cut;
      if (cut > 0) {
        line_.append(item.substr(0, cut));
        item.remove_prefix(cut);
        item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
      } else {
        line_.append(part);
        item.remove_prefix(part.size());
      }
      Break();
      if (item.empty()) return;
    }
    line_.append(item);
    empty_ = false;
  }

  std::string Finish() {
    out_.append(line_).append("\n");
    return std::move(out_);
  }

 private:
  void Break() {
    out_.append(line_).append("\n");
    line_.assign(next_);
    empty_ = true;
  }

  std::size_t Count(std::string_view text) const { return measure_.Count(text); }

  std::size_t width_;
  std::string_view next_;
  std::string line_;
  const TextMeasure& measure_;
  std::string out_;
  bool empty_ = true;  // no item on the line yet
};

}  // namespace

const TextMeasure& Utf8Measure() {
  static const Utf8TextMeasure measure;
  return measure;
}

std::unique_ptr<TextMeasure> LocaleMeasure(const std::string& name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return nullptr;
  // C and POSIX know ASCII alone; a terminal there is most likely UTF-8.
  if (std::strcmp(::nl_langinfo_l(CODESET, locale), "ANSI_X3.4-1968") == 0) {
    ::freelocale(locale);
    return nullptr;
  }
  return std::make_unique<LocaleTextMeasure>(locale);
}

std::string Fold(std::string_view text, std::string_view first, std::string_view next,
                 std::size_t width, const TextMeasure& measure) {
  Folder folder(width, first, next, measure);
  folder.Add(text);
  return folder.Finish();
}

// `items` separated by blanks, in lines that begin with `indent`.
void AppendWrapped(std::string& out, const std::vector<std::string>& items, std::string_view indent,
                   std::size_t width) {
  Folder folder(width, indent, indent);
  for (const std::string& item : items) folder.Add(item);
  out.append(folder.Finish());
}

// `text` in lines of at most `width` columns, broken at blanks: the first
// line begins with `first`, the others with `next`. Width 0: one line, the
// text unchanged.
std::string Wrap(std::string_view text, std::string_view first, std::string_view next,
                 std::size_t width) {
  if (width == 0) return std::string(first).append(text).append("\n");
  Folder folder(width, first, next);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    if (!word.empty()) folder.Add(word);
  }
  return folder.Finish();
}

const char* FileTypeName(unsigned fileType) {
  switch (fileType) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a regular file";
  }
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "1, 2 and 3", at most kMaxListedNumbers of them.
std::string NumberList(const std::vector<int>& numbers) {
  std::string out;
  const std::size_t shown = std::min(numbers.size(), kMaxListedNumbers);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == numbers.size()) ? " and " : ", ";
    out += std::to_string(numbers[i]);
  }
  if (shown < numbers.size()) out += " and " + std::to_string(numbers.size() - shown) + " more";
  return out;
}

}  // namespace tavolin::check
