// iterate and iterateWithOrigin, the table of internal routines they run through, the
// stand-in's split mode and the area routine and worker.
#include "accel_table.h"
#include "effect_fixture.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::Image;

// Tests drive utils().iterate and iterateWithOrigin over ImageBuilder images with pixel callbacks
// that report through their refcon what they were handed: coordinates, source and destination
// pointers and the source value. Results are checked against clipping, NULL area or source, the
// host log's progress entries, stop codes and planned faults. Split mode bands rows over several
// threads. Spies swapped into the accel table confirm that both iterations pass through entry
// kAccelRowIterator and that compositing passes through the area routine. State is shared through
// host(), the split thread count and the globals gRowSpy and gAreaSpy.
class IterationTest : public ServiceTest {};

// What a pixel function saw: every call, with its pointers.
struct Visit {
  int32_t x, y;
  ArgbPixel* src;
  ArgbPixel* dst;
  // A copy of *src taken at call time, or the marker {1,2,3,4} when src is NULL, so tests can
  // check values as well as pointers.
  ArgbPixel srcValue;
};

struct Recorder {
  // Guards visits, because in split mode Record is called from several threads at once.
  std::mutex mutex;
  std::vector<Visit> visits;
  // Record answers stopCode at (stopX, stopY); the default -1 matches no real pixel, so by default
  // the walk never stops.
  int32_t stopX = -1, stopY = -1, stopCode = 0;
};

int32_t KMX_CALL Record(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  Recorder& r = *static_cast<Recorder*>(refcon);
  std::lock_guard<std::mutex> lock(r.mutex);
  r.visits.push_back(Visit{x, y, src, dst, src ? *src : ArgbPixel{1, 2, 3, 4}});
  // Any other pixel answers 0, and a stopCode of 0 never stops the walk either.
  return x == r.stopX && y == r.stopY ? r.stopCode : 0;
}

std::vector<std::string> ProgressEntries(standin::Host& host) {
  std::vector<std::string> progress;
  for (const std::string& entry : host.log.Entries()) {
    // rfind from position 0 is a prefix test: only entries beginning with "progress " are kept.
    if (entry.rfind("progress ", 0) == 0) progress.push_back(entry);
  }
  return progress;
}

TEST_F(IterationTest, IteratePassesPointersIntoTheBuffersRowByRow) {
  auto src = ImageBuilder(6, 5).Pad(2).Coded().Build();
  auto dst = ImageBuilder(7, 4).Pad(1).Seeded(3).Build();
  Recorder r;
  // Rect is {top, left, bottom, right}, so this asks for rows 1..8 and columns 2..5; the
  // destination has 4 rows, leaving rows 1..3.
  Rect area = {1, 2, 9, 6};  // reaches below the destination: clipped to rows 1..3
  ASSERT_EQ(utils().iterate(in(), 10, 40, &src->world, &area, &r, Record, &dst->world), 0);
  // 3 clipped rows times 4 columns, visited row by row in ascending x.
  ASSERT_EQ(r.visits.size(), 3u * 4u);
  size_t k = 0;
  for (int32_t y = 1; y < 4; ++y) {
    for (int32_t x = 2; x < 6; ++x, ++k) {
      const Visit& v = r.visits[k];
      ASSERT_EQ(v.x, x);
      ASSERT_EQ(v.y, y);
      EXPECT_EQ(v.dst, &dst->At(x, y)) << "the destination pixel itself";
      EXPECT_EQ(v.src, &src->At(x, y)) << "the source pixel itself";
    }
  }
  // One entry per finished row, counting from base 10 against total 40: 10+1, 10+2, 10+3.
  EXPECT_EQ(ProgressEntries(host()), (std::vector<std::string>{"progress 11/40", "progress 12/40", "progress 13/40"}));

  // NULL area: the whole destination; where the source has no pixel, transparent black;
  // with no source World, src is NULL.
  r.visits.clear();
  // The destination is 7 wide and the source 6, so column 6 has no source pixel and must read as
  // transparent black.
  ASSERT_EQ(utils().iterate(in(), 0, 0, &src->world, nullptr, &r, Record, &dst->world), 0);
  ASSERT_EQ(r.visits.size(), 7u * 4u);
  for (const Visit& v : r.visits) {
    if (v.x < 6) {
      EXPECT_EQ(v.srcValue, fixtures::CodedPixel(v.x, v.y));
    } else {
      EXPECT_EQ(v.srcValue, (ArgbPixel{0, 0, 0, 0}));
    }
  }
  r.visits.clear();
  ASSERT_EQ(utils().iterate(in(), 0, 0, nullptr, nullptr, &r, Record, &dst->world), 0);
  // With no source World every visit's srcValue is the {1,2,3,4} marker.
  for (const Visit& v : r.visits) ASSERT_EQ(v.src, nullptr);
  // All visits only read, so the padding around the destination must be untouched.
  EXPECT_TRUE(fixtures::PaddingIntact(*dst));
}

