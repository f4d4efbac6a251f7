// Build tool: turns the program icon's PNG files into C++ arrays of ready
// pixels, so that the program shows its icon without decoding anything.
//
//   embedicons OUTPUT.inc SIZE=FILE.png...
//
// Each picture is stored as premultiplied 32-bit ARGB, the format of Qt's
// raster pixmaps, row by row without padding.
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embedicons OUTPUT.inc SIZE=FILE.png...\n");
    return 2;
  }
  std::string text =
      "// Generated at build time by embedicons from the program icon's PNG files.\n";
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    const int size = eq != nullptr ? std::atoi(argv[i]) : 0;
    if (size <= 0) {
      std::fprintf(stderr, "embedicons: %s is not SIZE=FILE\n", argv[i]);
      return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(eq + 1)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.width() != size || image.height() != size) {
      std::fprintf(stderr, "embedicons: %s is not a %dx%d picture\n", eq + 1, size, size);
      return 1;
    }
    text += "alignas(16) const std::uint32_t kIcon" + std::to_string(size) + "[] = {";
    for (int y = 0; y < size; ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < size; ++x) {
        char word[32];
        std::snprintf(word, sizeof word, "%s0x%08x,", (y * size + x) % 8 == 0 ? "\n    " : " ",
                      static_cast<unsigned>(line[x]));
        text += word;
      }
    }
    text += "\n};\n";
    sizes.push_back(size);
  }
  text += "const StoredIcon kStoredIcons[] = {\n";
  for (int size : sizes) {
    text += "    {" + std::to_string(size) + ", kIcon" + std::to_string(size) + "},\n";
  }
  text += "};\n";

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror("embedicons");
    return 1;
  }
  return 0;
}
