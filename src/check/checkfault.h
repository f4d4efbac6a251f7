#pragma once
// tavolin-check: why an interval does not convert, and how to mend it.

#include <string>
#include <string_view>
#include <vector>

#include "check/croncheck.h"

namespace tavolin::check {

// What follows the quoted token: "is not a number", ...
std::string FaultText(CronTokenFault fault, std::string_view token);

// The lines that tell how to mend the line; `tokenCut`: the token is the
// start of a longer word.
std::vector<std::string> FaultHint(CronTokenFault fault, std::string_view token, bool tokenCut);

}  // namespace tavolin::check
