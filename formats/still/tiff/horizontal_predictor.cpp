// TIFF's horizontal predictor (Predictor 2) stores each sample as its difference from
// the same sample of the pixel before it; decoding adds the differences back.
#include "tiff_codecs.h"

void UndoHorizontalPredictor(uint8_t* rows, int32_t rowCount, int32_t rowBytes, int32_t pixelStride) {
  if (pixelStride <= 0) return;
  for (int32_t row = 0; row < rowCount; ++row) {
    uint8_t* bytes = rows + int64_t(row) * rowBytes;
    for (int32_t i = pixelStride; i < rowBytes; ++i) bytes[i] = uint8_t(bytes[i] + bytes[i - pixelStride]);
  }
}