TEST_F(IterationTest, TheFirstNonzeroAnswerStopsTheWalk) {
  auto dst = ImageBuilder(5, 4).Build();
  Recorder r;
  // Stops at (2,1): row 0 gives 5 visits, row 1 gives x = 0, 1, 2, so 8 in all.
  r.stopX = 2, r.stopY = 1, r.stopCode = 7;
  EXPECT_EQ(utils().iterate(in(), 0, 4, nullptr, nullptr, &r, Record, &dst->world), 7);
  EXPECT_EQ(r.visits.size(), 5u + 3u);
  // Row 1 ends early, so only row 0 reports progress.
  EXPECT_EQ(ProgressEntries(host()).size(), 1u) << "only the finished row";

  // The user's stop from progress, after the third row.
  r.visits.clear();
  r.stopCode = 0;
  // The third progress call from now answers the user's stop, so rows 0..2 run to completion: 3 ×
  // 5 = 15 visits.
  host().faults.FailAt("progress", host().faults.Calls("progress") + 3, kResultUserStop);
  EXPECT_EQ(utils().iterate(in(), 0, 4, nullptr, nullptr, &r, Record, &dst->world), kResultUserStop);
  EXPECT_EQ(r.visits.size(), 15u);

  // A planned fault of the service itself: nothing is visited.
  r.visits.clear();
  // The iterate call itself fails before any row is walked, and its code is returned unchanged.
  host().faults.FailAt("iterate", host().faults.Calls("iterate") + 1, -108);
  EXPECT_EQ(utils().iterate(in(), 0, 4, nullptr, nullptr, &r, Record, &dst->world), -108);
  EXPECT_TRUE(r.visits.empty());
}

TEST_F(IterationTest, IterateWithOriginFindsTheSourceAtXMinusOrigin) {
  // Origins that put the source inside the destination and that put it partly before it.
  for (Point16 origin : {Point16{2, 1}, Point16{-1, -2}}) {  // v, h
    SCOPED_TRACE(testing::Message() << "origin " << origin.h << "," << origin.v);
    auto src = ImageBuilder(4, 3).Pad(1).Coded().Build();
    auto dst = ImageBuilder(7, 6).Pad(3).Build();
    Recorder r;
    // The area covers the whole 7 × 6 destination, hence 42 visits.
    Rect area = {0, 0, 6, 7};
    const size_t progressBefore = ProgressEntries(host()).size();
    ASSERT_EQ(utils().iterateWithOrigin(in(), 0, 6, &src->world, &area, &origin, &r, Record, &dst->world), 0);
    ASSERT_EQ(r.visits.size(), 42u);
    int inside = 0;
    for (const Visit& v : r.visits) {
      // Source coordinates are destination coordinates minus the origin; outside the 4 × 3 source
      // the value must be transparent black.
      int32_t sx = v.x - origin.h, sy = v.y - origin.v;
      EXPECT_EQ(v.dst, &dst->At(v.x, v.y));
      if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) {
        EXPECT_EQ(v.src, &src->At(sx, sy)) << v.x << "," << v.y;
        ++inside;
      } else {
        EXPECT_EQ(v.srcValue, (ArgbPixel{0, 0, 0, 0})) << v.x << "," << v.y;
      }
    }
    EXPECT_GT(inside, 0);
    // Six rows give six progress entries per call, measured as a difference because the log keeps
    // earlier entries.
    EXPECT_EQ(ProgressEntries(host()).size() - progressBefore, 6u);
  }
  EXPECT_EQ(host().log.Count("iterateWithOrigin"), 2);
}

