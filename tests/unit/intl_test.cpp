#include "core/log/intl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/log/timestamp.h"
#include "testutil.h"

namespace tavolin {
namespace {

using testing::At;
using testing::ScopedEnv;

using std::nullopt;

void ExpectAllAbsent(const IntlProfile& p) {
  EXPECT_EQ(p.sShortDate, nullopt);
  EXPECT_EQ(p.sLongDate, nullopt);
  EXPECT_EQ(p.sDate, nullopt);
  EXPECT_EQ(p.sTime, nullopt);
  EXPECT_EQ(p.s1159, nullopt);
  EXPECT_EQ(p.s2359, nullopt);
  EXPECT_EQ(p.iTLZero, nullopt);
  EXPECT_EQ(p.iTime, nullopt);
}

TEST(IntlProfileTest, CAndPosixLocalesGiveNoKeys) {
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "C.utf8", "POSIX.UTF-8", "C@euro"}) {
    SCOPED_TRACE(name);
    LangInfo info{name, "%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", "UTF-8"};
    ExpectAllAbsent(IntlProfileFromLangInfo(info));
  }
}

// Friday 7 March 1997, 14:05:09.
std::tm BrokenDown() {
  std::tm t{};
  t.tm_year = 97;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_wday = 5;
  t.tm_yday = 65;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

LocalDateTime Moment() { return At(1997, 3, 7, 5, 14, 5, 9); }

struct DateCase {
  const char* dFmt;
  std::optional<std::string> shortDate;
  std::optional<std::string> dateSeparator;
  // What the mapped format prints for the moment; empty: what strftime prints.
  std::string printed = {};
};

TEST(IntlProfileTest, ShortDateFromTheLocaleDateFormat) {
  const std::vector<DateCase> cases = {
      {"%d.%m.%Y", "dd.mm.yyyy", "."},
      {"%m/%d/%Y", "mm/dd/yyyy", "/"},
      {"%d/%m/%y", "dd/mm/yy", "/"},
      {"%Y-%m-%d", "yyyy-mm-dd", "-"},
      {"%F", "yyyy-mm-dd", "-"},
      {"%D", "mm/dd/yy", "/"},
      {"%-d.%-m.%Y", "d.m.yyyy", "."},
      // Blank padding is written unpadded, as for the hour.
      {"%e.%m.%Y", "d.mm.yyyy", ".", "7.03.1997"},
      {"%e/%-m/%y", "d/m/yy", "/", "7/3/97"},
      {"%_d-%_m-%y", "d-m-yy", "-", "7-3-97"},
      {"%a %e.%b %Y", "ddd d.mmm yyyy", " ", "Fri 7.Mar 1997"},
      {"%0e/%m", "dd/mm", "/"},
      {"%-e/%-m/%y", "d/m/yy", "/"},
      {"%d %b %Y", "dd mmm yyyy", " "},
      {"%a %d %B", "ddd dd mmmm", " "},
      {"%d.%m.%Yr.", "dd.mm.yyyy'r'.", "."},
      {"%Y. %m. %d.", "yyyy. mm. dd.", nullopt},
      {"%d'%m'%y", "dd\"'\"mm\"'\"yy", nullopt},
      {"%d.%m/%Y", "dd.mm'/'yyyy", "."},
      {"%d%%%m", "dd%mm", "%"},
      {"%d|%m\"%y", "dd|mm'\"'yy", "|"},
      {"\xE6\x97\xA5%d",
       "\xE6\x97\xA5"
       "dd",
       nullopt},
      // Longer than the 15 characters kept: without the weekday, then also
      // without the words between the fields; the order stays.
      {"%A, %d. %B %Y", "dd. mmmm yyyy", nullopt, "07. March 1997"},
      {"%A, %B %d, %Y", "mmmm dd, yyyy", " ", "March 07, 1997"},
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5 %A",
       "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
       "dd\xE6\x97\xA5",
       nullopt,
       "1997\xE5\xB9\xB4"
       "03\xE6\x9C\x88"
       "07\xE6\x97\xA5"},
      {"%A %d %b %Y", "dd mmm yyyy", " ", "07 Mar 1997"},
      {"%a, %Y.eko %bren %da", "yyyy. mmm dd", nullopt, "1997. Mar 07"},
      {"%A, %d ta %b, %Y", "dd mmm, yyyy", " ", "07 Mar, 1997"},
      // Tibetan words before and between the fields.
      {"\xE0\xBD\x94\xE0\xBD\xA6\xE0\xBE\xB1\xE0\xBD\xB2\xE0\xBC\x8B\xE0\xBD\xA3"
       "\xE0\xBD\xBC%y\xE0\xBD\x9F\xE0\xBD\xA3%m\xE0\xBD\x9A\xE0\xBD\xBA\xE0\xBD\xA6%d",
       "yy mm dd", " ", "97 03 07"},
      // Alternative digits and the era year are written as plain numbers.
      {"%Od-%Om-%Oy", "dd-mm-yy", "-", "07-03-97"},
      {"%d/%m/%Ey", "dd/mm/yy", "/", "07/03/97"},
      {"%OC%Oy %b %Od %A", "yyyy mmm dd", " ", "1997 Mar 07"},
      {"%C%y", "yyyy", nullopt},
      // No equivalent: both date keys stay absent, so the whole default
      // date applies and never the locale's separator with it.
      {"%d.%m.%C", nullopt, nullopt},
      {"%j/%y", nullopt, nullopt},
      {"%EC/%m", nullopt, nullopt},
      {"%d.%m.%U", nullopt, nullopt},
      {"%10d", nullopt, nullopt},
      {"%d.%m.%", nullopt, nullopt},
      {"", nullopt, nullopt},
  };
  const std::tm t = BrokenDown();
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string("D_FMT \"") + c.dFmt + "\"");
    const IntlProfile p =
        IntlProfileFromLangInfo({"xx_XX.UTF-8", c.dFmt, "%H:%M:%S", "", "", "", "UTF-8"});
    EXPECT_EQ(p.sShortDate, c.shortDate);
    EXPECT_EQ(p.sDate, c.dateSeparator);
    EXPECT_EQ(p.sLongDate, nullopt);
    if (p.sShortDate) {
      // The mapped format prints what strftime prints, or the case says.
      char expected[128];
      ASSERT_GT(std::strftime(expected, sizeof expected, c.dFmt, &t), 0u);
      const FormatSettings s = FormatSettingsFromProfile(p);
      EXPECT_EQ(FormatDateTime(s.ShortDateFormat, Moment(), s),
                c.printed.empty() ? std::string(expected) : c.printed);
    }
  }
}

