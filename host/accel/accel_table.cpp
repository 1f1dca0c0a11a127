// The table of internal routines, its replacement, and the stand-in's own split mode.
#include "accel_table.h"

#include "host_state.h"

#include <mutex>
#include <thread>
#include <vector>

namespace standin {
namespace {

// Every entry the stand-in does not provide: no module has a reason to call it.
int32_t KMX_CALL UnprovidedRoutine() {
  Host::Get().Misuse("an internal routine that the stand-in does not provide was called");
  return kHostBadParameter;
}

template <typename Fn>
void* AsEntry(Fn routine) {
  return reinterpret_cast<void*>(routine);
}

AccelTable MakeHostTable() {
  AccelTable table;
  for (void*& entry : table.entries) entry = AsEntry(UnprovidedRoutine);
  table.entries[kAccelRowIterator] = AsEntry(HostRowIterator);
  table.entries[kAccelAreaRoutine] = AsEntry(HostAreaRoutine);
  table.entries[kAccelAreaWorker] = AsEntry(HostAreaWorker);
  return table;
}

AccelTable gTable = MakeHostTable();
AccelHostInfo gInfo = {1, 4, {0, 0, 0, 0}, &gTable};

// The split mode's state: set from the test's thread between calls, read by the calls.
struct SplitMode {
  int32_t threads = 1;
  RowIteratorFn rows = nullptr;    // the entries that were there when it was switched on
  AreaRoutineFn area = nullptr;
  AreaWorkerFn worker = nullptr;
};
SplitMode gSplit;

// Cuts `area` into n bands of (rows / n) rows, the last band taking the rest; none when
// there are fewer rows than bands.
std::vector<Rect> CutBands(const Rect& area, int32_t n) {
  std::vector<Rect> bands;
  int32_t rows = (area.bottom - area.top) / n;
  if (rows <= 0) return bands;
  for (int32_t i = 0; i < n; ++i) {
    Rect band = area;
    band.top = static_cast<int16_t>(area.top + i * rows);
    band.bottom = i == n - 1 ? area.bottom : static_cast<int16_t>(band.top + rows);
    bands.push_back(band);
  }
  return bands;
}

// Runs job(i) for every band, all but the last on threads of their own, and answers the
// last nonzero result in band order.
template <typename Job>
int32_t RunBands(size_t count, Job job) {
  std::vector<int32_t> results(count, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i + 1 < count; ++i) threads.emplace_back([&, i] { results[i] = job(i); });
  results[count - 1] = job(count - 1);
  for (std::thread& thread : threads) thread.join();
  int32_t result = 0;
  for (int32_t r : results) {
    if (r != 0) result = r;
  }
  return result;
}

int32_t KMX_CALL SplitRowIterator(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                  Rect* area, void* refcon, PixelFunction fn, World* dst) {
  Rect whole = {0, 0, static_cast<int16_t>(dst ? dst->height : 0), static_cast<int16_t>(dst ? dst->width : 0)};
  std::vector<Rect> bands = CutBands(area ? *area : whole, gSplit.threads);
  if (bands.empty()) return gSplit.rows(in, progressBase, progressTotal, src, area, refcon, fn, dst);
  return RunBands(bands.size(), [&](size_t i) {
    return gSplit.rows(in, progressBase, progressTotal, src, &bands[i], refcon, fn, dst);
  });
}

int32_t KMX_CALL SplitAreaRoutine(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                  const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                  Rect* area, int32_t a12) {
  std::vector<Rect> bands = CutBands(*area, gSplit.threads);
  if (bands.empty()) return gSplit.area(ref, src, srcOffsetH, srcOffsetV, dst, mode, quality, a8, a9, opacity, area, a12);
  return RunBands(bands.size(), [&](size_t i) {
    return gSplit.worker(nullptr, src, srcOffsetH, srcOffsetV, dst, mode, quality,
                         HostScratchSet(static_cast<int32_t>(i)), a8, a9, opacity, &bands[i], a12);
  });
}

}  // namespace

AccelTable* HostAccelTable() { return &gTable; }

AccelHostInfo* HostAccelInfo() { return &gInfo; }

void* ReplaceAccelEntry(int32_t index, void* routine) {
  if (index < 0 || index >= kAccelEntryCount) return nullptr;
  void* previous = gTable.entries[index];
  gTable.entries[index] = routine;
  return previous;
}

void RestoreAccelTable() {
  gTable = MakeHostTable();
  gInfo = AccelHostInfo{1, 4, {0, 0, 0, 0}, &gTable};
  gSplit = SplitMode();
}

void SetSplitThreads(int32_t threads) {
  if (gSplit.threads > 1) {
    gTable.entries[kAccelRowIterator] = AsEntry(gSplit.rows);
    gTable.entries[kAccelAreaRoutine] = AsEntry(gSplit.area);
    gSplit = SplitMode();
  }
  if (threads <= 1) return;
  gSplit.threads = threads > 32 ? 32 : threads;
  gSplit.rows = CurrentRowIterator();
  gSplit.area = CurrentAreaRoutine();
  gSplit.worker = CurrentAreaWorker();
  gTable.entries[kAccelRowIterator] = AsEntry(SplitRowIterator);
  gTable.entries[kAccelAreaRoutine] = AsEntry(SplitAreaRoutine);
}

RowIteratorFn CurrentRowIterator() { return reinterpret_cast<RowIteratorFn>(gTable.entries[kAccelRowIterator]); }

AreaRoutineFn CurrentAreaRoutine() { return reinterpret_cast<AreaRoutineFn>(gTable.entries[kAccelAreaRoutine]); }

AreaWorkerFn CurrentAreaWorker() { return reinterpret_cast<AreaWorkerFn>(gTable.entries[kAccelAreaWorker]); }

ScratchSet* HostScratchSet(int32_t processor) {
  static std::mutex mutex;
  static ScratchSet sets[32];
  static std::vector<std::vector<uint8_t>> blocks;
  if (processor < 0 || processor >= 32) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  ScratchSet& set = sets[processor];
  if (set.first == nullptr) {
    blocks.emplace_back(kScratchFirstBytes);
    set.first = blocks.back().data();
    blocks.emplace_back(kScratchSecondBytes);
    set.second = blocks.back().data();
    blocks.emplace_back(kScratchThirdBytes);
    set.third = blocks.back().data();
  }
  return &set;
}

}  // namespace standin
