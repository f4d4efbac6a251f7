/*
 * Checks how a moment becomes log text, from the profile keys to the finished string.
 * FormatSettingsFromProfile turns optional keys into format strings, separators and markers;
 * FormatDateTime reads a format letter by letter and may expand other formats from the same
 * settings; TimestampText joins the short date and the long time. Most tests are tables of format,
 * moment and expected text. The moments are fixed, so the results depend neither on the clock nor
 * on the locale of the machine.
 */
#include "core/log/timestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"
namespace tavolin {
namespace {

using testing::At;

// Friday 7 March 1997, 14:05:09.37.
const LocalDateTime kAfternoon = At(1997, 3, 7, 5, 14, 5, 9, 370);
// Friday 7 March 1997, 0:30:15.
const LocalDateTime kAfterMidnight = At(1997, 3, 7, 5, 0, 30, 15);
// Saturday 11 October 1997, 12:00:01.50.
const LocalDateTime kNoon = At(1997, 10, 11, 6, 12, 0, 1, 500);

TEST(TimestampTest, WorkedExamplesWithEveryKeyAbsent) {
  const FormatSettings settings = FormatSettingsFromProfile(IntlProfile{});
  struct Case {
    LocalDateTime moment;
    const char* text;
  };
  // At 0:00:00 the time part is left out, whatever the milliseconds: 400 and 999 both give the
  // bare date. One second or one minute later it is back, with hour 0 written as 12.
  const std::vector<Case> cases = {
      {kAfternoon, "3/7/97 2:05:09 pm"},
      {kAfterMidnight, "3/7/97 12:30:15 am"},
      {kNoon, "10/11/97 12:00:01 pm"},
      {At(1997, 3, 8, 6, 0, 0, 0, 400), "3/8/97"},
      {At(1997, 3, 8, 6, 0, 0, 0, 999), "3/8/97"},
      {At(1997, 3, 8, 6, 0, 0, 1, 0), "3/8/97 12:00:01 am"},
      {At(1997, 3, 8, 6, 0, 1, 0, 0), "3/8/97 12:01:00 am"},
      {At(1997, 3, 8, 6, 13, 5, 9), "3/8/97 1:05:09 pm"},
      {At(1997, 3, 8, 6, 11, 59, 59), "3/8/97 11:59:59 am"},
      {At(2000, 1, 1, 6, 9, 0, 0), "1/1/00 9:00:00 am"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimestampText(c.moment, settings), c.text);
  }
}

TEST(TimestampTest, DottedDateWith24HourClock) {
  IntlProfile profile;
  // The dots are plain characters here, not the date separator, so they come out as written.
  profile.sShortDate = "dd.MM.yyyy";
  profile.iTime = 1;
  profile.iTLZero = 1;
  const FormatSettings settings = FormatSettingsFromProfile(profile);
  EXPECT_EQ(TimestampText(kAfternoon, settings), "07.03.1997 14:05:09");
  // With no marker in the 24-hour format, hour 0 stays 00 and does not become 12.
  EXPECT_EQ(TimestampText(kAfterMidnight, settings), "07.03.1997 00:30:15");
}

struct FormatCase {
  const char* format;
  LocalDateTime moment;
  const char* expected;
};

void ExpectFormats(const std::vector<FormatCase>& cases, const FormatSettings& settings) {
  for (const FormatCase& c : cases) {
    // All cases fail at the same line below, so the trace names the format that went wrong.
    SCOPED_TRACE(std::string("format \"") + c.format + "\"");
    EXPECT_EQ(FormatDateTime(c.format, c.moment, settings), c.expected);
  }
}

// Longer runs than a field knows act like its longest form: mmmmm is the full month name. One or
// two y give two digits, three or more give four, padded with zeros, so year 999 is 99 or 0999.
// Weekday 0 is Sunday.
TEST(FormatDateTimeTest, DateFields) {
  ExpectFormats(
      {
          {"d dd", kAfternoon, "7 07"},
          {"ddd dddd", kAfternoon, "Fri Friday"},
          {"ddd dddd", At(2005, 12, 25, 0, 8, 0, 0), "Sun Sunday"},
          {"m mm mmm mmmm mmmmm", kAfternoon, "3 03 Mar March March"},
          {"mmm mmmm", At(1997, 9, 30, 2, 0, 0, 0), "Sep September"},
          {"y yy yyy yyyy yyyyy", kAfternoon, "97 97 1997 1997 1997"},
          {"yy yyyy", At(2000, 1, 1, 6, 0, 0, 0), "00 2000"},
          {"yy yyyy", At(999, 1, 1, 0, 0, 0, 0), "99 0999"},
          {"dd/mm/yyyy", kNoon, "11/10/1997"},
          {"D/M/Y", kAfternoon, "7/3/97"},
          {"DDDD MMMM", kAfternoon, "Friday March"},
      },
      FormatSettings{});
}

// A change of case ends a run, though both cases mean the same field: dddDDD is two short day
// names, not six d, which would be the long date.
TEST(FormatDateTimeTest, RunsCountOnlyTheVerySameCharacter) {
  ExpectFormats(
      {
          {"dD", kAfternoon, "77"},
          {"dDd", kAfternoon, "777"},
          {"ddDD", kAfternoon, "0707"},
          {"mM", kAfternoon, "33"},
          {"yY", kAfternoon, "9797"},
          {"dddDDD", kAfternoon, "FriFri"},
          {"MMMmmm", kAfternoon, "MarMar"},
          {"hH", kAfternoon, "1414"},
      },
      FormatSettings{});
}

// An hour is written in 12-hour form when an unquoted a follows it in the same format, even a
// plain letter a. The search ends at the next hour, so "h h a" gives 14 and then 2. An a before
// the hour, inside quotes or within the format that t expands to has no effect. Hours 0 and 12
// both become 12.
TEST(FormatDateTimeTest, TimeFieldsAndTheTwelveHourRule) {
  ExpectFormats(
      {
          {"h:mm:ss", kAfternoon, "14:05:09"},
          {"h:m:s", kAfternoon, "14:5:9"},
          {"hh:nn:ss", kAfterMidnight, "00:30:15"},
          {"hhh nnn sss", kAfterMidnight, "00 30 15"},
          {"n nn", kAfternoon, "5 05"},
          {"h a", kAfternoon, "2 a"},
          {"h x A", kAfternoon, "2 x A"},
          {"h a", kAfterMidnight, "12 a"},
          {"h a", kNoon, "12 a"},
          {"hh a", At(1997, 3, 7, 5, 9, 0, 0), "09 a"},
          {"h 'a'", kAfternoon, "14 a"},
          {"h \"a\"", kAfternoon, "14 a"},
          {"h h a", kAfternoon, "14 2 a"},
          {"h H a", kAfternoon, "14 2 a"},
          {"h t", kAfternoon, "14 2:05 pm"},
          {"a h", kAfternoon, "a 14"},
          {"h 'unclosed a", kAfternoon, "14 unclosed a"},
      },
      FormatSettings{});
}

// One or two m mean minutes when the last letter before them was an hour. Separators and quoted
// text in between do not count, but a plain x does. In "h m m" the first m gives minutes, 5, and
// is then itself the last letter, so the second gives the month, 3. Three or more m are a month
// name even after an hour.
TEST(FormatDateTimeTest, MonthOrMinutesByTheLetterBefore) {
  ExpectFormats(
      {
          {"h:mm", kAfternoon, "14:05"},
          {"h:m", kAfternoon, "14:5"},
          {"hmm", kAfternoon, "1405"},
          {"hh/mm", kAfternoon, "14/05"},
          {"h'x'mm", kAfternoon, "14x05"},
          {"h mmm", kAfternoon, "14 Mar"},
          {"h d mm", kAfternoon, "14 7 03"},
          {"h x mm", kAfternoon, "14 x 03"},
          {"dd.MM", kAfternoon, "07.03"},
          {"mm", kAfternoon, "03"},
          {"h m m", kAfternoon, "14 5 3"},
          {"h:mm am/pm mm", kAfternoon, "2:05 pm 03"},
          {"t mm", kAfternoon, "2:05 pm 03"},
      },
      FormatSettings{});
}

// am/pm and a/p copy their letters from the format, case included, so Am/pM gives Am or pM. Only
// ampm takes the texts from the settings. An a that starts none of these is a plain letter, and
// reading goes on right after it: "am" gives a and then the month, 3.
TEST(FormatDateTimeTest, MorningAndAfternoonMarkers) {
  FormatSettings settings;
  settings.TimeAMString = "vorm";
  settings.TimePMString = "nachm";
  ExpectFormats(
      {
          {"am/pm", kAfterMidnight, "am"},
          {"am/pm", kAfternoon, "pm"},
          {"AM/PM", kAfterMidnight, "AM"},
          {"AM/PM", kNoon, "PM"},
          {"Am/pM", kAfterMidnight, "Am"},
          {"Am/pM", kAfternoon, "pM"},
          {"a/p", kAfterMidnight, "a"},
          {"A/P", kAfternoon, "P"},
          {"a/P", kNoon, "P"},
          {"ampm", kAfterMidnight, "vorm"},
          {"AmPm", kNoon, "nachm"},
          {"AMPM", At(1997, 3, 7, 5, 11, 59, 59), "vorm"},
          {"a", kAfternoon, "a"},
          {"ab", kAfternoon, "ab"},
          {"a/x", kAfternoon, "a/x"},
          {"am", kAfternoon, "a3"},
          {"aampm", kAfternoon, "anachm"},
          {"h:mm am/pm", kAfternoon, "2:05 pm"},
          {"hh:mm A/P", kAfterMidnight, "12:30 A"},
      },
      settings);
}

// Outside quotes, / and : stand for the separators of the settings. A doubled quote closes one
// text and opens the next, so no quote comes out; the other kind of quote inside a text is plain.
// An unclosed text runs to the end. Bytes above ASCII pass through unchanged.
TEST(FormatDateTimeTest, SeparatorsQuotesAndOtherCharacters) {
  FormatSettings settings;
  settings.DateSeparator = '-';
  settings.TimeSeparator = '.';
  ExpectFormats(
      {
          {"m/d/yy h:nn", kAfternoon, "3-7-97 14.05"},
          {"'m/d' \"h:n\"", kAfternoon, "m/d h:n"},
          {"'it''s'", kAfternoon, "its"},
          {"\"'\"d'\"'", kAfternoon, "'7\""},
          {"'unclosed d", kAfternoon, "unclosed d"},
          {"''", kAfternoon, ""},
          {"[d] {x} #q!", kAfternoon, "[7] {x} #q!"},
          {"", kAfternoon, ""},
          {"\xC3\xA4 d", kAfternoon, "\xC3\xA4 7"},
      },
      settings);
}

// One t is the short time, two or more the long one; five d are the short date, six or more the
// long one. Since runs are split by case, tT is the short time twice.
TEST(FormatDateTimeTest, NestedFormats) {
  FormatSettings settings;  // m/d/yy, mmmm d, yyyy, h:mm AMPM, h:mm:ss AMPM
  ExpectFormats(
      {
          {"t", kAfternoon, "2:05 pm"},
          {"tt", kAfternoon, "2:05:09 pm"},
          {"ttt", kAfternoon, "2:05:09 pm"},
          {"tT", kAfternoon, "2:05 pm2:05 pm"},
          {"ddddd", kAfternoon, "3/7/97"},
          {"dddddd", kAfternoon, "March 7, 1997"},
          {"ddddddd", kAfternoon, "March 7, 1997"},
          {"c", kAfternoon, "3/7/97 2:05:09 pm"},
          {"c", At(1997, 3, 8, 6, 0, 0, 0, 400), "3/8/97"},
          {"cc", kNoon, "10/11/97 12:00:01 pm10/11/97 12:00:01 pm"},
          {"'at' c", kNoon, "at 10/11/97 12:00:01 pm"},
      },
      settings);

  // A chain of references that does not loop expands fully, however long.
  settings.LongDateFormat = "ddddd!";
  settings.ShortDateFormat = "dddd, t";
  // The long date leads to the short date, which gives "Friday, " and then the short time; the "!"
  // follows once that chain is done.
  EXPECT_EQ(FormatDateTime("dddddd", kAfternoon, settings), "Friday, 2:05 pm!");
  settings.ShortTimeFormat = "[tt]";
  settings.LongTimeFormat = "h:mm:ss";
  EXPECT_EQ(FormatDateTime("<dddddd>", kAfternoon, settings), "<Friday, [14:05:09]!>");
  EXPECT_EQ(TimestampText(kAfternoon, settings), "Friday, [14:05:09] 14:05:09");
  // c refers to both the short date and the long time, each in full.
  settings.LongDateFormat = "(c)";
  // The long time is used twice here, once through the short date and once by c. Only a format
  // still being applied is blocked, not one that has finished.
  EXPECT_EQ(FormatDateTime("dddddd", kAfternoon, settings), "(Friday, [14:05:09] 14:05:09)");
}

TEST(FormatDateTimeTest, SelfReferencesEndWithBoundedOutput) {
  const std::vector<FormatSettings> loops = [] {
    std::vector<FormatSettings> v;
    FormatSettings s;
    s.ShortDateFormat = "ddddd";
    v.push_back(s);
    s = FormatSettings{};
    s.ShortDateFormat = "c";
    v.push_back(s);
    s = FormatSettings{};
    s.ShortDateFormat = "dddddd";
    s.LongDateFormat = "ddddd";
    v.push_back(s);
    s = FormatSettings{};
    s.LongTimeFormat = "tt c";
    s.ShortTimeFormat = "t";
    v.push_back(s);
    // 15 and 31 characters are the lengths to which the date keys are cut. Each c leads to two
    // more formats, so without a stop the output would grow out of hand.
    s = FormatSettings{};  // the widest settings can get
    s.ShortDateFormat = std::string(15, 'c');
    s.LongDateFormat = std::string(31, 'c');
    s.ShortTimeFormat = std::string(15, 'c');
    s.LongTimeFormat = std::string(31, 'c');
    v.push_back(s);
    return v;
  }();
  for (const FormatSettings& s : loops) {
    SCOPED_TRACE(s.ShortDateFormat + " | " + s.LongTimeFormat);
    // Only a ceiling, to show that expansion ends; the exact texts of loops are checked further
    // down.
    EXPECT_LT(TimestampText(kAfternoon, s).size(), 100000u);
    EXPECT_LT(FormatDateTime("c ddddd dddddd t tt", kAfternoon, s).size(), 100000u);
  }

  // A reference back to a format that is being applied gives nothing, at
  // once or through other formats; the rest of each format still comes out.
  FormatSettings s;
  s.ShortDateFormat = "d-ddddd";
  EXPECT_EQ(FormatDateTime("ddddd", kAfternoon, s), "7-");
  EXPECT_EQ(TimestampText(kAfternoon, s), "7- 2:05:09 pm");
  EXPECT_EQ(FormatDateTime("c", kAfternoon, s), "7- 2:05:09 pm");
  s.ShortDateFormat = "d<dddddd>";
  s.LongDateFormat = "m(ddddd)";
  // The short date writes 7< and enters the long date, which writes 3( and refers back. That
  // reference gives nothing, then both formats finish with ) and >. Starting from the long date
  // swaps the nesting.
  EXPECT_EQ(FormatDateTime("ddddd", kAfternoon, s), "7<3()>");
  EXPECT_EQ(FormatDateTime("dddddd", kAfternoon, s), "3(7<>)");
  s = FormatSettings{};
  s.ShortDateFormat = "c";
  // The date part expands c, whose own short date is blocked, leaving a space and the time;
  // TimestampText then adds its usual space and time.
  EXPECT_EQ(TimestampText(kAfternoon, s), " 2:05:09 pm 2:05:09 pm");
  s.LongTimeFormat = "tt|t";
  s.ShortTimeFormat = "h:mm tt";
  // The short time writes "14:05 " and enters the long time, where tt refers to itself and t to
  // the short time still open, so only the bar is left. The hour stays 14 because the short time
  // has no a of its own.
  EXPECT_EQ(FormatDateTime("t", kAfternoon, s), "14:05 |");
}

TEST(FormatSettingsTest, DefaultsWhenEveryKeyIsAbsent) {
  const FormatSettings s = FormatSettingsFromProfile(IntlProfile{});
  EXPECT_EQ(s.ShortDateFormat, "m/d/yy");
  EXPECT_EQ(s.LongDateFormat, "mmmm d, yyyy");
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "am");
  EXPECT_EQ(s.TimePMString, "pm");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
}

// The short date keeps 15 characters, the long date 31, the markers 7 and each separator its
// first. The cut ignores meaning, so the long date ends inside a quoted text.
TEST(FormatSettingsTest, KeysAreCutToTheirLengths) {
  IntlProfile p;
  p.sShortDate = "dddd, mmmm d, yyyy";
  p.sLongDate = "dddd, mmmm d, yyyy 'at' tt 'local'";
  p.sDate = ".-";
  p.sTime = "h:";
  p.s1159 = "morning!";
  p.s2359 = "afternoon";
  const FormatSettings s = FormatSettingsFromProfile(p);
  EXPECT_EQ(s.ShortDateFormat, "dddd, mmmm d, y");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm d, yyyy 'at' tt 'loc");
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.TimeSeparator, 'h');
  EXPECT_EQ(s.TimeAMString, "morning");
  EXPECT_EQ(s.TimePMString, "afterno");
}

