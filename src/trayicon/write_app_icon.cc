// Writes the application icon of the pages:
//   trayicon_write_app_icon frontend/dist/appicon.png
#include <cstdio>
#include <fstream>
#include <string>

#include "trayicon/app_icon.h"
#include "trayicon/png_encode.h"

// Encodes the application icon's pixels as PNG before it opens the output file, so a failed
// encoding leaves an existing file untouched. Exit status 2 means wrong usage, 1 a failed encoding
// or write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  using namespace vantrel::trayicon;
  auto png = EncodePng(AppIconPixels(kAppIconSize));
  if (!png.ok()) {
    std::fprintf(stderr, "%s\n", png.error().message().c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
