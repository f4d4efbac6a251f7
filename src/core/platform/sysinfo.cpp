/*
 * Gathers kernel, C library, processor, memory, disk and account figures into one SystemInfo.
 * ReadSystemInfo makes the system calls and reads the /proc files, then passes the text to parsers
 * that touch nothing but their arguments. The figures are independent, so one that fails does not
 * stop the next, and no state is kept between calls. The parsers work on string views into the
 * caller's text, which must outlive them.
 */
#include "core/platform/sysinfo.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace tavolin {

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif

// Built for hardware floating point: such a program needs the unit to run.
#if defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_FP) || defined(__riscv_flen) || \
    (defined(__i386__) && !defined(_SOFT_FLOAT))
constexpr bool kFpuByAbi = true;
#else
constexpr bool kFpuByAbi = false;
#endif

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the leading decimal digits of `text` from `pos`; empty when there
// are none or the number does not fit.
std::optional<std::uint64_t> ReadNumber(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
  std::uint64_t value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    const unsigned digit = static_cast<unsigned>(text[pos] - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161 a digit of 5 still fits, giving the 64-bit maximum, while a 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads until end of file instead of asking for the size, because /proc files report a size of 0.
// A file that does not open gives an empty text, in which the parsers find no lines.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The views point into `text`. A final line feed adds no empty line: "a\n" gives one line,
// "a\n\nb" gives three.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool IsFpuFeature(std::string_view word) {
  return word == "fpu" || word == "fp" || word.substr(0, 3) == "vfp";
}

}  // namespace

std::optional<VersionNumber> ParseMajorMinor(std::string_view text) {
  std::size_t pos = 0;
  const auto major = ReadNumber(text, pos);
  if (!major || pos >= text.size() || text[pos] != '.') return std::nullopt;
  ++pos;
  const auto minor = ReadNumber(text, pos);
  if (!minor || *major > std::numeric_limits<unsigned>::max() ||
      *minor > std::numeric_limits<unsigned>::max()) {
    return std::nullopt;
  }
  return VersionNumber{static_cast<unsigned>(*major), static_cast<unsigned>(*minor)};
}

std::optional<std::int64_t> ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  for (std::string_view line : Lines(meminfo)) {
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    std::size_t pos = 0;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const auto kib = ReadNumber(line, pos);
    constexpr auto kMaxKib =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1024);
    // The limit is 9007199254740991 KiB, so the multiplication by 1024 cannot overflow the signed
    // result.
    if (!kib || *kib > kMaxKib) return std::nullopt;
    return static_cast<std::int64_t>(*kib) * 1024;
  }
  return std::nullopt;
}

std::uint32_t WinFlagsFromCpuInfo(std::string_view cpuinfo, bool x86, bool fpuByAbi) {
  std::uint32_t flags = x86 ? std::uint32_t{kWinFlagCpu486} : 0u;
  bool sawFeatures = false;
  bool fpu = false;
  for (std::string_view line : Lines(cpuinfo)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, colon));
    // /proc/cpuinfo repeats this line for each processor; one that lists the unit is enough to set
    // `fpu`.
    if (key != "flags" && key != "Features") continue;
    sawFeatures = true;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty()) {
      while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == '\r')) {
        rest.remove_prefix(1);
      }
      std::size_t len = 0;
      while (len < rest.size() && !IsBlank(rest[len]) && rest[len] != '\r') ++len;
      if (len > 0 && IsFpuFeature(rest.substr(0, len))) fpu = true;
      rest.remove_prefix(len);
    }
  }
  // A feature line that was found outweighs the build setting, even when it lists no
  // floating-point unit.
  if (sawFeatures ? fpu : fpuByAbi) flags |= kWinFlagCoprocessor;
  return flags;
}

std::string AccountDisplayName(std::string_view gecos, std::string_view login) {
  // Without a comma, find gives npos and the whole entry is taken. "Full Name,Room 5" gives "Full
  // Name"; ",Room 5" gives the login.
  const std::string_view fullName = gecos.substr(0, gecos.find(','));
  return std::string(fullName.empty() ? login : fullName);
}

SystemInfo ReadSystemInfo() {
  SystemInfo info;

  utsname uts{};
  if (uname(&uts) == 0) info.windowsVersion = ParseMajorMinor(uts.release);

#if defined(__GLIBC__)
  info.dosVersion = ParseMajorMinor(gnu_get_libc_version());
#endif

  info.winFlags = WinFlagsFromCpuInfo(ReadWholeFile("/proc/cpuinfo"), kX86, kFpuByAbi);

  info.freeMemoryBytes = ParseMemAvailable(ReadWholeFile("/proc/meminfo"));

  struct statvfs fs {};
  if (statvfs("/", &fs) == 0) {
    std::uint64_t bytes = 0;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. A product too
    // large for the signed field is capped at its maximum, so it cannot turn negative and pass for
    // the -1 of a failed query.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(fs.f_bavail),
                               static_cast<std::uint64_t>(fs.f_frsize), &bytes) ||
        bytes > kMax) {
      bytes = kMax;
    }
    info.freeDiskBytes = static_cast<std::int64_t>(bytes);
  } else {
    info.freeDiskBytes = -1;
  }

  // The account of the user who runs the program, read reentrantly.
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no figure to suggest.
  std::vector<char> buffer(bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small for the entry. Doubling from 16384 reaches 1 MiB after
  // six rounds; if that fails too, `found` stays null and the name stays empty.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_name != nullptr) {
    // The strings of `entry` lie in `buffer`, so the name is copied out before the buffer is freed
    // on return.
    info.userName = AccountDisplayName(found->pw_gecos ? found->pw_gecos : "", found->pw_name);
  }

  return info;
}

}  // namespace tavolin