int32_t KMX_CALL CheckCodedDestination(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  int32_t cx, cy;
  // Answers 99 on any mismatch, so iterate's result becomes nonzero; a source pointer, an
  // undecodable pixel or wrong coordinates all count.
  if (src != nullptr || !fixtures::DecodePixel(*dst, &cx, &cy) || cx != x || cy != y) return 99;
  ++*static_cast<int*>(refcon);
  return 0;
}

TEST_F(IterationTest, ALayerPassedAsTheDestinationIsReadInPlace) {
  // Equalize's histogram pass: no source, the input layer as destination, its extent
  // as the area; it must find the layer's own pixels, unchanged.
  auto layer = ImageBuilder(6, 5).Pad(2).Extent({1, 1, 4, 5}).Coded().Build();
  // Built the same way without the extent, so comparing against it shows the walk changed no
  // pixel.
  auto before = ImageBuilder(6, 5).Pad(2).Coded().Build();
  int count = 0;
  EXPECT_EQ(utils().iterate(in(), 0, 3, nullptr, &layer->world.extent, &count, CheckCodedDestination, &layer->world),
            0);
  EXPECT_EQ(count, 3 * 4);
  EXPECT_TRUE(fixtures::SameImages(before->world, layer->world, "iterate-read-only"));
}

// Counts visits per pixel and the threads that made them.
struct VisitCounter {
  int32_t width = 0;
  // One atomic counter per pixel, indexed y * width + x, because bands on different threads
  // increment concurrently.
  std::vector<std::atomic<int>> visits;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  explicit VisitCounter(int32_t w, int32_t h) : width(w), visits(static_cast<size_t>(w) * h) {}
};

int32_t KMX_CALL CountVisit(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  VisitCounter& c = *static_cast<VisitCounter*>(refcon);
  c.visits[static_cast<size_t>(y) * c.width + x]++;
  // Writing to the destination lets PaddingIntact catch any band that strays outside the pixels.
  dst->red = static_cast<uint8_t>(dst->red + 1);
  // Only the thread set needs the lock; the counters are atomic.
  std::lock_guard<std::mutex> lock(c.mutex);
  c.threads.insert(std::this_thread::get_id());
  return 0;
}

TEST_F(IterationTest, SplitModeVisitsEveryPixelExactlyOnceOnSeveralThreads) {
  for (int32_t threads : {2, 3, 4, 7}) {
    SCOPED_TRACE(threads);
    standin::SetSplitThreads(threads);
    for (bool withOrigin : {false, true}) {
      auto src = ImageBuilder(13, 23).Seeded(5).Build();
      auto dst = ImageBuilder(13, 23).Pad(1).Build();
      VisitCounter counter(13, 23);
      // Rows 1..21 across all 13 columns: 21 rows, enough to give each of up to 7 threads a band.
      Rect area = {1, 0, 22, 13};
      // A zero origin makes iterateWithOrigin expected to visit exactly like iterate.
      Point16 origin = {0, 0};
      host().log.Clear();
      int32_t result = withOrigin ? utils().iterateWithOrigin(in(), 5, 100, &src->world, &area, &origin, &counter,
                                                              CountVisit, &dst->world)
                                  : utils().iterate(in(), 5, 100, &src->world, &area, &counter, CountVisit, &dst->world);
      ASSERT_EQ(result, 0);
      for (int32_t y = 0; y < 23; ++y) {
        for (int32_t x = 0; x < 13; ++x) {
          // Each pixel in rows 1..21 exactly once, and rows 0 and 22 never.
          ASSERT_EQ(counter.visits[static_cast<size_t>(y) * 13 + x], y >= 1 && y < 22 ? 1 : 0) << x << "," << y;
        }
      }
      // Every requested thread must have taken part, so each of the four counts must have produced
      // a band.
      EXPECT_EQ(static_cast<int32_t>(counter.threads.size()), threads);
      EXPECT_EQ(ProgressEntries(host()).size(), 21u) << "one progress call per row, from every band";
      EXPECT_TRUE(fixtures::PaddingIntact(*dst));
    }
  }
  // Fewer rows than threads: one band, on the calling thread.
  standin::SetSplitThreads(8);
  auto small = ImageBuilder(5, 3).Build();
  VisitCounter counter(5, 3);
  ASSERT_EQ(utils().iterate(in(), 0, 3, nullptr, nullptr, &counter, CountVisit, &small->world), 0);
  EXPECT_EQ(counter.threads.size(), 1u);
  EXPECT_EQ(*counter.threads.begin(), std::this_thread::get_id());
}

