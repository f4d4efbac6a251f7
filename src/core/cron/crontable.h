#pragma once
// The cron table: a fixed array of 20 slots, each holding its command text.

#include <array>
#include <cstdint>
#include <string_view>

namespace tavolin {

// A text of 0 to 255 single-byte characters held in place, its length beside
// it. Longer assignments are cut at 255.
class ShortString {
 public:
  static constexpr std::size_t kMaxLength = 255;
  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose
  void Assign(std::string_view text);
  void Clear() { length_ = 0; }
  // Appends one character; false when the string is full.
  bool Append(char c);
  std::size_t Length() const { return length_; }
  const char* Data() const { return chars_.data(); }
  std::string_view View() const { return {chars_.data(), length_}; }
  bool operator==(std::string_view other) const { return View() == other; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, kMaxLength> chars_{};
};

struct CronEntry {
  std::int32_t Interval = 0;  // minutes between launches; 0 marks an empty slot
  std::int32_t Counter = 0;   // minutes counted since the last launch or load
  ShortString Command;
  // The line went on after 255 characters of command text: Command is
  // another command than the one written, and is never launched.
  bool CommandCut = false;
};

constexpr int MaxCronEntries = 20;

// Slots 1 to 20 are elements 0 to 19.
using CronTable = std::array<CronEntry, MaxCronEntries>;

// Every slot: Interval 0, Counter 0, empty Command.
void ClearCronTable(CronTable& table);

// The zero-terminated form in which a command line is handed to WinExec.
using CommandBufferType = std::array<char, 256>;

}  // namespace tavolin