TEST(IntlProfileTest, ColonInTheDateStaysLiteralUnderAnotherTimeSeparator) {
  const IntlProfile p =
      IntlProfileFromLangInfo({"xx_XX.UTF-8", "%d:%m:%Y", "%H.%M.%S", "", "", "", "UTF-8"});
  EXPECT_EQ(p.sTime, ".");
  EXPECT_EQ(p.sShortDate, "dd':'mm':'yyyy");
  const FormatSettings s = FormatSettingsFromProfile(p);
  EXPECT_EQ(TimestampText(Moment(), s), "07:03:1997 14.05.09");
}

struct TimeCase {
  const char* tFmt;
  const char* tFmtAmPm;
  std::optional<std::string> timeSeparator;
  std::optional<int> iTime;
  std::optional<int> iTLZero;
};

TEST(IntlProfileTest, ClockFromTheLocaleTimeFormat) {
  const std::vector<TimeCase> cases = {
      {"%T", "", ":", 1, 1},
      {"%H:%M:%S", "%I:%M:%S %p", ":", 1, 1},
      {"%r", "%I:%M:%S %p", ":", 0, 1},
      {"%I:%M:%S %p", "", ":", 0, 1},
      {"%-I:%M %p", "", ":", 0, 0},
      {"%l:%M:%S %P", "", ":", 0, nullopt},  // a blank-padded hour
      {"%k:%M", "", ":", 1, nullopt},
      {"%-H.%M", "", ".", 1, 0},
      {"%R", "", ":", 1, 1},
      {"%p %I:%M:%S", "", ":", 0, 1},
      {"%I:%M:%S", "", ":", nullopt, 1},  // 12-hour without a suffix
      {"%H:%M %p", "", ":", nullopt, 1},  // 24-hour with a suffix
      {"%H\xE6\x99\x82%M\xE5\x88\x86", "", nullopt, 1, 1},
      {"%OH:%M", "", ":", 1, 1},  // alternative digits: the plain number
      {"%M:%S", "", ":", nullopt, nullopt},
      {"%r", "%r", nullopt, nullopt, nullopt},  // refers to itself
      {"", "", nullopt, nullopt, nullopt},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::string("T_FMT \"") + c.tFmt + "\"");
    const IntlProfile p = IntlProfileFromLangInfo(
        {"xx_XX.UTF-8", "%d.%m.%Y", c.tFmt, c.tFmtAmPm, "AM", "PM", "UTF-8"});
    EXPECT_EQ(p.sTime, c.timeSeparator);
    EXPECT_EQ(p.iTime, c.iTime);
    EXPECT_EQ(p.iTLZero, c.iTLZero);
  }
}

