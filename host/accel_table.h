// The host's table of 51 internal routines, which the multiprocessing extension receives
// at start-up and in which it replaces the row iterator and the area routine with
// versions that split the rows over threads. The stand-in's iterate and
// iterateWithOrigin run through entry 42, and compositeWorld and transferWorld through
// entry 32, so that a replacement takes effect for every effect that uses them.
#pragma once

#include "effect_host.h"

enum AccelEntry : int32_t {
  kAccelEntryCount = 51,
  kAccelAreaRoutine = 32,   // byte 128 in the 32-bit table
  kAccelRowIterator = 42,   // byte 168
  kAccelAreaWorker = 48,    // byte 192
};

struct AccelTable {
  void* entries[kAccelEntryCount];
};
KMX_ASSERT_SIZE(AccelTable, 204);

// Handed to the extension at start-up.
struct AccelHostInfo {
  int16_t major;            // 1
  int16_t minor;            // 4 and more allow the replacement
  uint8_t reserved4[4];
  AccelTable* table;
};
KMX_ASSERT_OFFSET(AccelHostInfo, minor, 2);
KMX_ASSERT_OFFSET(AccelHostInfo, table, 8);

// The scratch memory of one processor: three blocks of these sizes, in this order.
enum ScratchBlockBytes : int32_t {
  kScratchFirstBytes = 4000,
  kScratchSecondBytes = 16000,
  kScratchThirdBytes = 16000,
};

struct ScratchSet {
  uint8_t* first;
  uint8_t* second;
  uint8_t* third;
};
KMX_ASSERT_SIZE(ScratchSet, 12);

// Entry 42: the arguments of iterate. NULL area = the whole destination.
typedef int32_t(KMX_CALL* RowIteratorFn)(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                         Rect* area, void* refcon, PixelFunction fn, World* dst);

// Entry 32, the area routine: lays the source over the destination's `area` with the
// operator that `mode` points to (a CompositeOperator), the source pixel of destination
// pixel (x, y) being (x + srcOffsetH, y + srcOffsetV). `ref` is only recorded (a split
// passes 0 there); quality, a8, a9 and a12 are passed on and not used.
typedef int32_t(KMX_CALL* AreaRoutineFn)(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV,
                                         World* dst, const int32_t* mode, int32_t quality, int32_t a8, int32_t a9,
                                         uint8_t opacity, Rect* area, int32_t a12);

// Entry 48, the area worker: the area routine's twelve arguments with the scratch set of
// the processor that runs it inserted after the seventh.
typedef int32_t(KMX_CALL* AreaWorkerFn)(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV,
                                        World* dst, const int32_t* mode, int32_t quality, ScratchSet* scratch,
                                        int32_t a8, int32_t a9, uint8_t opacity, Rect* area, int32_t a12);

namespace standin {

// The area worker's answer when it finds that another thread is using its scratch set.
constexpr int32_t kScratchSetShared = -30600;

// The live table and the record that carries it (major 1, minor 4).
AccelTable* HostAccelTable();
AccelHostInfo* HostAccelInfo();

// Puts `routine` into entry `index` and returns what was there.
void* ReplaceAccelEntry(int32_t index, void* routine);
// The host's own entries and record back, the split mode off.
void RestoreAccelTable();

// The stand-in's own split mode: entries 42 and 32 are replaced, as the multiprocessing
// extension would, by routines that cut the area into `threads` bands of rows, run each
// band but the last on a thread of its own and the last on the calling thread, wait for
// all and answer the last nonzero band result (band order). Each band of the area
// routine gets its own scratch set. Fewer rows than threads run unsplit. threads <= 1
// puts the entries that were there before back.
void SetSplitThreads(int32_t threads);

// The entries as they are now.
RowIteratorFn CurrentRowIterator();
AreaRoutineFn CurrentAreaRoutine();
AreaWorkerFn CurrentAreaWorker();

// The host's own routines, the table's entries before any replacement.
int32_t KMX_CALL HostRowIterator(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                 Rect* area, void* refcon, PixelFunction fn, World* dst);
int32_t KMX_CALL HostAreaRoutine(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                 const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                 Rect* area, int32_t a12);
int32_t KMX_CALL HostAreaWorker(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                const int32_t* mode, int32_t quality, ScratchSet* scratch, int32_t a8, int32_t a9,
                                uint8_t opacity, Rect* area, int32_t a12);

// The scratch set of processor 0..31, made on first use and kept for the process.
ScratchSet* HostScratchSet(int32_t processor);

}  // namespace standin
