// The FLC/FLI encoders: the colour cube that frames are mapped to, and the BYTE_RUN,
// DELTA_FLI and DELTA_FLC coders with their line encoders and scanning routines. They
// work on index frames in memory only, so the module and the tests share them.
#pragma once

#include <cstdint>

// ----- The 6 x 6 x 6 colour cube -----

enum : int32_t { kCubePaletteBytes = 768 };

// Entry 36 r + 6 g + b holds the levels 51 r, 51 g, 51 b; entries 216 to 255 are black.
void MakeCubePalette(uint8_t palette[kCubePaletteBytes]);
// Each RGB pixel (3 bytes) to 36 T[red] + 6 T[green] + T[blue], T[v] = trunc(v x 5 / 255 + 0.5).
void MapRgbToCube(const uint8_t* rgb, int32_t count, uint8_t* indices);

// ----- Frame encoders -----
// Each writes a chunk payload to `out` and returns its size in bytes, 0 when nothing
// changed, or kEncodeTooLarge as soon as the payload has grown past the frame size (the
// frame is then stored as a raw copy). `out` must hold EncodeBufferSize bytes.

enum : int32_t { kEncodeTooLarge = -4 };

// The encode buffer for frames of width x height: the frame size and 4,200 bytes, and
// room for the widest line beyond that, so that no encoder writes past it.
int32_t EncodeBufferSize(int32_t width, int32_t height);

int32_t EncodeByteRunFrame(uint8_t* out, const uint8_t* frame, int32_t width, int32_t height);
int32_t EncodeByteDeltaFrame(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t width,
                             int32_t height);
int32_t EncodeWordDeltaFrame(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t width,
                             int32_t height);

// ----- Line encoders (each returns the bytes written) -----

// One BYTE_RUN line of n bytes: its packet count, then run and literal packets.
int32_t EncodeByteRunLine(uint8_t* out, const uint8_t* row, int32_t n);
// One DELTA_FLI line: its packet count, then packets of skip, count and bytes.
int32_t EncodeByteDeltaLine(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t n);
// One DELTA_FLC line of width / 2 words whose first `leadingEqual` bytes are unchanged:
// its 16-bit packet count, then packets of skip, count and words.
int32_t EncodeWordDeltaLine(uint8_t* out, const uint8_t* current, const uint8_t* previous, int32_t leadingEqual,
                            int32_t width);

// ----- Scanning routines (the word forms count 16-bit words) -----

// 1 + the number of following units equal to the first, at most n in all.
int32_t MeasureByteRun(const uint8_t* p, int32_t n);
int32_t MeasureWordRun(const uint8_t* p, int32_t n);
// Leading positions, at most n, where a and b are equal / differ.
int32_t CountEqualBytes(const uint8_t* a, const uint8_t* b, int32_t n);
int32_t CountEqualWords(const uint8_t* a, const uint8_t* b, int32_t n);
int32_t CountDifferentBytes(const uint8_t* a, const uint8_t* b, int32_t n);
int32_t CountDifferentWords(const uint8_t* a, const uint8_t* b, int32_t n);
// How far a literal of n units may go before a run of k or more begins (n itself when
// n <= k or no such run starts while more than k units remain).
int32_t LiteralByteSpan(const uint8_t* p, int32_t n, int32_t k);
int32_t LiteralWordSpan(const uint8_t* p, int32_t n, int32_t k);
// Where, within n units, the first stretch of k unchanged units begins (a shorter
// unchanged tail counts too); n when there is none.
int32_t ByteSkipSpan(const uint8_t* a, const uint8_t* b, int32_t n, int32_t k);
int32_t WordSkipSpan(const uint8_t* a, const uint8_t* b, int32_t n, int32_t k);
// True when n is 0 or every byte is 0.
bool IsAllZero(const uint8_t* p, int32_t n);
