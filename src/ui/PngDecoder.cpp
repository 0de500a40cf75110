/*
 * Decodes a PNG held in memory row by row, has libpng convert each row to 8-bit RGBA, and passes
 * it to a ScaledBitmapWriter that shrinks it to the job's size. Errors found by libpng and by the
 * checks in decode share one route: png_error calls onError, which stores the message and jumps
 * back to the setjmp branch, where libpng's structures are freed. A spent budget leaves the loops
 * normally instead and is reported after the same cleanup.
 */
#include "ui/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace ui {
namespace {

// Reads from the job's data; fails on reading past it.
struct Source {
  std::string_view data;
  size_t offset = 0;
};

struct Failure {
  std::jmp_buf jump;
  char message[200] = "";
};

void readData(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // The offset stays within the data, so this subtraction cannot wrap, whereas adding length to
  // the offset could.
  if (length > source->data.size() - source->offset) png_error(png, "data cut short");
  std::memcpy(out, source->data.data() + source->offset, length);
  source->offset += length;
}

// libpng requires that its error handler does not return. The message is copied because its buffer
// may lie in a stack frame that the jump discards.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  // Copying one byte less than the array holds keeps the final zero: a message of 300 characters
  // is cut to 199.
  std::strncpy(failure->message, message ? message : "", sizeof failure->message - 1);
  std::longjmp(failure->jump, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

// Ancillary chunks (text, profiles) may not take more than this, whatever they claim.
constexpr png_alloc_size_t kMaxChunkBytes = 1024 * 1024;
constexpr png_uint_32 kMaxCachedChunks = 128;

}  // namespace

platform::Result<std::shared_ptr<Image>> PngDecoder::decode(const PictureDecodeJob& job) {
  Failure failure;
  Source source{job.data};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
  if (png == nullptr) return job.error(ImageDecoder::kUndecodable, "out of memory");
  png_infop info = png_create_info_struct(png);
  // Everything a jump back may meet is declared before setjmp and only assigned after it.
  std::unique_ptr<ScaledBitmapWriter> writer;
  std::vector<png_byte> row;
  bool stopped = false;
  // Returns 0 when first called and 1 after a jump from onError. Info may be null here, which
  // png_destroy_read_struct accepts.
  if (setjmp(failure.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return job.error(ImageDecoder::kUndecodable,
                     std::string("damaged PNG image data: ") + failure.message);
  }
  // Raised only now, after setjmp, so that the branch above frees png.
  if (info == nullptr) png_error(png, "out of memory");
  png_set_read_fn(png, &source, readData);
  png_set_user_limits(png, static_cast<png_uint_32>(job.limits.maxSide),
                      static_cast<png_uint_32>(job.limits.maxSide));
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // The output size and the finished image's size rest on the job's header, so libpng has to agree
  // with it.
  if (width != job.header.width || height != job.header.height) png_error(png, "size changed");
  int colorType = png_get_color_type(png, info);
  // Everything becomes 8-bit RGBA.
  png_set_expand(png);
  // Keeps the high byte of a 16-bit sample: 0x12FF becomes 0x12.
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Opaque alpha is added when neither the colour type nor a tRNS chunk supplies it; a tRNS chunk
  // has already been turned into alpha by the expansion.
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  // Applies the conversions to info, so the row size check has to come after it. Four bytes per
  // pixel is what addPixels steps by.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "bad rows");
  writer = ScaledBitmapWriter::create(
      static_cast<int>(width), static_cast<int>(height), job.outWidth, job.outHeight,
      interlaced ? ScaledBitmapWriter::Order::Any : ScaledBitmapWriter::Order::TopDown);
  if (!writer) png_error(png, "out of memory");
  // Wide enough for a full row; the rows of the earlier interlace passes are shorter.
  row.resize(static_cast<size_t>(width) * 4);
  // Without libpng's own interlace handling, each pass comes as the small picture of its pixels.
  int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
  for (int pass = 0; pass < passes && !stopped; ++pass) {
    png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
    png_uint_32 columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
    // An empty pass has no rows in the data, so reading one would consume the next pass. A picture
    // 4 pixels wide has no columns in pass 1, which starts at column 4.
    if (rows == 0 || columns == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      if (job.budget.spent()) {
        stopped = true;
        break;
      }
      png_read_row(png, row.data(), nullptr);
      // Maps a row of the pass to its place in the picture: row 2 of pass 3 lands on y = 8, with
      // pixels at columns 2, 6, 10 and so on (x0 = 2, step = 4).
      int y = static_cast<int>(interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r);
      int x0 = interlaced ? static_cast<int>(PNG_PASS_START_COL(pass)) : 0;
      int step = interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
      writer->addPixels(y, x0, step, row.data(), static_cast<int>(columns));
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  // The partly filled bitmap is released by the writer's destructor.
  if (stopped) return job.budgetError();
  return job.imageOf(writer->finish());
}

}  // namespace ui
