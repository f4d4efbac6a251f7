#pragma once
// The main window as data: its outer size and its menu, entry by entry in
// the order they appear. Plain C++ with no Qt and nothing else of the
// program, so that the bench's floor (bench/floor.cpp) builds the same window
// from the same table and cannot drift from it.

#include <array>
#include <cstddef>

namespace tavolin {

// The window's outer size, its frame included.
inline constexpr int kMainFormWidth = 344;
inline constexpr int kMainFormHeight = 79;

// The window's commands; each has one handler in TFMain.
enum class MenuCommand : int {
  kNone = 0,  // a menu or a separator
  kReadCronFile = 1,
  kRestartCron = 2,
  kStopCron = 3,
  kEditCronFile = 4,
  kSeeLogFile = 5,
  kExit = 6,
  kAbout = 7,
};
inline constexpr int kMenuCommandCount = 8;  // kNone included

enum class MenuEntryKind : int {
  kMenu = 0,        // a menu on the bar; the items after it are its own
  kItem = 1,        // a command in the menu before it
  kSeparator = 2,   // a separator in the menu before it
  kBarCommand = 3,  // a command on the bar itself
};

struct MenuEntry {
  MenuEntryKind kind;
  const char* caption;   // with its '&' mnemonic; nullptr for a separator
  const char* shortcut;  // as QKeySequence reads it; nullptr for none
  MenuCommand command;
};

inline constexpr std::array kMainMenu{
    MenuEntry{MenuEntryKind::kMenu, "&Cron", nullptr, MenuCommand::kNone},
    MenuEntry{MenuEntryKind::kItem, "&Read cron file", "Ctrl+R", MenuCommand::kReadCronFile},
    MenuEntry{MenuEntryKind::kItem, "Re&start cron", "Ctrl+S", MenuCommand::kRestartCron},
    MenuEntry{MenuEntryKind::kItem, "Sto&p cron", "Ctrl+P", MenuCommand::kStopCron},
    MenuEntry{MenuEntryKind::kSeparator, nullptr, nullptr, MenuCommand::kNone},
    MenuEntry{MenuEntryKind::kItem, "&Edit cron file", "Ctrl+E", MenuCommand::kEditCronFile},
    MenuEntry{MenuEntryKind::kItem, "See &log file", "Ctrl+L", MenuCommand::kSeeLogFile},
    MenuEntry{MenuEntryKind::kSeparator, nullptr, nullptr, MenuCommand::kNone},
    MenuEntry{MenuEntryKind::kItem, "E&xit", "Ctrl+X", MenuCommand::kExit},
    MenuEntry{MenuEntryKind::kBarCommand, "&About", nullptr, MenuCommand::kAbout},
};

// Whether a table builds a menu bar: items and separators only in a menu,
// captions where they are shown, and every command exactly once.
template <std::size_t N>
constexpr bool IsMenuTable(const std::array<MenuEntry, N>& entries) {
  bool inMenu = false;
  int seen[kMenuCommandCount] = {};
  for (const MenuEntry& entry : entries) {
    const bool command =
        entry.kind == MenuEntryKind::kItem || entry.kind == MenuEntryKind::kBarCommand;
    if ((entry.kind == MenuEntryKind::kItem || entry.kind == MenuEntryKind::kSeparator) &&
        !inMenu) {
      return false;
    }
    if ((entry.caption == nullptr) != (entry.kind == MenuEntryKind::kSeparator)) return false;
    if (command == (entry.command == MenuCommand::kNone)) return false;
    if (entry.kind == MenuEntryKind::kMenu) inMenu = true;
    ++seen[static_cast<int>(entry.command)];
  }
  for (int c = 1; c < kMenuCommandCount; ++c) {
    if (seen[c] != 1) return false;
  }
  return true;
}
static_assert(IsMenuTable(kMainMenu));

}  // namespace tavolin
