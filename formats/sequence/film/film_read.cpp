// Reading: the trailer describes the frames; a frame is read straight from its place,
// which the geometry gives. Every size and offset the trailer leads to is checked
// against the file in 64-bit arithmetic before anything is read.
#include "film_format.h"

#include <cstdint>
#include <cstring>

namespace {

bool DimensionsTaken(const FilmstripTrailer& trailer) {
  return trailer.width >= 1 && trailer.width <= kFilmMaxDimension && trailer.height >= 1 &&
         trailer.height <= kFilmMaxDimension && trailer.leading >= 0;
}

// trunc(requestTime / requestScale x framesPerSec), in integers so that a time on a
// frame boundary picks that frame; past the end the last frame. A scale of 0 is an
// endless time: the last frame for a positive time, before the start for a negative one.
int64_t RequestedFrame(const SequenceInfo& info, const FilmstripTrailer& trailer) {
  int64_t frame;
  if (info.requestScale == 0) {
    frame = info.requestTime > 0 ? INT64_MAX : info.requestTime < 0 ? -1 : 0;
  } else {
    frame = int64_t{info.requestTime} * trailer.framesPerSec / int64_t{info.requestScale};
  }
  if (frame >= trailer.numFrames) frame = int64_t{trailer.numFrames} - 1;
  // Every frame before the start is one position before the file (a negative rate in
  // the trailer makes any time such a frame).
  return frame < 0 ? -1 : frame;
}

}  // namespace

void FilmReadSetup(FormatExchange* record, void*, int16_t* result) {
  FilmstripTrailer trailer;
  *result = ReadFilmstripTrailer(record->fileHandle, &trailer);
  if (*result != kFormatOk) return;
  if (!DimensionsTaken(trailer)) {
    *result = kFormatBadFile;
    return;
  }
  SequenceInfo* info = SequenceInfoOf(record);
  int32_t fps = trailer.framesPerSec;
  info->frameRate = static_cast<Fixed>(static_cast<uint32_t>(fps) << 16);
  // A rate of 0 (below one frame per second) has no duration.
  int64_t duration = fps != 0 ? int64_t{trailer.numFrames} * 65536 / fps : 0;
  if (duration > INT32_MAX) duration = INT32_MAX;
  if (duration < INT32_MIN) duration = INT32_MIN;
  info->durationValue = static_cast<int32_t>(duration);
  info->durationScale = 65536;
  info->word140 = 0;
  info->word144 = 65536;
  std::strcpy(info->formatName, "Filmstrip File");
  info->byte184 = 0;

  record->imageKind = kImageRgb;
  record->depth = 8;
  record->planes = 4;
  record->resolutionH = record->resolutionV = 72 << 16;
  for (int16_t i = 0; i < 4; ++i) record->planeOrder[i] = i;
  record->columns = trailer.width;
  record->rows = trailer.height;
}

void FilmReadStep(FormatExchange* record, void*, int16_t* result) {
  FilmstripTrailer trailer;
  *result = ReadFilmstripTrailer(record->fileHandle, &trailer);
  if (*result != kFormatOk) return;
  if (!DimensionsTaken(trailer)) {
    *result = kFormatBadFile;
    return;
  }
  int64_t frame = RequestedFrame(*SequenceInfoOf(record), trailer);
  int32_t columns = trailer.width, rows = trailer.height;
  int32_t frameBytes = columns * rows * 4;
  // The frame must lie within the file before the trailer; a frame the trailer names but
  // the file lacks is a damaged file, found before any buffer is made for it.
  uint32_t fileLength = 0;
  int16_t status = GetFileLength(record->fileHandle, &fileLength);
  int64_t offset = frame * (trailer.leading + rows) * columns * 4;
  if (status == kFormatOk && frame >= 0 && offset + frameBytes > int64_t{fileLength} - kFilmTrailerSize) {
    status = kFormatBadFile;
  }
  if (status != kFormatOk) {
    *result = status;
    return;
  }
  Handle buffer = record->allocateHandle(frameBytes);
  if (buffer == nullptr) {
    *result = kFormatNoMemory;
    return;
  }
  const HandleCallbacks* table = record->handleCallbacks;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(LockHostHandle(table, buffer, 0));
  // A frame before the start (a negative time, or a file without frames) fails
  // positioning.
  status = frame < 0 ? int16_t{kFormatSystemCallFailed}
                     : SeekAndRead(record->fileHandle, static_cast<int32_t>(offset), frameBytes, pixels);
  if (status == kFormatOk) {
    record->imageKind = kImageRgb;
    record->depth = 8;
    record->planes = 4;
    record->area = Rect{0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(columns)};
    record->firstPlane = 0;
    record->lastPlane = 3;
    record->pixelStride = 4;
    record->rowStride = 4 * columns;
    record->planeStride = 1;
    record->pixels = pixels;
    if (record->exchangePixels == nullptr) {
      status = kFormatNoExchange;
    } else {
      record->exchangePixels();  // the host's answer is not examined
    }
  }
  DisposeHostHandle(table, buffer);
  record->pixels = nullptr;
  *result = status;
}
