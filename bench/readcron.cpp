// Reads a cron file with Tavolin's own reader, and with plain read() calls
// of the same block size (the floor: what reading the bytes alone costs).
// Prints "reader MS" and "read MS", the best of RUNS runs each.
//
//   readcron FILE RUNS

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/cron/cronreader.h"

namespace {

double Ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int runs = std::atoi(argv[2]);
  double reader = 1e18, plain = 1e18;
  std::vector<char> block(64 * 1024);
  for (int r = 0; r < runs; ++r) {
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    auto start = std::chrono::steady_clock::now();
    tavolin::CronTable table;
    tavolin::ClearCronTable(table);
    tavolin::FdSource source(fd);
    tavolin::LoadCronTable(source, table);
    reader = std::min(reader, Ms(start));
    close(fd);

    fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    start = std::chrono::steady_clock::now();
    while (read(fd, block.data(), block.size()) > 0) {
    }
    plain = std::min(plain, Ms(start));
    close(fd);
  }
  std::printf("reader %.1f\nread %.1f\n", reader, plain);
  return 0;
}
