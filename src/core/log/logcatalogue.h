#pragma once
// The catalogue of the activity log's lines: every line is one of these
// prefixes followed directly by the timestamp text. The program writes them
// and tavolin-check --log recognises them, both from here.

#include <string>
#include <string_view>

namespace tavolin::logline {

inline constexpr std::string_view kBegun = "Tavolin program was begun at ";
inline constexpr std::string_view kStopping = "Stopping the cron at ";
inline constexpr std::string_view kLaunched = "Launched cron at ";
inline constexpr std::string_view kCronFileRead = "Cronfile was read at ";
inline constexpr std::string_view kCronFileError = "Error reading cronfile at ";
inline constexpr std::string_view kExiting = "Exiting the program at ";

// The launch lines of slot N (1 to 20, plain decimal): head + N + tail.
inline constexpr std::string_view kLaunchOkHead = "Entry ";
inline constexpr std::string_view kLaunchOkTail = " launched Ok at ";
inline constexpr std::string_view kLaunchErrorHead = "Error launching cronfile entry ";
inline constexpr std::string_view kLaunchErrorTail = " at ";

inline std::string LaunchOkPrefix(int slot) {
  return std::string(kLaunchOkHead) + std::to_string(slot) + std::string(kLaunchOkTail);
}

inline std::string LaunchErrorPrefix(int slot) {
  return std::string(kLaunchErrorHead) + std::to_string(slot) + std::string(kLaunchErrorTail);
}

}  // namespace tavolin::logline