int32_t KMX_CALL FailInRows(void*, int32_t, int32_t y, ArgbPixel*, ArgbPixel*) {
  if (y == 0) return 5;  // first band
  if (y == 6) return 7;  // third band
  return 0;
}

TEST_F(IterationTest, SplitModeAnswersTheLastFailingBandInBandOrder) {
  // Bands 0 and 2 both fail; the result is the later band's 7, not the first-found 5.
  standin::SetSplitThreads(4);  // 10 rows: bands 0-1, 2-3, 4-5, 6-9
  auto dst = ImageBuilder(3, 10).Build();
  EXPECT_EQ(utils().iterate(in(), 0, 10, nullptr, nullptr, nullptr, FailInRows, &dst->world), 7);
  // One thread walks rows in order, so row 0's 5 ends the walk before row 6 is reached.
  standin::SetSplitThreads(1);
  EXPECT_EQ(utils().iterate(in(), 0, 10, nullptr, nullptr, nullptr, FailInRows, &dst->world), 5)
      << "unsplit, the first failure ends the walk";
}

// A replacement of entry 42 that records its calls and hands them to the host's own.
struct RowSpy {
  int calls = 0;
  PixelFunction lastFn = nullptr;
  World* lastSrc = nullptr;
};
// Global because SpyRowIterator has the table's fixed signature, and its refcon belongs to the
// caller.
RowSpy gRowSpy;

int32_t KMX_CALL SpyRowIterator(EffectInput* in, int32_t base, int32_t total, World* src, Rect* area, void* refcon,
                                PixelFunction fn, World* dst) {
  gRowSpy.calls++;
  gRowSpy.lastFn = fn;
  gRowSpy.lastSrc = src;
  // Forwards to the host's routine so the pixel function still visits every pixel.
  return standin::HostRowIterator(in, base, total, src, area, refcon, fn, dst);
}

