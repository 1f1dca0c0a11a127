// The TIFF writer's directory: numbers in the chosen byte order, the two-pass entry
// writer and the header that lays out the file before the strips.
#pragma once

#include "tiff_format.h"

#include <cstdint>

// The state of one file being written.
struct TiffWriter {
  void* file;
  uint8_t littleEndian;
  int32_t start;          // file position of the header: directory offsets count from here
  int16_t pass;           // 1 appends the entries, 2 fills their values and data
  int16_t entries;        // entries written so far in this pass
  uint32_t dataEnd;       // pass 1: end of the data area, from start
  uint32_t dataCursor;    // pass 2: where the next entry's data goes, from start
};

// What the directory describes: the image and its strips.
struct TiffWriteLayout {
  int16_t columns;
  int16_t rows;
  int16_t channels;
  uint8_t lzw;
  Fixed resolutionH;
  Fixed resolutionV;
  int32_t rowsPerStrip;
  int32_t strips;
  uint32_t offsetsTable;  // from start: where the strip offsets go once the strips are written
  uint32_t countsTable;   // the same for the strip byte counts
};

// Rows per strip and strips: one strip of all rows, or about 8 KB per strip with LZW.
void TiffStripLayout(TiffWriteLayout* layout);
// True when the strip tables are filled after the strips (LZW, or several strips).
bool TiffStripTablesFollow(const TiffWriteLayout* layout);

void TiffWriterInit(TiffWriter* writer, void* file, uint8_t littleEndian);
int16_t TiffWriteByte(TiffWriter* writer, uint8_t value);
int16_t TiffWriteShort(TiffWriter* writer, uint16_t value);
int16_t TiffWriteLong(TiffWriter* writer, uint32_t value);
// Writes the header and the directory at the current position and leaves the file at
// the end of the data area, where the image data begins; fills the table positions.
int16_t TiffWriteHeader(TiffWriter* writer, TiffWriteLayout* layout);
