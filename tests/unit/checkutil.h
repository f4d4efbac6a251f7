#pragma once
// Helpers of the tavolin-check tests.

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>

#include "check/croncheck.h"

namespace tavolin::testing {

// A text without the breaks of its wrapped lines.
inline std::string Unwrap(std::string text) {
  for (std::size_t at; (at = text.find("\n    ")) != std::string::npos;) text.replace(at, 5, " ");
  return text;
}

// Programs "on PATH" for the reports: the rest are not found.
// The reports are for an 80-column terminal unless a test says otherwise.
inline CronCheckOptions TestOptions(int minutes = 0, bool editor = true, std::size_t columns = 80) {
  CronCheckOptions options;
  options.minutes = minutes;
  options.columns = columns;
  options.errorColumns = columns;
  options.findProgram = [](const std::string& program) {
    static const std::set<std::string> found = {"calc.exe", "sol.exe", "true", "sh"};
    return found.count(program) > 0;
  };
  options.findEditor = [editor] { return editor; };
  return options;
}

// `count` entries, one a line: "1 true 1" and so on.
inline std::string Lines(int count) {
  std::string file;
  for (int i = 1; i <= count; ++i) {
    file += std::to_string(i) + " true " + std::to_string(i) + "\r\n";
  }
  return file;
}

// The longest line of a report, in columns: its UTF-8 characters, counted
// here apart from the checker's own measure.
inline std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    longest = std::max<std::size_t>(
        longest, static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char ch) {
          return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        })));
  }
  return longest;
}

}  // namespace tavolin::testing
