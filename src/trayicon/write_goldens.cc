// Writes the reference image of every icon state into a folder:
//   trayicon_write_goldens src/trayicon/testdata
#include <cstdio>
#include <fstream>
#include <string>

#include "trayicon/generate_frame.h"
#include "trayicon/testing/golden_cases.h"

// Generates and writes the golden cases one after the other and stops at the first failure, so
// files written before it stay in the folder. An image is generated before its file is truncated.
// The folder must exist, because std::ofstream creates files but no folders.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const auto& golden : vantrel::trayicon::kGoldenCases) {
    auto png = vantrel::trayicon::GenerateFrame(golden.state, golden.frame);
    if (!png.ok()) {
      std::fprintf(stderr, "%s: %s\n", golden.file, png.error().message().c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + golden.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
