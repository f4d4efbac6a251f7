#include "platform/intl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "log/timestamp.h"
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
    LangInfo info{name, "%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM"};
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
      {"%e/%-m/%y", nullopt, "/"},  // a blank-padded day has no equivalent
      {"%-e/%-m/%y", "d/m/yy", "/"},
      {"%d %b %Y", "dd mmm yyyy", " "},
      {"%a %d %B", "ddd dd mmmm", " "},
      {"%d.%m.%Yr.", "dd.mm.yyyy'r'.", "."},
      {"%Y. %m. %d.", "yyyy. mm. dd.", nullopt},
      {"%d'%m'%y", "dd\"'\"mm\"'\"yy", nullopt},
      {"%d.%m/%Y", "dd.mm'/'yyyy", "."},
      {"%d%%%m", "dd%mm", "%"},
      {"%d|%m\"%y", "dd|mm'\"'yy", "|"},
      {"\xE6\x97\xA5%d", "\xE6\x97\xA5" "dd", nullopt},
      {"%A, %d. %B %Y", nullopt, nullopt},  // longer than the 15 characters kept
      {"%d.%m.%C", nullopt, "."},
      {"%j/%y", nullopt, "/"},
      {"%Ey/%m", nullopt, "/"},
      {"%10d", nullopt, nullopt},
      {"%d.%m.%", nullopt, nullopt},
      {"", nullopt, nullopt},
  };
  const std::tm t = BrokenDown();
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string("D_FMT \"") + c.dFmt + "\"");
    const IntlProfile p =
        IntlProfileFromLangInfo({"xx_XX.UTF-8", c.dFmt, "%H:%M:%S", "", "", ""});
    EXPECT_EQ(p.sShortDate, c.shortDate);
    EXPECT_EQ(p.sDate, c.dateSeparator);
    EXPECT_EQ(p.sLongDate, nullopt);
    if (p.sShortDate) {
      // The mapped format prints what strftime prints.
      char expected[128];
      ASSERT_GT(std::strftime(expected, sizeof expected, c.dFmt, &t), 0u);
      const FormatSettings s = FormatSettingsFromProfile(p);
      EXPECT_EQ(FormatDateTime(s.ShortDateFormat, Moment(), s), expected);
    }
  }
}

TEST(IntlProfileTest, ColonInTheDateStaysLiteralUnderAnotherTimeSeparator) {
  const IntlProfile p =
      IntlProfileFromLangInfo({"xx_XX.UTF-8", "%d:%m:%Y", "%H.%M.%S", "", "", ""});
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
      {"%OH:%M", "", ":", 1, nullopt},
      {"%M:%S", "", ":", nullopt, nullopt},
      {"%r", "%r", nullopt, nullopt, nullopt},  // refers to itself
      {"", "", nullopt, nullopt, nullopt},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::string("T_FMT \"") + c.tFmt + "\"");
    const IntlProfile p =
        IntlProfileFromLangInfo({"xx_XX.UTF-8", "%d.%m.%Y", c.tFmt, c.tFmtAmPm, "AM", "PM"});
    EXPECT_EQ(p.sTime, c.timeSeparator);
    EXPECT_EQ(p.iTime, c.iTime);
    EXPECT_EQ(p.iTLZero, c.iTLZero);
  }
}

TEST(IntlProfileTest, GermanAndAmericanLikeLocales) {
  const IntlProfile de =
      IntlProfileFromLangInfo({"de_DE.UTF-8", "%d.%m.%Y", "%T", "", "", ""});
  EXPECT_EQ(de.sShortDate, "dd.mm.yyyy");
  EXPECT_EQ(de.sDate, ".");
  EXPECT_EQ(de.sTime, ":");
  EXPECT_EQ(de.iTime, 1);
  EXPECT_EQ(de.iTLZero, 1);
  EXPECT_EQ(de.s1159, "");
  EXPECT_EQ(de.s2359, "");
  EXPECT_EQ(TimestampText(Moment(), FormatSettingsFromProfile(de)), "07.03.1997 14:05:09");

  const IntlProfile us = IntlProfileFromLangInfo(
      {"en_US.UTF-8", "%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"});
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
      {"xx_XX.UTF-8", "%d.%m.%Y", "%I:%M %p", "", "morning", "afternoon"});
  EXPECT_EQ(p.s1159, "morning");
  EXPECT_EQ(p.s2359, nullopt);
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