TEST(IntlProfileTest, GermanAndAmericanLikeLocales) {
  const IntlProfile de =
      IntlProfileFromLangInfo({"de_DE.UTF-8", "%d.%m.%Y", "%T", "", "", "", "UTF-8"});
  EXPECT_EQ(de.sShortDate, "dd.mm.yyyy");
  EXPECT_EQ(de.sDate, ".");
  EXPECT_EQ(de.sTime, ":");
  EXPECT_EQ(de.iTime, 1);
  EXPECT_EQ(de.iTLZero, 1);
  EXPECT_EQ(de.s1159, "");
  EXPECT_EQ(de.s2359, "");
  EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(de)), "07.03.1997 14:05:09");

  const IntlProfile us = IntlProfileFromLangInfo(
      {"en_US.UTF-8", "%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM", "UTF-8"});
  EXPECT_EQ(us.sShortDate, "mm/dd/yyyy");
  EXPECT_EQ(us.sDate, "/");
  EXPECT_EQ(us.sTime, ":");
  EXPECT_EQ(us.iTime, 0);
  EXPECT_EQ(us.iTLZero, 1);
  EXPECT_EQ(us.s1159, "AM");
  EXPECT_EQ(us.s2359, "PM");
  EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(us)), "03/07/1997 02:05:09 PM");
}

TEST(IntlProfileTest, SuffixesLongerThanKeptAreAbsent) {
  const IntlProfile p = IntlProfileFromLangInfo(
      {"xx_XX.UTF-8", "%d.%m.%Y", "%I:%M %p", "", "morning", "afternoon", "UTF-8"});
  EXPECT_EQ(p.s1159, "morning");
  EXPECT_EQ(p.s2359, nullopt);
}

// The limits count characters of the locale's encoding.
TEST(IntlProfileTest, JapaneseDateCountsCharactersNotBytes) {
  // 年 月 日 時 分 秒 in UTF-8 and in EUC-JP; 午前 and 午後.
  struct Case {
    const char* codeset;
    std::string year, month, day, hour, minute, second, am, pm;
  };
  const Case cases[] = {
      {"UTF-8", "\xE5\xB9\xB4", "\xE6\x9C\x88", "\xE6\x97\xA5", "\xE6\x99\x82", "\xE5\x88\x86",
       "\xE7\xA7\x92", "\xE5\x8D\x88\xE5\x89\x8D", "\xE5\x8D\x88\xE5\xBE\x8C"},
      {"EUC-JP", "\xC7\xAF", "\xB7\xEE", "\xC6\xFC", "\xBB\xFE", "\xCA\xAC", "\xC9\xC3",
       "\xB8\xE1\xC1\xB0", "\xB8\xE1\xB8\xE5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const std::string dFmt = "%Y" + c.year + "%m" + c.month + "%d" + c.day;
    const std::string tFmt = "%H" + c.hour + "%M" + c.minute + "%S" + c.second;
    const IntlProfile p = IntlProfileFromLangInfo(
        {std::string("ja_JP.") + c.codeset, dFmt, tFmt, "%p%I" + c.hour, c.am, c.pm, c.codeset});
    EXPECT_EQ(p.sShortDate, "yyyy" + c.year + "mm" + c.month + "dd" + c.day);
    // Separators of more than one byte are not taken: the log's time is
    // always hours, minutes and seconds with one character between them.
    EXPECT_EQ(p.sDate, nullopt);
    EXPECT_EQ(p.sTime, nullopt);
    EXPECT_EQ(p.iTime, 1);
    EXPECT_EQ(p.iTLZero, 1);
    EXPECT_EQ(p.s1159, c.am);
    EXPECT_EQ(p.s2359, c.pm);
    EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(p)),
              "1997" + c.year + "03" + c.month + "07" + c.day + " 14:05:09");
  }
}

TEST(IntlProfileTest, BulgarianDayStaysFirst) {
  // bg_BG: %e.%m.%Y and %k:%M:%S.
  const IntlProfile p =
      IntlProfileFromLangInfo({"bg_BG.UTF-8", "%e.%m.%Y", "%k:%M:%S", "", "", "", "UTF-8"});
  EXPECT_EQ(p.sShortDate, "d.mm.yyyy");
  EXPECT_EQ(p.sDate, ".");
  EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(p)), "7.03.1997 14:05:09");
  EXPECT_EQ(TimestampText(At(1997, 11, 23, 0, 9, 5, 0), FormatSettingsFromProfile(p)),
            "23.11.1997 9:05:00");
}

