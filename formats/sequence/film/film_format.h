// What the Filmstrip module's source files share: the trailer and the writer state, the
// label routines, and the phase handlers the dispatcher calls.
#pragma once

#include "film_text.h"
#include "film_timecode.h"
#include "sequence_support.h"

#include <cstdint>

// ----- File layout -----
// Frame k starts at k x (rows + leading) x columns x 4 bytes: its image rows, then its
// label rows, every pixel four bytes (red, green, blue, alpha). After the last frame
// come 16 pattern rows; the trailer takes the last 36 bytes of the file.

enum : int32_t {
  kFilmLeading = 16,        // label rows written after every frame
  kFilmPatternRows = 16,    // rows written after the last frame
  kFilmTrailerSize = 36,
  kFilmLabelTextRows = 13,  // rows 2 to 14 of the label: the text bitmap
  kFilmMaxDimension = 4000, // the largest image the property list offers the host
};

constexpr uint32_t kFilmSignature = FourCharCode('R', 'a', 'n', 'd');

// The trailer, in host order in memory; big-endian in the file.
struct FilmstripTrailer {
  uint32_t signature;     // 'Rand'
  int32_t numFrames;
  int32_t length;         // written at closing: the length in thirtieths of a second
  int16_t width;
  int16_t height;
  int16_t leading;        // rows between frames
  int16_t framesPerSec;
  uint8_t spare[16];
};
static_assert(sizeof(FilmstripTrailer) == kFilmTrailerSize, "the trailer is 36 bytes");

// Kept in savedOptions from SeqOpenSetup to SeqCloseSetup.
struct FilmstripWriterState {
  FilmstripTrailer trailer;
  int32_t rowsPerChunk;
  Handle chunkBuffer;       // the frame in hand, else NULL
  void* world;              // the off-screen world made at opening; nothing is drawn into it
};
KMX_ASSERT_OFFSET(FilmstripWriterState, rowsPerChunk, 36);
KMX_ASSERT_OFFSET(FilmstripWriterState, chunkBuffer, 40);
KMX_ASSERT_OFFSET(FilmstripWriterState, world, 44);
KMX_ASSERT_SIZE(FilmstripWriterState, 48);

// Converts between file and host order in place: bytes 0 to 11 as three 32-bit values,
// 12 to 19 as four 16-bit values, 20 to 23 as one 32-bit value.
void SwapTrailer(FilmstripTrailer* trailer);
// The last 36 bytes of the file, in host order; -30501 without the 'Rand' signature.
int16_t ReadFilmstripTrailer(void* file, FilmstripTrailer* trailer);
// Writes the trailer over the last 36 bytes of the file.
int16_t WriteFilmstripTrailer(void* file, const FilmstripTrailer& trailer);

// ----- Labels -----

// The 16 label rows of a frame of `columns` pixels into `rows`: grey rows 0, 1 and 15,
// between them the frame's time code at the left and "000000" at the right. Always 0.
int16_t DrawLeaderRows(const FilmstripTrailer& trailer, int32_t columns, uint8_t* rows);


// ----- Phase handlers (each takes the record, the slot and the result) -----

void FilmFormatAbout(FormatExchange* record, void* slot, int16_t* result);
void FilmReadSetup(FormatExchange* record, void* slot, int16_t* result);
void FilmReadStep(FormatExchange* record, void* slot, int16_t* result);
void FilmSeqOpenSetup(FormatExchange* record, void* slot, int16_t* result);
void FilmWriteSetup(FormatExchange* record, void* slot, int16_t* result);
void FilmWriteStep(FormatExchange* record, void* slot, int16_t* result);
void FilmWriteEnd(FormatExchange* record, void* slot, int16_t* result);
void FilmSeqCloseSetup(FormatExchange* record, void* slot, int16_t* result);
