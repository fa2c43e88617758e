/*
 * Expands a canvas into RGB rows in memory, lets libpng compress them into a string, and only then
 * passes the finished string to the atomic writer, so a failed encoding never reaches the target
 * path. The row pointers lead into one pixel buffer, which must stay alive and unmoved until
 * encoding ends.
 */
#include "tools/zubctl/png_file.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/atomic_file.h"

namespace {
void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The output is a string, so there is nothing to flush. A null callback would make libpng use its
// stdio flush, which takes the io pointer for a FILE.
void NoFlush(png_structp) {}

// Encodes into `out`; false on a libpng error. Kept free of C++ objects with destructors between
// setjmp and a possible longjmp.
bool Encode(const std::vector<png_bytep>& rows, int width, int height, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports later errors by jumping back here with a nonzero result, so both structs are
  // freed in this branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendToString, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

bool WritePngFile(const TMMCanvas& canvas, const std::filesystem::path& path, int zoom,
                  std::string* error) {
  // This also keeps the divisions by `zoom` below from dividing by zero.
  zoom = std::max(zoom, 1);
  const int width = canvas.Width() * zoom, height = canvas.Height() * zoom;
  if (width == 0 || height == 0) {
    if (error) *error = "empty picture";
    return false;
  }
  std::vector<png_byte> pixels(static_cast<size_t>(width) * height * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    png_bytep row = pixels.data() + static_cast<size_t>(y) * width * 3;
    rows[static_cast<size_t>(y)] = row;
    for (int x = 0; x < width; ++x) {
      // With zoom 3, x from 0 to 2 reads canvas column 0 and x from 3 to 5 reads column 1.
      const TPixel p = canvas.Pixel(x / zoom, y / zoom);
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
  }
  std::string encoded;
  if (!Encode(rows, width, height, &encoded)) {
    if (error) *error = "PNG encoding failed";
    return false;
  }
  return WriteFileAtomically(path, encoded, error);
}