TEST(IntlProfileTest, ByteOfALetterInsideACharacterIsQuoted) {
  // Big5: 年 is A6 7E, and the second byte of A4 61 is an ASCII "a".
  const IntlProfile p =
      IntlProfileFromLangInfo({"zh_TW", "%Y\xA6\x7E%m\xA4\x61%d", "%H:%M:%S", "", "", "", "BIG5"});
  EXPECT_EQ(p.sShortDate, "yyyy\xA6\x7Emm'\xA4\x61'dd");
  EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(p)),
            "1997\xA6\x7E"
            "03\xA4\x61"
            "07 14:05:09");
}

TEST(IntlProfileTest, SuffixLimitCountsCharacters) {
  // Seven characters of two bytes each pass whole; eight do not.
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "\xC3\xA9";
  const IntlProfile p = IntlProfileFromLangInfo(
      {"xx_XX.UTF-8", "%d.%m.%Y", "%I:%M %p", "", seven, seven + "\xC3\xA9", "UTF-8"});
  EXPECT_EQ(p.s1159, seven);
  EXPECT_EQ(p.s2359, nullopt);
}

TEST(CharactersTest, LengthsAndCutsFollowTheEncoding) {
  EXPECT_EQ(CharacterLengths("ab\xE5\xB9\xB4"
                             "c",
                             "UTF-8"),
            (std::vector<std::size_t>{1, 1, 3, 1}));
  EXPECT_EQ(CharacterLengths("a\xC7\xAF"
                             "b",
                             "EUC-JP"),
            (std::vector<std::size_t>{1, 2, 1}));
  EXPECT_EQ(CharacterLengths("\xE9t\xE9", "ISO-8859-1"), (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_EQ(CharacterLengths("\xE5\xB9", ""), (std::vector<std::size_t>{1, 1}));
  // A byte that begins no character, or a character cut short, counts one.
  EXPECT_EQ(CharacterLengths("\xFF"
                             "a\xE5\xB9",
                             "UTF-8"),
            (std::vector<std::size_t>{1, 1, 1, 1}));
  EXPECT_EQ(CharacterLengths("a\xE5\xB9\xB4", "NO-SUCH-CODESET"),
            (std::vector<std::size_t>{1, 1, 1, 1}));

  EXPECT_EQ(FirstCharacters("\xE5\xB9\xB4\xE6\x9C\x88", 1, "UTF-8"), "\xE5\xB9\xB4");
  EXPECT_EQ(FirstCharacters("ab", 5, "UTF-8"), "ab");
  // Through the settings: a long date of 31 characters but 93 bytes is kept whole,
  // one of 32 loses its last character, never a byte of one.
  IntlProfile profile;
  profile.codeset = "UTF-8";
  std::string year;
  for (int i = 0; i < 31; ++i) year += "\xE5\xB9\xB4";
  profile.sLongDate = year;
  EXPECT_EQ(FormatSettingsFromProfile(profile).LongDateFormat, year);
  profile.sLongDate = year + "\xE6\x9C\x88";
  EXPECT_EQ(FormatSettingsFromProfile(profile).LongDateFormat, year);
  // A separator of several bytes keeps the default.
  profile.sDate = "\xE5\xB9\xB4";
  profile.sTime = "\xE6\x99\x82";
  EXPECT_EQ(FormatSettingsFromProfile(profile).DateSeparator, '/');
  EXPECT_EQ(FormatSettingsFromProfile(profile).TimeSeparator, ':');
}

TEST(ReadIntlProfileTest, CLocaleAndMissingLocalesGiveNoKeys) {
  {
    ScopedEnv all("LC_ALL", "C");
    ScopedEnv time("LC_TIME", "xx_XX.UTF-8");
    ExpectAllAbsent(ReadIntlProfile());
  }
  {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv time("LC_TIME", "C.UTF-8");
    ScopedEnv lang("LANG", "xx_XX.UTF-8");
    ExpectAllAbsent(ReadIntlProfile());
  }
  {
    ScopedEnv all("LC_ALL", "");
    ScopedEnv time("LC_TIME", nullptr);
    ScopedEnv lang("LANG", nullptr);
    ExpectAllAbsent(ReadIntlProfile());
  }
  {
    // Not installed: the C library falls back to C, and so do the settings.
    ScopedEnv all("LC_ALL", "xx_XX.UTF-8");
    ExpectAllAbsent(ReadIntlProfile());
  }
}

}  // namespace
}  // namespace tavolin
