// tavolin-check: what the reader tells, as it reads.

#include "check/checkreading.h"

#include <algorithm>

namespace tavolin::check {

namespace {

// Gathers the unread rest of a source and cuts bytes into numbered lines; the texts are views into
// those bytes, so ReadRest, which may move its buffer, has to come first.
constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

}  // namespace

void RecordingSource::ReadRest() {
  char chunk[65536];
  while (bytes.size() < kMaxExamined) {
    const ssize_t got = source_.Read(chunk, std::min(sizeof chunk, kMaxExamined - bytes.size()));
    if (got <= 0) return;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  truncated = true;
}

std::vector<FileLine> TextLines(std::string_view bytes, std::size_t offset, int number,
                                std::vector<int>& loneCrLines) {
  std::vector<FileLine> lines;
  std::size_t start = offset;
  auto close = [&](std::size_t end) {
    const std::string_view text = bytes.substr(start, end - start);
    // Bytes above 127 count as visible, hence the unsigned cast.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 33; })) {
      lines.push_back({number, text});
    }
  };
  for (std::size_t pos = offset; pos < bytes.size(); ++pos) {
    const char c = bytes[pos];
    if (c != kCR && c != kLF) continue;
    close(pos);
    if (c == kCR) {
      // The LF of a CR LF is skipped so that the pair counts once; a CR at the very end or before
      // a Ctrl-Z is not noted as lone.
      if (pos + 1 < bytes.size() && bytes[pos + 1] == kLF) {
        ++pos;
      } else if (pos + 1 < bytes.size() && bytes[pos + 1] != kCtrlZ) {
        loneCrLines.push_back(number);
      }
    }
    ++number;
    start = pos + 1;
  }
  close(bytes.size());
  return lines;
}

std::string_view LineAt(std::string_view bytes, const CronFilePosition& at) {
  // Columns count from 1: offset 12 at column 3 puts the line's start at 10.
  const std::size_t start = at.offset - static_cast<std::size_t>(at.column - 1);
  const std::size_t end = bytes.find_first_of("\r\n", at.offset);
  return bytes.substr(start, (end == std::string_view::npos ? bytes.size() : end) - start);
}

}  // namespace tavolin::check
