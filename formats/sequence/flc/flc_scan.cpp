// The scanning routines of the encoders, written once over units of one byte or one
// 16-bit word.
#include "flc_codec.h"

#include <cstring>

namespace {

template <int kUnit>
bool Same(const uint8_t* a, int32_t i, const uint8_t* b, int32_t j) {
  return std::memcmp(a + kUnit * i, b + kUnit * j, kUnit) == 0;
}

// Counts how many leading units equal the first one. The result is at least 1 even when n is 0, so
// callers pass n of 1 or more.
template <int kUnit>
int32_t MeasureRun(const uint8_t* p, int32_t n) {
  int32_t run = 1;
  while (run < n && Same<kUnit>(p, run, p, 0)) ++run;
  return run;
}

template <int kUnit>
int32_t CountEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = 0;
  while (i < n && Same<kUnit>(a, i, b, i)) ++i;
  return i;
}

template <int kUnit>
int32_t CountDifferent(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = 0;
  while (i < n && !Same<kUnit>(a, i, b, i)) ++i;
  return i;
}

// The number of units to emit literally before a run of at least k equal units starts, or n when
// none starts while more than k units remain. For bytes "abcccd", n 6, k 3: runs of 1 at 0 and 1,
// then "ccc" at 2, so the result is 2.
template <int kUnit>
int32_t LiteralSpan(const uint8_t* p, int32_t n, int32_t k) {
  if (n <= k) return n;
  for (int32_t at = 0;;) {
    if (n - at <= k) return n;
    int32_t run = MeasureRun<kUnit>(p + kUnit * at, n - at);
    if (run >= k) return at;
    at += run;
  }
}

// The offset where an equal stretch of at least k units begins, or where an all-equal tail shorter
// than k begins; n when neither exists. Equal stretches shorter than k are passed over. With k 3,
// differences at 0, 1 and 3, and units 4 to 7 equal, the stretch at 2 is too short and the result
// is 4.
template <int kUnit>
int32_t SkipSpan(const uint8_t* a, const uint8_t* b, int32_t n, int32_t k) {
  int32_t at = 0;
  for (;;) {
    at += CountDifferent<kUnit>(a + kUnit * at, b + kUnit * at, n - at);
    int32_t left = n - at;
    if (left < k) return CountEqual<kUnit>(a + kUnit * at, b + kUnit * at, left) == left ? at : n;
    if (CountEqual<kUnit>(a + kUnit * at, b + kUnit * at, k) == k) return at;
    at += CountEqual<kUnit>(a + kUnit * at, b + kUnit * at, left);
  }
}

}  // namespace

int32_t MeasureByteRun(const uint8_t* p, int32_t n) { return MeasureRun<1>(p, n); }
int32_t MeasureWordRun(const uint8_t* p, int32_t n) { return MeasureRun<2>(p, n); }
int32_t CountEqualBytes(const uint8_t* a, const uint8_t* b, int32_t n) { return CountEqual<1>(a, b, n); }
int32_t CountEqualWords(const uint8_t* a, const uint8_t* b, int32_t n) { return CountEqual<2>(a, b, n); }
int32_t CountDifferentBytes(const uint8_t* a, const uint8_t* b, int32_t n) { return CountDifferent<1>(a, b, n); }
int32_t CountDifferentWords(const uint8_t* a, const uint8_t* b, int32_t n) { return CountDifferent<2>(a, b, n); }
int32_t LiteralByteSpan(const uint8_t* p, int32_t n, int32_t k) { return LiteralSpan<1>(p, n, k); }
int32_t LiteralWordSpan(const uint8_t* p, int32_t n, int32_t k) { return LiteralSpan<2>(p, n, k); }
int32_t ByteSkipSpan(const uint8_t* a, const uint8_t* b, int32_t n, int32_t k) { return SkipSpan<1>(a, b, n, k); }
int32_t WordSkipSpan(const uint8_t* a, const uint8_t* b, int32_t n, int32_t k) { return SkipSpan<2>(a, b, n, k); }

// Byte by byte, so n of 0 gives true.
bool IsAllZero(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}
