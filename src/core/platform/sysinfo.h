#pragma once
// The system figures the About box shows, read from Linux in the shape the
// old system calls gave them. A figure the machine cannot give is empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavolin {

// Processor flags in the bit layout of the old GetWinFlags.
enum WinFlag : std::uint32_t {
  kWinFlagCpu286 = 0x0002,
  kWinFlagCpu386 = 0x0004,
  kWinFlagCpu486 = 0x0008,
  kWinFlagCoprocessor = 0x0400,
};

struct VersionNumber {
  unsigned major = 0;
  unsigned minor = 0;
};

struct SystemInfo {
  std::optional<VersionNumber> windowsVersion;   // the kernel's major.minor
  std::optional<VersionNumber> dosVersion;       // the C library's major.minor
  std::uint32_t winFlags = 0;                    // WinFlag bits
  std::optional<std::int64_t> freeMemoryBytes;   // MemAvailable
  std::optional<unsigned> freeResourcesPercent;  // no source on Linux
  // Free bytes of the root file system; -1 when it cannot be queried, as the
  // old disk call reported a drive it could not read.
  std::optional<std::int64_t> freeDiskBytes;
  std::optional<std::string> userName;     // the account's full name, else its login
  std::optional<std::string> companyName;  // no source on Linux
};

// Reads every figure anew. Never raises: what cannot be read stays empty.
SystemInfo ReadSystemInfo();

// The parsing steps of ReadSystemInfo, separate so they can be checked on
// made-up input.

// "6.1.0-18-amd64" -> 6.1, "2.36" -> 2.36; empty unless it starts with
// digits, a dot and digits.
std::optional<VersionNumber> ParseMajorMinor(std::string_view text);

// The MemAvailable line of /proc/meminfo in bytes (the file counts KiB).
std::optional<std::int64_t> ParseMemAvailable(std::string_view meminfo);

// The WinFlag bits for a processor described by /proc/cpuinfo. An x86
// processor reports the 486 class, the highest the flags know; elsewhere no
// class bit is set. The coprocessor bit is set when a "flags" or "Features"
// line lists "fpu", "fp" or a "vfp..." feature; when cpuinfo has no such line
// at all it is set when `fpuByAbi` (the program was built for hardware
// floating point, so it could not run without one).
std::uint32_t WinFlagsFromCpuInfo(std::string_view cpuinfo, bool x86, bool fpuByAbi);

// The first field of the GECOS entry when it is not empty, else the login.
std::string AccountDisplayName(std::string_view gecos, std::string_view login);

}  // namespace tavolin
