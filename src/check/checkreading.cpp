// tavolin-check: what the reader tells, as it reads.

#include "check/checkreading.h"

#include <algorithm>

namespace tavolin::check {

namespace {

// These are the bytes TextLines looks for; they have to agree with the reader's own line ends, or
// the line numbers in the report drift apart.
constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

}  // namespace

// The result goes back unchanged, so the reader sees the end of the file or an error just as the
// source gave it; only bytes really read are kept.
ssize_t RecordingSource::Read(void* buffer, std::size_t size) {
  const ssize_t got = source_.Read(buffer, size);
  if (got > 0) Keep(static_cast<const char*>(buffer), static_cast<std::size_t>(got));
  return got;
}

void RecordingSource::Keep(const char* data, std::size_t size) {
  bytes_.append(data, size);
  // Let go of what lies further back than kKept, a stretch of kKept at a
  // time, so that each byte is moved once at most.
  if (bytes_.size() >= 2 * kKept) {
    const std::size_t gone = bytes_.size() - kKept;
    bytes_.erase(0, gone);
    // Moves along with the erase, so that first_ plus the size of bytes_ stays the file offset
    // after the last byte read.
    first_ += gone;
  }
}

// Appends directly instead of through Keep, which would drop the front of the unread part that the
// report is about to show.
void RecordingSource::ReadRest() {
  char chunk[65536];
  while (bytes_.size() < kMaxExamined) {
    const ssize_t got = source_.Read(chunk, std::min(sizeof chunk, kMaxExamined - bytes_.size()));
    if (got <= 0) return;
    bytes_.append(chunk, static_cast<std::size_t>(got));
  }
  truncated = true;
}

// The view points into bytes_, so a later Read or ReadRest can invalidate it. With first_ 100 and
// 50 bytes kept, offset 120 starts at index 20, and 99 or 151 gives an empty view.
std::string_view RecordingSource::From(std::size_t offset) const {
  if (offset < first_ || offset - first_ > bytes_.size()) return {};
  return std::string_view(bytes_).substr(offset - first_);
}

std::vector<FileLine> TextLines(std::string_view bytes, std::size_t offset, int number,
                                std::vector<int>& loneCrLines) {
  std::vector<FileLine> lines;
  std::size_t start = offset;
  auto close = [&](std::size_t end) {
    const std::string_view text = bytes.substr(start, end - start);
    // The cast matters where char is signed: without it the bytes of non-ASCII letters would be
    // negative and count as blank.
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
      if (pos + 1 < bytes.size() && bytes[pos + 1] == kLF) {
        ++pos;
      } else if (pos + 1 < bytes.size() && bytes[pos + 1] != kCtrlZ) {
        loneCrLines.push_back(number);
      }
    }
    ++number;
    start = pos + 1;
  }
  // The last line may have no line end, so it is closed here.
  close(bytes.size());
  return lines;
}

std::string_view RestOfLine(std::string_view bytes) {
  return bytes.substr(0, bytes.find_first_of("\r\n"));
}

}  // namespace tavolin::check
