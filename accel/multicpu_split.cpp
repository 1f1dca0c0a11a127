// The split: the replaced row iterator and area routine cut the area into one band of
// rows per processor, hand every band but the last to a worker, run the last on the
// calling thread and answer the last nonzero band result in band order.
//
// Whatever cannot be split is still done, by the host's own routine on the calling
// thread: an area with fewer rows than processors, and a call that finds the extension
// busy (another host thread splitting at the same time, whose jobs and scratch sets
// must not be shared).
#include "multicpu.h"

namespace {

RowIteratorFn SavedRowIterator() {
  return reinterpret_cast<RowIteratorFn>(gAccel.saved.entries[kAccelRowIterator]);
}
AreaRoutineFn SavedAreaRoutine() {
  return reinterpret_cast<AreaRoutineFn>(gAccel.saved.entries[kAccelAreaRoutine]);
}
AreaWorkerFn SavedAreaWorker() { return reinterpret_cast<AreaWorkerFn>(gAccel.saved.entries[kAccelAreaWorker]); }

// The jobs, the workers and the scratch sets belong to one caller at a time.
bool ClaimBusy() { return InterlockedCompareExchange(&gAccel.busy, 1, 0) == 0; }
void ReleaseBusy() { InterlockedExchange(&gAccel.busy, 0); }

// Rows per band, truncated toward zero; 0 or less when the area has fewer rows than
// there are processors.
int32_t RowsPerBand(const Rect& area) { return (area.bottom - area.top) / gAccel.processors; }

// Band `i` of `area`: `rows` rows from top + i·rows, the last band down to the area's
// bottom.
Rect Band(const Rect& area, int32_t i, int32_t rows) {
  Rect band = area;
  band.top = static_cast<int16_t>(area.top + i * rows);
  int32_t bottom = band.top + rows;
  band.bottom = static_cast<int16_t>(bottom < area.bottom ? bottom : area.bottom);
  if (i == gAccel.processors - 1) band.bottom = area.bottom;
  return band;
}

// Runs `slice` on every job, the last on the calling thread, waits for the workers and
// gives the busy flag back.
int32_t RunSplit(SliceFn slice) {
  int32_t n = gAccel.processors;
  gAccel.sliceFn = slice;
  for (int32_t i = 0; i < n - 1; ++i) SetEvent(gAccel.startEvents[i]);
  slice(&gAccel.jobs[n - 1]);
  if (n > 1) {
    WaitForMultipleObjects(static_cast<DWORD>(n - 1), gAccel.doneEvents, TRUE, INFINITE);
    for (int32_t i = 0; i < n - 1; ++i) ResetEvent(gAccel.doneEvents[i]);
  }
  int32_t result = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (gAccel.jobs[i].result != 0) result = gAccel.jobs[i].result;
  }
  ReleaseBusy();
  return result;
}

void IterateSlice(SliceJob* job) {
  IterateArgs& a = job->rows;
  job->result = SavedRowIterator()(a.in, a.progressBase, a.progressTotal, a.src, &a.band, a.refcon, a.fn, a.dst);
}

void AreaCallSlice(SliceJob* job) {
  AreaArgs& a = job->area;
  job->result = SavedAreaWorker()(a.ref, a.src, a.srcOffsetH, a.srcOffsetV, a.dst, a.mode, a.quality, &a.scratch,
                                  a.a8, a.a9, a.opacity, &a.band, a.a12);
}

}  // namespace

int32_t KMX_CALL ParallelIterate(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src, Rect* area,
                                 void* refcon, PixelFunction fn, World* dst) {
  Rect whole = {0, 0, 0, 0};
  if (dst != nullptr) whole = Rect{0, 0, static_cast<int16_t>(dst->height), static_cast<int16_t>(dst->width)};
  const Rect& full = area != nullptr ? *area : whole;
  int32_t rows = RowsPerBand(full);
  if (rows <= 0 || !ClaimBusy()) {
    return SavedRowIterator()(in, progressBase, progressTotal, src, area, refcon, fn, dst);
  }
  for (int32_t i = 0; i < gAccel.processors; ++i) {
    SliceJob& job = gAccel.jobs[i];
    job.result = 0;
    job.rows = IterateArgs{in, progressBase, progressTotal, src, Band(full, i, rows), refcon, fn, dst};
  }
  return RunSplit(IterateSlice);
}

int32_t KMX_CALL ParallelAreaCall(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                  const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                  Rect* area, int32_t a12) {
  bool unsplit = *mode == kAreaModeUnsplit17 || *mode == kAreaModeUnsplit18;
  int32_t rows = unsplit ? 0 : RowsPerBand(*area);
  // Processor 0's set is band 0's during a split: a direct call takes it only while no
  // split runs.
  if ((!unsplit && rows <= 0) || !ClaimBusy()) {
    return SavedAreaRoutine()(ref, src, srcOffsetH, srcOffsetV, dst, mode, quality, a8, a9, opacity, area, a12);
  }
  if (unsplit) {
    int32_t result = SavedAreaWorker()(ref, src, srcOffsetH, srcOffsetV, dst, mode, quality, &gAccel.scratch[0], a8,
                                       a9, opacity, area, a12);
    ReleaseBusy();
    return result;
  }
  for (int32_t i = 0; i < gAccel.processors; ++i) {
    SliceJob& job = gAccel.jobs[i];
    job.result = 0;
    job.area = AreaArgs{nullptr, src, srcOffsetH, srcOffsetV, dst, mode, quality, gAccel.scratch[i],
                        a8, a9, opacity, Band(*area, i, rows), a12};
  }
  return RunSplit(AreaCallSlice);
}

DWORD WINAPI WorkerThreadMain(LPVOID index) {
  int32_t i = static_cast<int32_t>(reinterpret_cast<intptr_t>(index));
  for (;;) {
    if (WaitForSingleObject(gAccel.startEvents[i], INFINITE) != WAIT_OBJECT_0) return 1;
    ResetEvent(gAccel.startEvents[i]);
    SliceFn slice = gAccel.sliceFn;
    if (slice == nullptr) return 0;
    slice(&gAccel.jobs[i]);
    SetEvent(gAccel.doneEvents[i]);
  }
}
