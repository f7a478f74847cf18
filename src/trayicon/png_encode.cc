#include "trayicon/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace vantrel::trayicon {
namespace {

// Where libpng's callbacks leave their results. Trivially destructible on purpose: libpng leaves
// a failed call with longjmp, which must not skip any destructor.
struct WriteState {
  std::vector<std::uint8_t>* out = nullptr;
  bool out_of_memory = false;
  char message[256] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::strncpy(state->message, message != nullptr ? message : "unknown error",
               sizeof state->message - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    state->out_of_memory = true;
  }
  if (state->out_of_memory) png_error(png, "out of memory");
}

void OnFlush(png_structp) {}

// The libpng calls that may fail. Nothing in this frame has a destructor, so the longjmp of a
// failure lands here safely; the caller owns and frees every resource.
bool WriteRows(png_structp png, png_infop info, const RgbaImage& image, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

Result<std::vector<std::uint8_t>> EncodePng(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return Error("png: image size " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " does not match its " +
                 std::to_string(image.pixels.size()) + " bytes");
  }
  std::vector<std::uint8_t> out;
  WriteState state;
  state.out = &out;

  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (writer.png == nullptr) return Error("png: cannot create the encoder");
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return Error("png: cannot create the encoder");
  png_set_write_fn(writer.png, &state, OnWrite, OnFlush);

  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // libpng only reads the rows it is given.
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * stride);
  }
  if (!WriteRows(writer.png, writer.info, image, rows.data())) {
    return Error(std::string("png: ") + state.message);
  }
  return out;
}

}  // namespace vantrel::trayicon
