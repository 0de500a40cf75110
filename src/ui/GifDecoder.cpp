/*
 * Turns the first image of a GIF into a picture of the job's output size. giflib pulls its bytes
 * through readData, and the records are taken in stored order: extensions ahead of the image may
 * set the transparent index, then come the image descriptor and its lines of palette indices. Each
 * line on the screen becomes RGBA and goes to the ScaledBitmapWriter at its screen row. A spent
 * budget or damage before the lines ends in an error, while damage within them keeps the rows
 * already read.
 */
#include "ui/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ui {
namespace {

struct Source {
  std::string_view data;
  size_t offset = 0;
};

// Hands out what is left when giflib asks for more: with 10 bytes and offset 8, a request for 6
// copies 2 and returns 2. offset never passes data.size(), so the subtraction cannot wrap.
int readData(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  size_t n =
      std::min(static_cast<size_t>(std::max(length, 0)), source->data.size() - source->offset);
  std::memcpy(out, source->data.data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// Closes the handle on each way out of decode; gif is null when opening failed.
struct GifFile {
  GifFileType* gif = nullptr;
  ~GifFile() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
};

// The rows of an interlaced frame, in the order they are stored.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Four passes over the rows: for height 10 they give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
  // 9.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace

platform::Result<std::shared_ptr<Image>> GifDecoder::decode(const PictureDecodeJob& job) {
  Source source{job.data};
  int status = 0;
  GifFile file{DGifOpen(&source, readData, &status)};
  auto damaged = [&](const char* what) {
    // Until a handle exists the error code is in status; afterwards giflib keeps it in the handle.
    // GifErrorString gives null for a code it does not know.
    const char* reason = file.gif ? GifErrorString(file.gif->Error) : GifErrorString(status);
    return job.error(ImageDecoder::kUndecodable, std::string("damaged GIF image data: ") + what +
                                                     (reason ? std::string(": ") + reason : ""));
  };
  if (!file.gif) return damaged("no header");
  const int screenWidth = static_cast<int>(job.header.width);
  const int screenHeight = static_cast<int>(job.header.height);
  // Palette indices are 0 to 255, so -1 matches none of them and the frame has no transparent
  // colour.
  int transparent = -1;
  while (true) {
    if (job.budget.spent()) return job.budgetError();
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file.gif, &record) == GIF_ERROR) return damaged("no image");
    if (record == TERMINATE_RECORD_TYPE) return damaged("no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(file.gif, &code, &block) == GIF_ERROR) return damaged("extension");
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control;
        // block[0] holds the length of the data that follows it.
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      // The remaining sub-blocks must be read up to the null one, or the next record would be
      // looked for in the middle of this extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(file.gif, &block) == GIF_ERROR) return damaged("extension");
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(file.gif) == GIF_ERROR) return damaged("frame");
  const GifImageDesc& frame = file.gif->Image;
  // Checked before the row buffers are sized from the frame; the product is taken in 64 bits so
  // that it cannot overflow.
  if (frame.Width <= 0 || frame.Height <= 0 ||
      static_cast<int64_t>(frame.Width) * frame.Height > job.limits.maxPixels ||
      frame.Width > job.limits.maxSide || frame.Height > job.limits.maxSide) {
    return damaged("frame size");
  }
  // A frame's own palette goes before the one shared by the whole file.
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : file.gif->SColorMap;
  if (colours == nullptr) return damaged("no colours");
  auto writer = ScaledBitmapWriter::create(
      screenWidth, screenHeight, job.outWidth, job.outHeight,
      frame.Interlace ? ScaledBitmapWriter::Order::Any : ScaledBitmapWriter::Order::TopDown);
  if (!writer) return job.error(ImageDecoder::kUndecodable, "out of memory");

  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  std::vector<uint8_t> clearRow(static_cast<size_t>(screenWidth) * 4, 0);
  std::vector<uint8_t> rgba(static_cast<size_t>(frame.Width) * 4);
  // Screen rows above the frame first (top-down order), then the frame, then those below.
  for (int y = 0; y < std::min(frame.Top, screenHeight); ++y) writer->addRow(y, clearRow.data());
  for (int y : rowOrder(frame.Height, frame.Interlace)) {
    if (job.budget.spent()) return job.budgetError();
    if (DGifGetLine(file.gif, line.data(), frame.Width) == GIF_ERROR) {
      // A frame cut short shows what arrived.
      break;
    }
    int screenY = frame.Top + y;
    // Skipped only after its line was read: giflib gives lines in sequence, so leaving one unread
    // would shift all the later rows.
    if (screenY < 0 || screenY >= screenHeight) continue;
    for (int x = 0; x < frame.Width; ++x) {
      uint8_t* out = rgba.data() + static_cast<size_t>(x) * 4;
      int index = line[static_cast<size_t>(x)];
      // A palette may hold fewer colours than an index can name; such pixels turn clear instead of
      // reading past its end.
      if (index == transparent || index >= colours->ColorCount) {
        std::memset(out, 0, 4);
        continue;
      }
      const GifColorType& colour = colours->Colors[index];
      out[0] = colour.Red;
      out[1] = colour.Green;
      out[2] = colour.Blue;
      out[3] = 255;
    }
    if (frame.Left > 0) writer->addPixels(screenY, 0, 1, clearRow.data(), frame.Left);
    writer->addPixels(screenY, frame.Left, 1, rgba.data(), frame.Width);
    int right = frame.Left + frame.Width;
    if (right < screenWidth)
      writer->addPixels(screenY, right, 1, clearRow.data(), screenWidth - right);
  }
  for (int y = std::max(frame.Top + frame.Height, 0); y < screenHeight; ++y) {
    writer->addRow(y, clearRow.data());
  }
  return job.imageOf(writer->finish());
}

}  // namespace ui
