// Runs every file of the seed corpora through its fuzz target once, without
// libFuzzer: the corpus as a regression test, with any compiler.
//
//   tavolin_fuzz_replay cron_reader=DIR timestamp=DIR [FILE-OR-DIR ...]
//
// A target whose check fails aborts, and with it the run.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int TavolinCronReaderFuzz(const std::uint8_t* data, std::size_t size);
extern "C" int TavolinTimestampFuzz(const std::uint8_t* data, std::size_t size);

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

struct NamedTarget {
  const char* name;
  Target run;
};

constexpr NamedTarget kTargets[] = {
    {"cron_reader", TavolinCronReaderFuzz},
    {"timestamp", TavolinTimestampFuzz},
};

// The input being run, named when a check aborts.
char currentInput[4096] = "";

void NameInputAndDie(int signal) {
  static const char kPrefix[] = "\nfailing input: ";
  ssize_t ignored = ::write(2, kPrefix, sizeof kPrefix - 1);
  ignored = ::write(2, currentInput, std::strlen(currentInput));
  ignored = ::write(2, "\n", 1);
  (void)ignored;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool RunFile(Target target, const std::filesystem::path& path) {
  std::snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so that a read past its end is one.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  target(data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TARGET=PATH ...\n", argv[0]);
    return 2;
  }
  std::signal(SIGABRT, NameInputAndDie);
  std::signal(SIGSEGV, NameInputAndDie);
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr) {
      std::fprintf(stderr, "expected TARGET=PATH, got %s\n", arg);
      return 2;
    }
    const std::string name(arg, eq);
    const auto* found = std::find_if(std::begin(kTargets), std::end(kTargets),
                                     [&](const NamedTarget& t) { return name == t.name; });
    if (found == std::end(kTargets)) {
      std::fprintf(stderr, "no fuzz target named %s\n", name.c_str());
      return 2;
    }
    const std::filesystem::path path(eq + 1);
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(path);
    }
    if (inputs.empty()) {
      std::fprintf(stderr, "%s: no inputs in %s\n", name.c_str(), path.c_str());
      return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
      if (!RunFile(found->run, input)) return 1;
      ++files;
    }
    std::printf("%s: %zu inputs replayed from %s\n", name.c_str(), inputs.size(), path.c_str());
  }
  std::printf("%d inputs, no failure\n", files);
  return 0;
}
