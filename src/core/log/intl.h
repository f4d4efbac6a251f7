#pragma once
// The regional date and time settings: the keys of the old "intl" profile
// section, taken from the user's LC_TIME locale. A key the locale does not
// give (every key in the C and POSIX locales) is absent.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolin {

struct IntlProfile {
  std::optional<std::string> sShortDate;
  std::optional<std::string> sLongDate;
  std::optional<std::string> sDate;
  std::optional<std::string> sTime;
  std::optional<std::string> s1159;
  std::optional<std::string> s2359;
  std::optional<int> iTLZero;
  std::optional<int> iTime;
  // The encoding of the texts above, as the locale names it ("UTF-8",
  // "EUC-JP", ...); empty: one byte is one character.
  std::string codeset;
};

// What nl_langinfo reports for a locale.
struct LangInfo {
  std::string localeName;  // e.g. "C", "C.UTF-8", "de_DE.UTF-8"
  std::string dFmt;        // D_FMT
  std::string tFmt;        // T_FMT
  std::string tFmtAmPm;    // T_FMT_AMPM
  std::string amStr;       // AM_STR
  std::string pmStr;       // PM_STR
  std::string codeset;     // CODESET of the same locale; empty: one byte a character
};

// The length in bytes of each character of `text` in `codeset` (empty: one
// byte each). A byte that begins no character of the encoding counts as one.
std::vector<std::size_t> CharacterLengths(std::string_view text, const std::string& codeset);

// The first `count` characters of `text` in `codeset`, never cut inside one.
std::string FirstCharacters(const std::string& text, std::size_t count, const std::string& codeset);

// The mapping from a locale's formats to the profile keys.
IntlProfile IntlProfileFromLangInfo(const LangInfo& info);

// The profile of the user's LC_TIME locale (as the environment sets it).
IntlProfile ReadIntlProfile();

}  // namespace tavolin