TEST_F(IterationTest, BothIterationsRunThroughEntry42OfTheTable) {
  AccelHostInfo* info = standin::HostAccelInfo();
  EXPECT_EQ(info->major, 1);
  EXPECT_EQ(info->minor, 4);
  ASSERT_EQ(info->table, standin::HostAccelTable());
  // The entry must sit exactly 42 pointer slots from the start of the table.
  EXPECT_EQ(reinterpret_cast<char*>(&info->table->entries[kAccelRowIterator]) - reinterpret_cast<char*>(info->table),
            42 * static_cast<long>(sizeof(void*)));

  gRowSpy = RowSpy();
  // ReplaceAccelEntry returns the entry it replaced, here the host's own row iterator.
  void* previous = standin::ReplaceAccelEntry(kAccelRowIterator, reinterpret_cast<void*>(SpyRowIterator));
  EXPECT_EQ(previous, reinterpret_cast<void*>(standin::HostRowIterator));
  auto src = ImageBuilder(3, 3).Coded().Build();
  auto dst = ImageBuilder(3, 3).Build();
  Recorder r;
  ASSERT_EQ(utils().iterate(in(), 0, 3, &src->world, nullptr, &r, Record, &dst->world), 0);
  EXPECT_EQ(gRowSpy.calls, 1);
  EXPECT_EQ(gRowSpy.lastFn, Record);
  Point16 origin = {1, 1};
  ASSERT_EQ(utils().iterateWithOrigin(in(), 0, 3, &src->world, nullptr, &origin, &r, Record, &dst->world), 0);
  EXPECT_EQ(gRowSpy.calls, 2);
  // The origin variant hands entry 42 a wrapper function and a NULL source, with the origin and
  // source carried inside the wrapper.
  EXPECT_NE(gRowSpy.lastFn, Record) << "the origin travels in a trampoline";
  EXPECT_EQ(gRowSpy.lastSrc, nullptr);
  // 9 visits from each call, with both calls appending to the same Recorder.
  EXPECT_EQ(r.visits.size(), 18u);

  // After restoring, calls no longer reach the spy, so the count stays at 2.
  standin::RestoreAccelTable();
  EXPECT_EQ(standin::CurrentRowIterator(), standin::HostRowIterator);
  ASSERT_EQ(utils().iterate(in(), 0, 3, &src->world, nullptr, &r, Record, &dst->world), 0);
  EXPECT_EQ(gRowSpy.calls, 2);
}

// ----- The area routine and worker -----

struct AreaSpy {
  int routineCalls = 0;
  int32_t mode = 0;
  uint8_t opacity = 0;
  Rect area = {0, 0, 0, 0};
  int32_t offsetH = 0, offsetV = 0;
};
AreaSpy gAreaSpy;

// Records the mode value, opacity, area and offsets, then forwards so compositing still happens.
int32_t KMX_CALL SpyAreaRoutine(EffectRef ref, World* src, int32_t offsetH, int32_t offsetV, World* dst,
                                const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                Rect* area, int32_t a12) {
  gAreaSpy.routineCalls++;
  gAreaSpy.mode = *mode;
  gAreaSpy.opacity = opacity;
  gAreaSpy.area = *area;
  gAreaSpy.offsetH = offsetH;
  gAreaSpy.offsetV = offsetV;
  return standin::HostAreaRoutine(ref, src, offsetH, offsetV, dst, mode, quality, a8, a9, opacity, area, a12);
}

TEST_F(IterationTest, CompositingRunsThroughTheAreaRoutine) {
  gAreaSpy = AreaSpy();
  standin::ReplaceAccelEntry(kAccelAreaRoutine, reinterpret_cast<void*>(SpyAreaRoutine));
  auto src = ImageBuilder(6, 6).Seeded(1).Build();
  auto dst = ImageBuilder(8, 8).Build();
  // 3 rows by 4 columns from (top 1, left 2), placed at h 5, v 3: the area becomes rows 3..5 and
  // columns 5..8, with column 9 clipped off by the 8-wide destination.
  Rect srcRect = {1, 2, 4, 6};
  CompositeMode mode = {kCompositeAdd, 0, 200, 0};
  ASSERT_EQ(utils().compositeWorld(ref(), 1, 0, 0, &srcRect, &src->world, &mode, 0, 5, 3, &dst->world), 0);
  EXPECT_EQ(gAreaSpy.routineCalls, 1);
  EXPECT_EQ(gAreaSpy.mode, kCompositeAdd);
  EXPECT_EQ(gAreaSpy.opacity, 200);
  EXPECT_EQ(gAreaSpy.area.top, 3);
  EXPECT_EQ(gAreaSpy.area.left, 5);
  EXPECT_EQ(gAreaSpy.area.bottom, 6);
  EXPECT_EQ(gAreaSpy.area.right, 8) << "clipped to the destination";
  // Offsets are source position minus destination position: 2 − 5 horizontally, 1 − 3 vertically.
  EXPECT_EQ(gAreaSpy.offsetH, 2 - 5);
  EXPECT_EQ(gAreaSpy.offsetV, 1 - 3);

  Rect all = {0, 0, 6, 6};
  ASSERT_EQ(utils().transferWorld(ref(), &all, 255, &src->world, 0, 0, 0, 1, &dst->world), 0);
  EXPECT_EQ(gAreaSpy.routineCalls, 2);
  // transferWorld reaches the same routine with kCompositeUnder and its own opacity.
  EXPECT_EQ(gAreaSpy.mode, kCompositeUnder);
  EXPECT_EQ(gAreaSpy.opacity, 255);
}

