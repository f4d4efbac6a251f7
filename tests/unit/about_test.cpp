// The About box's texts: what Execute computes from the system figures, and
// the parsing of the Linux sources of those figures. The stored form is
// tested in aboutform_test.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/platform/sysinfo.h"
#include "ui/about/about.h"
#include "ui/about/aboutdlg.h"

namespace tavolin {
namespace {

// ---------------------------------------------------------------------------
// Texts

struct TextCase {
  const char* what;
  std::function<void(SystemInfo&, AboutProduct&)> setUp;
  // A pointer to member, so that one loop can check a different text in each case.
  std::string AboutTexts::*field;
  std::string expected;
};

// Sizes are divided by decimal units and cut, not rounded: 999 bytes give 0 KB, 1000 give 1 KB,
// and 999999 bytes of disk give 0 MB. The figures past 32 bits would come out wrong if the amount
// were narrowed on the way. A figure left unset gives an empty text, while an unreadable disk,
// reported as -1, gives 0 MB.
TEST(AboutTextsTest, FormatsEachFigureAsTheFormShowsIt) {
  const std::string forty = "Bartholomew Fitzgerald-Higginbottom Esq.";
  ASSERT_EQ(forty.size(), 40u);
  std::string thirtyAccents;
  // Each letter takes two bytes, so the 30 letters are 60 bytes. The expected 58 bytes are 29
  // whole letters; a limit counted in bytes would stop after 29 bytes, in the middle of the
  // fifteenth.
  for (int i = 0; i < 30; ++i) thirtyAccents += "\xc3\xa9";  // "é" in UTF-8

  // In the flag cases 0x0400 stands for the coprocessor, and 0x0008, 0x0004 and 0x0002 for 486,
  // 386 and 286. The class bits are tested in that order and a later match replaces an earlier
  // one, so 0x000E, with all three set, gives 286. The name with a zero inside is built with its
  // length of 7, as the constructor would otherwise stop at the zero itself. The caption limit of
  // 255 counts the 6 characters of "About ", which leaves 249 for the product name.
  const std::vector<TextCase> cases = {
      {"windows 3.10 keeps both digits",
       [](SystemInfo& i, AboutProduct&) {
         // The minor number is printed whole: 10 must not shrink to 3.1 as a decimal fraction
         // would.
         i.windowsVersion = VersionNumber{3, 10};
       },
       &AboutTexts::WinVersion, "3.10"},
      {"windows 3.0",
       [](SystemInfo& i, AboutProduct&) {
         i.windowsVersion = VersionNumber{3, 0};
       },
       &AboutTexts::WinVersion, "3.0"},
      {"kernel 6.1",
       [](SystemInfo& i, AboutProduct&) {
         i.windowsVersion = VersionNumber{6, 1};
       },
       &AboutTexts::WinVersion, "6.1"},
      {"no windows version", [](SystemInfo&, AboutProduct&) {}, &AboutTexts::WinVersion, ""},
      {"dos 6.22",
       [](SystemInfo& i, AboutProduct&) {
         i.dosVersion = VersionNumber{6, 22};
       },
       &AboutTexts::DosVersion, "6.22"},
      {"dos 5.0",
       [](SystemInfo& i, AboutProduct&) {
         i.dosVersion = VersionNumber{5, 0};
       },
       &AboutTexts::DosVersion, "5.0"},
      {"no dos version", [](SystemInfo&, AboutProduct&) {}, &AboutTexts::DosVersion, ""},

      {"coprocessor bit", [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x0408; },
       &AboutTexts::Coprocessor, "Present"},
      {"no coprocessor bit", [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x0008; },
       &AboutTexts::Coprocessor, "Not Present"},
      {"486 alone", [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x0408; }, &AboutTexts::CPU,
       "486"},
      {"486 and 386: the later test wins",
       [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x0008 | 0x0004; }, &AboutTexts::CPU, "386"},
      {"all three classes", [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x000E; },
       &AboutTexts::CPU, "286"},
      {"no class bit", [](SystemInfo& i, AboutProduct&) { i.winFlags = 0x0400 | 0x0001; },
       &AboutTexts::CPU, ""},

      {"999 bytes of memory", [](SystemInfo& i, AboutProduct&) { i.freeMemoryBytes = 999; },
       &AboutTexts::FreeMemory, "0 KB"},
      {"1000 bytes of memory", [](SystemInfo& i, AboutProduct&) { i.freeMemoryBytes = 1000; },
       &AboutTexts::FreeMemory, "1 KB"},
      {"16 GiB of memory, past 32 bits",
       [](SystemInfo& i, AboutProduct&) { i.freeMemoryBytes = 17179869184; },
       &AboutTexts::FreeMemory, "17179869 KB"},
      {"no memory figure", [](SystemInfo&, AboutProduct&) {}, &AboutTexts::FreeMemory, ""},
      {"free resources", [](SystemInfo& i, AboutProduct&) { i.freeResourcesPercent = 87; },
       &AboutTexts::FreeResources, "87%"},
      {"no resources figure", [](SystemInfo&, AboutProduct&) {}, &AboutTexts::FreeResources, ""},
      {"unreadable disk (-1)", [](SystemInfo& i, AboutProduct&) { i.freeDiskBytes = -1; },
       &AboutTexts::FreeDisk, "0 MB"},
      {"999999 bytes of disk", [](SystemInfo& i, AboutProduct&) { i.freeDiskBytes = 999999; },
       &AboutTexts::FreeDisk, "0 MB"},
      {"1000000 bytes of disk", [](SystemInfo& i, AboutProduct&) { i.freeDiskBytes = 1000000; },
       &AboutTexts::FreeDisk, "1 MB"},
      {"4 TB of disk, past 32 bits",
       [](SystemInfo& i, AboutProduct&) { i.freeDiskBytes = 4000000000000; }, &AboutTexts::FreeDisk,
       "4000000 MB"},

      {"40-character user name", [forty](SystemInfo& i, AboutProduct&) { i.userName = forty; },
       &AboutTexts::UserName, forty.substr(0, 29)},
      {"29 characters of UTF-8, none split",
       [thirtyAccents](SystemInfo& i, AboutProduct&) { i.userName = thirtyAccents; },
       &AboutTexts::UserName, thirtyAccents.substr(0, 58)},
      {"a name ends at its first zero",
       [](SystemInfo& i, AboutProduct&) { i.userName = std::string("Ann\0Bob", 7); },
       &AboutTexts::UserName, "Ann"},
      {"no user, a company", [](SystemInfo& i, AboutProduct&) { i.companyName = "Acme"; },
       &AboutTexts::UserName, ""},
      {"a company without a user", [](SystemInfo& i, AboutProduct&) { i.companyName = "Acme"; },
       &AboutTexts::CompanyName, "Acme"},

      {"caption", [](SystemInfo&, AboutProduct& p) { p.ProductName = "Tavolin"; },
       &AboutTexts::Caption, "About Tavolin"},
      {"empty product name keeps the blank", [](SystemInfo&, AboutProduct&) {},
       &AboutTexts::Caption, "About "},
      {"caption cut at 255",
       [](SystemInfo&, AboutProduct& p) { p.ProductName = std::string(300, 'x'); },
       &AboutTexts::Caption, "About " + std::string(249, 'x')},
      {"product texts shown as set", [](SystemInfo&, AboutProduct& p) { p.Comments = "Write!"; },
       &AboutTexts::Comments, "Write!"},
  };
  for (const TextCase& c : cases) {
    // Fresh objects for each case, so the figures one case sets cannot leak into the next.
    SystemInfo info;
    AboutProduct product;
    c.setUp(info, product);
    EXPECT_EQ(FormatAboutTexts(product, info).*c.field, c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Linux sources of the figures

TEST(SystemInfoTest, ParsesMajorAndMinorOfVersionTexts) {
  struct Case {
    const char* text;
    bool valid;
    unsigned major, minor;
  };
  // Whatever follows the minor number is ignored, as in 6.1.0-18-amd64. The minor is read as
  // decimal even with a leading zero: 010 is 10, not octal 8. Both numbers are required, the text
  // must start with a digit, and a major number too large for 32 bits is refused rather than
  // wrapped.
  for (const Case& c : std::vector<Case>{{"6.1.0-18-amd64", true, 6, 1},
                                         {"2.36", true, 2, 36},
                                         {"5.15", true, 5, 15},
                                         {"4.010", true, 4, 10},
                                         {"6", false, 0, 0},
                                         {"6.", false, 0, 0},
                                         {"v6.1", false, 0, 0},
                                         {"", false, 0, 0},
                                         {"99999999999.1", false, 0, 0}}) {
    const auto version = ParseMajorMinor(c.text);
    // Stops the test on a mismatch, because the lines below read through the optional and need a
    // value in it.
    ASSERT_EQ(version.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(version->major, c.major) << c.text;
    EXPECT_EQ(version->minor, c.minor) << c.text;
  }
}

TEST(SystemInfoTest, TakesMemAvailableInBytes) {
  // The kB of this source are units of 1024 bytes, unlike the 1000 the box divides by: 10484392 kB
  // become 10736017408 bytes, which the box would show as 10736017 KB.
  EXPECT_EQ(ParseMemAvailable("MemTotal:       16281388 kB\n"
                              "MemFree:         1093296 kB\n"
                              "MemAvailable:   10484392 kB\n"
                              "Buffers:          622476 kB\n"),
            std::optional<std::int64_t>(10484392LL * 1024));
  // Without a MemAvailable line there is no figure; MemFree is not taken in its place.
  EXPECT_EQ(ParseMemAvailable("MemTotal: 1 kB\nMemFree: 2 kB\n"), std::nullopt);
  EXPECT_EQ(ParseMemAvailable(""), std::nullopt);
}

TEST(SystemInfoTest, DerivesProcessorFlagsFromCpuInfo) {
  const char* x86 =
      "processor\t: 0\nvendor_id\t: GenuineIntel\n"
      "flags\t\t: fpu vme de pse tsc msr\n";
  const char* x86NoFpu = "processor\t: 0\nflags\t\t: vme de pse\n";
  const char* arm = "processor\t: 0\nFeatures\t: fp asimd evtstrm aes\n";
  const char* arm32 = "processor\t: 0\nFeatures\t: half thumb vfpv3 neon\n";
  const char* riscv = "processor\t: 0\nisa\t\t: rv64imafdc\n";
  // The processor's own feature list decides the 0x0400 bit where there is one: the x86 text
  // without fpu loses the bit although the third argument is true, and both ARM texts gain it
  // although that argument is false.
  EXPECT_EQ(WinFlagsFromCpuInfo(x86, true, true), 0x0408u);
  EXPECT_EQ(WinFlagsFromCpuInfo(x86NoFpu, true, true), 0x0008u);
  EXPECT_EQ(WinFlagsFromCpuInfo(arm, false, false), 0x0400u);
  EXPECT_EQ(WinFlagsFromCpuInfo(arm32, false, false), 0x0400u);
  // This text has neither a flags nor a Features line, so the third argument alone settles the
  // 0x0400 bit. The empty text below falls back on it in the same way.
  EXPECT_EQ(WinFlagsFromCpuInfo(riscv, false, true), 0x0400u);
  EXPECT_EQ(WinFlagsFromCpuInfo(riscv, false, false), 0x0000u);
  EXPECT_EQ(WinFlagsFromCpuInfo("", true, true), 0x0408u);
}

TEST(SystemInfoTest, UsesTheFullNameElseTheLogin) {
  // The name is the part before the first comma; the room and phone fields behind it are dropped.
  // When that part is empty, as in ",,,", the login takes its place.
  EXPECT_EQ(AccountDisplayName("Ann Smith,Room 12,555-1234,", "ann"), "Ann Smith");
  EXPECT_EQ(AccountDisplayName("Ann Smith", "ann"), "Ann Smith");
  EXPECT_EQ(AccountDisplayName(",,,", "ann"), "ann");
  EXPECT_EQ(AccountDisplayName("", "ann"), "ann");
}

// Runs against the real system, so it checks which figures are present and not their values. The
// free resources and the company are expected to stay unset, which leaves their texts in the box
// empty.
TEST(SystemInfoTest, ReadsTheFiguresThisMachineHas) {
  const SystemInfo info = ReadSystemInfo();
  EXPECT_TRUE(info.windowsVersion.has_value());
  // Must hold before the next line reads the value.
  ASSERT_TRUE(info.freeDiskBytes.has_value());
  EXPECT_GE(*info.freeDiskBytes, 0);
  EXPECT_FALSE(info.freeResourcesPercent.has_value());
  EXPECT_FALSE(info.companyName.has_value());
}

}  // namespace
}  // namespace tavolin