// An empty value is not the same as an absent key: the short date and the markers stay empty
// instead of taking their defaults.
TEST(FormatSettingsTest, EmptyValues) {
  IntlProfile p;
  p.sShortDate = "";
  p.sDate = "";
  p.sTime = "";
  p.s1159 = "";
  p.s2359 = "";
  const FormatSettings s = FormatSettingsFromProfile(p);
  EXPECT_EQ(s.ShortDateFormat, "");
  EXPECT_EQ(s.DateSeparator, '/');  // an empty separator counts as absent
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "");
  EXPECT_EQ(s.TimePMString, "");
  // The empty date still leaves the joining space, and the empty marker leaves the space before
  // it. The hour is 2 and not 14, because the ampm in the format decides that, not the marker's
  // text.
  EXPECT_EQ(TimestampText(kAfternoon, s), " 2:05:09 ");
}

TEST(FormatSettingsTest, TimeFormatsFromHourPartAndClockSuffix) {
  struct Case {
    std::optional<int> iTLZero, iTime;
    const char* shortTime;
    const char* longTime;
  };
  // An absent key acts as 0. The last row shows that values other than 0 and 1, here 7 and -1, act
  // as 1.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "h:mm AMPM", "h:mm:ss AMPM"},
      {0, 0, "h:mm AMPM", "h:mm:ss AMPM"},
      {1, 0, "hh:mm AMPM", "hh:mm:ss AMPM"},
      {0, 1, "h:mm", "h:mm:ss"},
      {1, 1, "hh:mm", "hh:mm:ss"},
      {7, -1, "hh:mm", "hh:mm:ss"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longTime);
    IntlProfile p;
    p.iTLZero = c.iTLZero;
    p.iTime = c.iTime;
    const FormatSettings s = FormatSettingsFromProfile(p);
    EXPECT_EQ(s.ShortTimeFormat, c.shortTime);
    EXPECT_EQ(s.LongTimeFormat, c.longTime);
  }
}

}  // namespace
}  // namespace tavolin