TEST_F(IterationTest, SplitCompositingGivesTheSerialResultWithASetPerBand) {
  auto src = ImageBuilder(40, 37).Seeded(21).Build();
  // Both destinations are seeded alike, so the serial and split results must match byte for byte;
  // split also gets padding to catch stray writes.
  auto serial = ImageBuilder(40, 37).Seeded(22).Build();
  auto split = ImageBuilder(40, 37).Pad(2).Seeded(22).Build();
  CompositeMode mode = {kCompositeScreen, 0, 180, 0};
  ASSERT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &mode, 0, 0, 0, &serial->world), 0);
  standin::SetSplitThreads(4);
  ASSERT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &mode, 0, 0, 0, &split->world), 0);
  EXPECT_TRUE(fixtures::SameImages(serial->world, split->world, "split-composite"));
  EXPECT_TRUE(fixtures::PaddingIntact(*split));
}

TEST_F(IterationTest, TheAreaWorkerDetectsTwoThreadsOnOneScratchSet) {
  // Wide rows, so that the worker fills its scratch blocks piece by piece.
  auto src = ImageBuilder(5000, 120).Seeded(2).Build();
  auto dstA = ImageBuilder(5000, 120).Seeded(3).Build();
  auto dstB = ImageBuilder(5000, 120).Seeded(4).Build();
  int32_t over = kCompositeOver;
  Rect area = {0, 0, 120, 5000};
  // Both threads get this one scratch set, the conflict under test.
  ScratchSet* shared = standin::HostScratchSet(5);
  bool detected = false;
  // Overlap depends on timing, so up to 20 attempts are made before giving up.
  for (int attempt = 0; attempt < 20 && !detected; ++attempt) {
    std::atomic<int> ready{0};
    int32_t results[2] = {0, 0};
    World* targets[2] = {&dstA->world, &dstB->world};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        ready++;
        // Spin until both threads are ready, so their work overlaps as much as possible.
        while (ready < 2) {
        }
        results[t] = standin::HostAreaWorker(nullptr, &src->world, 0, 0, targets[t], &over, 1, shared, 0, 0,
                                             static_cast<uint8_t>(100 + t * 100), &area, 0);
      });
    }
    for (std::thread& thread : threads) thread.join();
    // At least one thread must have been answered kScratchSetShared.
    detected = results[0] == standin::kScratchSetShared || results[1] == standin::kScratchSetShared;
  }
  EXPECT_TRUE(detected) << "two threads on one scratch set are found out";
  ASSERT_FALSE(host().Misuses().empty());
  EXPECT_NE(host().Misuses()[0].find("scratch set"), std::string::npos);
  // Cleared so the misuse does not carry into later checks.
  host().ForgetMisuses();

  // One set each: no conflict.
  std::thread other([&] {
    // Distinct sets 6 and 7 run concurrently with no conflict, so both answer 0.
    EXPECT_EQ(standin::HostAreaWorker(nullptr, &src->world, 0, 0, &dstA->world, &over, 1, standin::HostScratchSet(6),
                                      0, 0, 100, &area, 0),
              0);
  });
  EXPECT_EQ(standin::HostAreaWorker(nullptr, &src->world, 0, 0, &dstB->world, &over, 1, standin::HostScratchSet(7), 0,
                                    0, 200, &area, 0),
            0);
  other.join();
}

}  // namespace
