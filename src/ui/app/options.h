#pragma once
// The program's only options, --help and --version: answered on standard
// output before anything starts (no lock, no display, no file). Every other
// argument is ignored.

#include <optional>

namespace tavolin {

// The exit code when an argument is --help or --version (the first of them
// counts) and its text has been printed; empty when the program is to start.
std::optional<int> AnswerInfoOption(int argc, char** argv);

}  // namespace tavolin
