/*
 * Runs libjpeg over one job and feeds its rows to a ScaledBitmapWriter, which does the rest of the
 * shrinking. Errors in the library and an overspent budget seen by the progress hook both leave by
 * longjmp to the setjmp in decode, where the library's memory is freed and the result is chosen.
 * The budget check between rows breaks out of the loop instead and takes the normal cleanup path.
 */
#include "ui/JpegDecoder.h"

#include <stdio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace ui {
namespace {

// manager must stay the first member: libjpeg hands back only a pointer to it, which onError casts
// to the whole struct. Progress follows the same rule.
struct Failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  DecodeBudget* budget = nullptr;
  bool overBudget = false;
  char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<Failure*>(cinfo->err);
  // libjpeg raises this when it would exceed max_memory_to_use and has no temporary files to spill
  // to, so it is reported as a spent budget, not as damaged data.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) {
    failure->budget->stop(DecodeBudget::Reason::Memory);
    failure->overBudget = true;
  } else {
    (*cinfo->err->format_message)(cinfo, failure->message);
  }
  // libjpeg requires that error_exit does not return.
  std::longjmp(failure->jump, 1);
}

// Warnings (a picture cut short, a bogus progression) are not failures.
void onMessage(j_common_ptr, int) {}

struct Progress {
  jpeg_progress_mgr manager;
  Failure* failure = nullptr;
};

// Called while the scans are read and while rows are made: stops the decode when the budget is
// spent or the picture has too many scans.
void onProgress(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
  DecodeBudget& budget = *progress->failure->budget;
  int scan =
      cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number : 0;
  if (budget.beginScan(scan)) {
    progress->failure->overBudget = true;
    std::longjmp(progress->failure->jump, 1);
  }
}

uint8_t clampByte(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

int JpegDecoder::scaleEighths(int64_t width, int64_t outWidth) {
  // Finds the smallest scale whose rounded-up width still covers outWidth. For 1000 pixels shown
  // at 300, 2/8 gives 250 and 3/8 gives 375, so the answer is 3. A target wider than the picture
  // gets 8, its full size.
  for (int eighths = 1; eighths < 8; ++eighths) {
    if ((width * eighths + 7) / 8 >= outWidth) return eighths;
  }
  return 8;
}

platform::Result<std::shared_ptr<Image>> JpegDecoder::decode(const PictureDecodeJob& job) {
  jpeg_decompress_struct cinfo{};
  Failure failure;
  failure.budget = &job.budget;
  Progress progress;
  progress.failure = &failure;
  progress.manager.progress_monitor = onProgress;
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = onError;
  failure.manager.emit_message = onMessage;
  // Declared before setjmp, assigned after it: what a jump back may meet.
  std::unique_ptr<ScaledBitmapWriter> writer;
  std::vector<uint8_t> row;
  std::vector<uint8_t> rgba;
  bool stopped = false;
  // Reached a second time, with a nonzero value, when a callback jumps. The zeroed cinfo lets the
  // destroy call work even if creating the decompressor failed.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (failure.overBudget) return job.budgetError();
    return job.error(ImageDecoder::kUndecodable,
                     std::string("damaged JPEG image data: ") + failure.message);
  }
  jpeg_create_decompress(&cinfo);
  // These fields are set only now because jpeg_create_decompress clears the struct, apart from err
  // and client_data, and creates mem.
  cinfo.progress = &progress.manager;
  cinfo.mem->max_memory_to_use = static_cast<long>(job.limits.maxWorkingBytes);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(job.data.data()),
               static_cast<unsigned long>(job.data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) ERREXIT(&cinfo, JERR_NO_IMAGE);
  if (cinfo.image_width != job.header.width || cinfo.image_height != job.header.height) {
    ERREXIT(&cinfo, JERR_BAD_DCTSIZE);
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg does not convert CMYK to RGB, so such rows are converted in the loop below. Either way
  // a pixel has four bytes.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.scale_num = static_cast<unsigned>(scaleEighths(cinfo.image_width, job.outWidth));
  // The larger scale wins so that both sides are covered: 1000 x 500 for a 300 x 300 bitmap needs
  // 3/8 by width but 5/8 by height, and is decoded at 5/8. Without a positive outHeight the width
  // decides alone.
  if (job.outHeight > 0) {
    cinfo.scale_num = std::max<unsigned>(
        cinfo.scale_num, static_cast<unsigned>(scaleEighths(cinfo.image_height, job.outHeight)));
  }
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_ISLOW;
  // The output size is known only after this call. For a picture with several scans it also reads
  // them all, with onProgress watching.
  jpeg_start_decompress(&cinfo);
  int width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
  // Capped at the decoded size, so a small picture is not enlarged.
  writer = ScaledBitmapWriter::create(width, height, std::min(job.outWidth, width),
                                      std::min(job.outHeight, height),
                                      ScaledBitmapWriter::Order::TopDown);
  if (!writer) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
  row.resize(static_cast<size_t>(width) * static_cast<size_t>(cinfo.output_components));
  rgba.resize(static_cast<size_t>(width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    if (job.budget.spent()) {
      stopped = true;
      break;
    }
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    const uint8_t* pixels = row.data();
    if (cmyk) {
      // Photoshop's CMYK (with an Adobe marker) is stored inverted.
      bool inverted = cinfo.saw_Adobe_marker;
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row.data() + static_cast<size_t>(x) * 4;
        // Both branches yield the light left by each ink, 255 meaning none of it, and black then
        // dims the other three. Inverted samples 255, 128, 0 with k 255 give red 255, green 128,
        // blue 0; with k 128 red falls to 128.
        int c = inverted ? p[0] : 255 - p[0], m = inverted ? p[1] : 255 - p[1];
        int yl = inverted ? p[2] : 255 - p[2], k = inverted ? p[3] : 255 - p[3];
        uint8_t* out = rgba.data() + static_cast<size_t>(x) * 4;
        out[0] = clampByte(c * k / 255);
        out[1] = clampByte(m * k / 255);
        out[2] = clampByte(yl * k / 255);
        out[3] = 255;
      }
      pixels = rgba.data();
    }
    writer->addRow(y, pixels);
  }
  // Rows past the end of the data (a picture cut short) come from libjpeg filled in grey.
  jpeg_destroy_decompress(&cinfo);
  if (stopped) return job.budgetError();
  return job.imageOf(writer->finish());
}

}  // namespace ui
