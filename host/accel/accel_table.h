// The host's table of 51 internal routines, which the multiprocessing extension receives
// at start-up and in which it replaces the row iterator and the area routine with
// versions that split the rows over threads. The stand-in's iterate and
// iterateWithOrigin run through entry 42, and compositeWorld and transferWorld through
// entry 32, so that a replacement takes effect for every effect that uses them.
#pragma once

#include "accel_host.h"

// The stand-in's meaning of the area routine's arguments (entry 32): it lays the source
// over the destination's `area` with the operator that `mode` points to (a
// CompositeOperator), the source pixel of destination pixel (x, y) being
// (x + srcOffsetH, y + srcOffsetV). `ref` is only recorded (a split passes 0 there);
// quality, a8, a9 and a12 are passed on and not used.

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
