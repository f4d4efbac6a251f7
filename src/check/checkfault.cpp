// tavolin-check: why an interval does not convert, and how to mend it.

#include "check/checkfault.h"

#include <glib.h>

#include "check/checktext.h"

namespace tavolin {

namespace {

// The length of the number at the start of a glued token.
std::size_t GluedNumberLength(std::string_view token) {
  std::size_t pos = 0;
  // A sign or '$' counts in the length even when no digit follows: "-x" gives 1. A caller that
  // needs a digit must check for it, as ClassifyIntervalToken does.
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
  const bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  // After '$' the letters a to f count as digits, so "$1Echo" stops at 'h' with length 4, while
  // "5echo" stops at 'e' with length 1.
  while (pos < token.size() && (hex ? g_ascii_isxdigit(token[pos]) : g_ascii_isdigit(token[pos]))) {
    ++pos;
  }
  return pos;
}

}  // namespace

CronTokenFault ClassifyIntervalToken(std::string_view token) {
  if (token.starts_with(';') || token.starts_with('#') || token.starts_with("//")) {
    return CronTokenFault::kCommentMark;
  }
  std::size_t pos = 0;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
  const bool hex = pos < token.size() && token[pos] == '$';
  if (hex) ++pos;
  // Where the digits would begin. If GluedNumberLength stops here too, there are none: for "-$x"
  // both are 2.
  const std::size_t digits = pos;
  pos = GluedNumberLength(token);
  if (pos == digits) return CronTokenFault::kNotANumber;        // no digit at all
  // Holds only for a token that the conversion has already refused; a plain "5" would get this
  // answer as well.
  if (pos == token.size()) return CronTokenFault::kOutOfRange;  // digits only, yet refused
  if (!g_ascii_isalpha(token[pos])) return CronTokenFault::kNotANumber;
  // 0x10 is hexadecimal as C writes it, not a command.
  if (!hex && pos == digits + 1 && token[digits] == '0' &&
      (token[pos] == 'x' || token[pos] == 'X')) {
    // Only a single zero counts here: "-0x10" ends here, but "10x" and "00x1" go on as glued.
    return CronTokenFault::kNotANumber;
  }
  return CronTokenFault::kGluedToCommand;
}

namespace check {

std::string FaultText(CronTokenFault fault, std::string_view token) {
  switch (fault) {
    case CronTokenFault::kOutOfRange: return "is out of the 32-bit range";
    case CronTokenFault::kGluedToCommand: return "is a number glued to its command";
    case CronTokenFault::kCommentMark:
      // A mark standing alone "is" a comment mark; "#5" or "//x" "starts with" one.
      return std::string(token == ";" || token == "#" || token == "//" ? "is" : "starts with") +
             " a comment mark, and the cron file has no comments";
    case CronTokenFault::kNotANumber: break;
  }
  return "is not a number";
}

std::vector<std::string> FaultHint(CronTokenFault fault, std::string_view token, bool tokenCut) {
  std::vector<std::string> hint;
  switch (fault) {
    case CronTokenFault::kOutOfRange:
      hint = {"An interval lies from -2147483648 to 2147483647, or $0 to $FFFFFFFF."};
      break;
    case CronTokenFault::kGluedToCommand: {
      // The same cut that ClassifyIntervalToken made, so "5echo" is offered as "5 echo".
      const std::size_t length = GluedNumberLength(token);
      hint = {"Put a blank or a tab between the number and the command: " +
              Printable(token.substr(0, length)) + " " + Printable(token.substr(length)) +
              (tokenCut ? "..." : "")};
      break;
    }
    case CronTokenFault::kCommentMark:
      hint = {"Every line that is not empty is an entry: remove the line."};
      break;
    case CronTokenFault::kNotANumber:
      hint = {"An entry begins with its interval, a whole number of minutes such as",
              "5, -1 or $1E, then a blank or a tab and its command."};
      break;
  }
  if (tokenCut)
    hint.push_back("(An interval is at most 32 characters: this is the start of a word.)");
  return hint;
}

}  // namespace check

}  // namespace tavolin
