// Splitting a command line into the words of a program start: the shell's
// rules without expansion, comments included.

#include "core/launch/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolin {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLineTest, AWordThatBeginsWithAHashStartsAComment) {
  struct Case {
    const char* line;
    Words words;
    CommandLineFault fault = CommandLineFault::kNone;
  };
  const Case cases[] = {
      {"true #", {"true"}},  // a lone '#' at the end
      {"true #c", {"true"}},
      {"true\t#c", {"true"}},         // after a tab
      {"true \t #c d 'e", {"true"}},  // the comment runs to the end, open quote and all
      {"true x#y", {"true", "x#y"}},
      {"true x# y", {"true", "x#", "y"}},
      {"true '#'", {"true", "#"}},
      {"true \"#x\" '# y'", {"true", "#x", "# y"}},
      {"true \\#x", {"true", "#x"}},
      {"true a\\ #b", {"true", "a #b"}},  // the blank before '#' is escaped
      {"true 'a'#b \"c\"#d", {"true", "a#b", "c#d"}},
      {"true 'a' #b", {"true", "a"}},
      {"true \"a\\\" #b\" #c", {"true", "a\" #b"}},
      {"#", {}, CommandLineFault::kEmpty},  // a command that is only a comment
      {"# true", {}, CommandLineFault::kEmpty},
      {"  \t# true", {}, CommandLineFault::kEmpty},
      {"true 'open #", {}, CommandLineFault::kBadQuoting},
      {"true \"open #", {}, CommandLineFault::kBadQuoting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandLineWords split = SplitCommandLine(c.line);
    EXPECT_EQ(split.fault, c.fault);
    EXPECT_EQ(split.words, c.words);
  }
}

}  // namespace
}  // namespace tavolin
