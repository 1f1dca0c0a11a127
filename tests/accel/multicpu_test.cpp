// The multiprocessing extension loaded by the stand-in host: its start-up checks, the
// bands of the row iterator and the area routine, the result rule, the unsplit modes,
// concurrency (every pixel once, two host threads at once, a direct call during a
// split), start-up failures at every step, shut-down, and an effect rendering through it.
#include "accel_extension.h"
#include "effect_fixture.h"
#include "kernel_objects.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::KernelObjects;

const char kWrongVersionMessage[] =
    "showMessage The generic acceleration module does not work with this version of Kinemix";

// ----- Spies in the host's table, installed before start-up so that the extension saves
// them as the host's routines -----

struct RowCall {
  Rect area;
  std::thread::id thread;
  EffectInput* in;
  int32_t base, total;
  World* src;
  void* refcon;
  PixelFunction fn;
  World* dst;
};

struct AreaWorkerCall {
  EffectRef ref;
  Rect area;
  ScratchSet set;
  std::thread::id thread;
  int32_t mode, quality, a8, a9, a12;
  uint8_t opacity;
};

struct Spies {
  std::mutex mutex;
  std::vector<RowCall> rows;
  std::vector<AreaWorkerCall> areas;
  std::map<int16_t, int32_t> bandResults;  // band top -> what the area spy answers
  int32_t unsplitResult = 0;               // what it answers for modes 17 and 18
  // Area calls made on other threads than `ungated` wait while the gate is closed.
  std::atomic<bool> gateClosed{false};
  std::atomic<int> atGate{0};
  std::thread::id ungated;
  // Scratch sets (by first block) in use by an area call, and whether two calls ever
  // used one at once.
  std::map<uint8_t*, int> setsInUse;
  bool shared = false;
};
Spies* gSpies = nullptr;

int32_t KMX_CALL RowSpy(EffectInput* in, int32_t base, int32_t total, World* src, Rect* area, void* refcon,
                        PixelFunction fn, World* dst) {
  {
    std::lock_guard<std::mutex> lock(gSpies->mutex);
    gSpies->rows.push_back(RowCall{area ? *area : Rect{-1, -1, -1, -1}, std::this_thread::get_id(), in, base, total,
                                   src, refcon, fn, dst});
  }
  return standin::HostRowIterator(in, base, total, src, area, refcon, fn, dst);
}

int32_t KMX_CALL AreaSpy(EffectRef ref, World* src, int32_t offsetH, int32_t offsetV, World* dst, const int32_t* mode,
                         int32_t quality, ScratchSet* scratch, int32_t a8, int32_t a9, uint8_t opacity, Rect* area,
                         int32_t a12) {
  Spies& s = *gSpies;
  int32_t result = 0;
  bool answered = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.areas.push_back(AreaWorkerCall{ref, *area, *scratch, std::this_thread::get_id(), *mode, quality, a8, a9, a12, opacity});
    if (s.setsInUse[scratch->first]++ > 0) s.shared = true;
    if (*mode == kAreaModeUnsplit17 || *mode == kAreaModeUnsplit18) {
      result = s.unsplitResult;
      answered = true;
    } else if (s.bandResults.count(area->top)) {
      result = s.bandResults[area->top];
      answered = true;
    }
  }
  if (std::this_thread::get_id() != s.ungated && s.gateClosed) {
    s.atGate++;
    while (s.gateClosed) std::this_thread::yield();
  }
  if (!answered) {
    result = standin::HostAreaWorker(ref, src, offsetH, offsetV, dst, mode, quality, scratch, a8, a9, opacity, area,
                                     a12);
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.setsInUse[scratch->first]--;
  return result;
}

// What the platform has made and not given back.
struct PlatformCounts {
  int handles, threads, blocks;
  bool operator==(const PlatformCounts& o) const {
    return handles == o.handles && threads == o.threads && blocks == o.blocks;
  }
};
std::ostream& operator<<(std::ostream& out, const PlatformCounts& c) {
  return out << "{handles " << c.handles << ", threads " << c.threads << ", blocks " << c.blocks << "}";
}

class MulticpuTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    gSpies = &spies_;
    hostTable_ = *standin::HostAccelTable();
  }
  void TearDown() override {
    extension_.reset();  // shut down before the host forgets its state
    gSpies = nullptr;
    ServiceTest::TearDown();
  }

  KernelObjects& kernel() { return KernelObjects::Get(); }
  PlatformCounts Platform() { return {kernel().LiveHandles(), kernel().RunningThreads(), kernel().LiveBlocks()}; }

  void InstallSpies() {
    standin::ReplaceAccelEntry(kAccelRowIterator, reinterpret_cast<void*>(RowSpy));
    standin::ReplaceAccelEntry(kAccelAreaWorker, reinterpret_cast<void*>(AreaSpy));
  }

  standin::AccelExtension& Load() {
    if (extension_ == nullptr) {
      std::string error;
      extension_ = standin::AccelExtension::Load(standin::ModulePath("multicpu"), &error);
      EXPECT_NE(extension_, nullptr) << error;
      if (extension_ == nullptr) std::abort();
    }
    return *extension_;
  }

  // Starts the extension on `processors` processors and checks that it took over.
  void StartExtension(uint32_t processors) {
    kernel().SetProcessorCount(processors);
    ASSERT_EQ(Load().StartUp(), 0);
    ASSERT_TRUE(Accelerated());
  }

  bool Accelerated() {
    return reinterpret_cast<void*>(standin::CurrentRowIterator()) != hostTable_.entries[kAccelRowIterator];
  }

  // The entries that differ from the table as it was before start-up.
  std::vector<int32_t> ChangedEntries() {
    std::vector<int32_t> changed;
    for (int32_t i = 0; i < kAccelEntryCount; ++i) {
      if (standin::HostAccelTable()->entries[i] != hostTable_.entries[i]) changed.push_back(i);
    }
    return changed;
  }

  int32_t Split(World* dst, Rect* area, PixelFunction fn, void* refcon) {
    return standin::CurrentRowIterator()(nullptr, 0, 0, nullptr, area, refcon, fn, dst);
  }

  int32_t CallAreaRoutine(int32_t mode, Rect* area, World* src, World* dst, EffectRef ref = nullptr) {
    return standin::CurrentAreaRoutine()(ref, src, 0, 0, dst, &mode, 3, 8, 9, 77, area, 12);
  }

  Spies spies_;
  AccelTable hostTable_;
  std::unique_ptr<standin::AccelExtension> extension_;
};

// Counts visits per pixel and the threads that made them.
struct VisitCounter {
  int32_t width;
  std::vector<std::atomic<int>> visits;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  VisitCounter(int32_t w, int32_t h) : width(w), visits(static_cast<size_t>(w) * h) {}
  void Clear() {
    for (auto& v : visits) v = 0;
    threads.clear();
  }
  // Whether every pixel of `area` was visited once and no other.
  ::testing::AssertionResult OnceInside(const Rect& area) {
    for (size_t i = 0; i < visits.size(); ++i) {
      int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
      int expected = x >= area.left && x < area.right && y >= area.top && y < area.bottom ? 1 : 0;
      if (visits[i] != expected) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " visited " << visits[i] << " times";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

int32_t KMX_CALL CountVisit(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel*) {
  VisitCounter& c = *static_cast<VisitCounter*>(refcon);
  c.visits[static_cast<size_t>(y) * c.width + x]++;
  std::lock_guard<std::mutex> lock(c.mutex);
  c.threads.insert(std::this_thread::get_id());
  return 0;
}

// ----- Start-up and shut-down -----

TEST_F(MulticpuTest, TheStartUpChecksDecideWhetherTheTableChanges) {
  struct Case {
    const char* name;
    int16_t major, minor;
    int32_t interfaceVersion;
    uint32_t processors;
    uint32_t version;
    bool message;
    int32_t workers;  // -1: not accelerated
  };
  const uint32_t nt = KernelObjects::kNtVersion, older = 0xC0000A04u;
  const Case cases[] = {
      {"four processors", 1, 4, 1, 4, nt, false, 3},
      {"minor version 5, two processors", 1, 5, 1, 2, nt, false, 1},
      {"minor version 3", 1, 3, 1, 4, nt, false, -1},
      {"one processor", 1, 4, 1, 1, nt, false, -1},
      {"the older system family counts one processor", 1, 4, 1, 4, older, false, -1},
      {"64 processors use the 32 scratch sets", 1, 4, 1, 64, nt, false, 31},
      {"major version 2", 2, 4, 1, 4, nt, true, -1},
      {"major version 0", 0, 4, 1, 4, nt, true, -1},
      {"interface version 2", 1, 4, 2, 4, nt, true, -1},
      {"interface version 0", 1, 4, 0, 4, nt, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    AccelHostInfo* info = standin::HostAccelInfo();
    info->major = c.major;
    info->minor = c.minor;
    kernel().SetProcessorCount(c.processors);
    kernel().SetVersion(c.version);
    PlatformCounts before = Platform();
    ASSERT_EQ(Load().StartUp(c.interfaceVersion), 0);

    std::vector<std::string> log = host().log.Entries();
    EXPECT_EQ(std::count(log.begin(), log.end(), kWrongVersionMessage), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_EQ(log, std::vector<std::string>{kWrongVersionMessage}) << "nothing else is called";
    }
    EXPECT_EQ(host().log.Count("GetSystemInfo"), !c.message && c.version == nt ? 1 : 0);
    bool accelerated = c.workers > 0;
    EXPECT_EQ(ChangedEntries(), accelerated ? (std::vector<int32_t>{kAccelAreaRoutine, kAccelRowIterator})
                                            : std::vector<int32_t>{});
    int32_t workers = accelerated ? c.workers : 0, processors = workers + 1;
    EXPECT_EQ(host().log.Count("CreateThread"), workers);
    EXPECT_EQ(host().log.Count("ResumeThread"), workers);
    EXPECT_EQ(host().log.Count("CreateEventA"), 2 * workers);
    EXPECT_EQ(host().log.Count("GlobalAlloc"), accelerated ? 4 + 3 * processors : 0);
    EXPECT_EQ(kernel().RunningThreads(), before.threads + workers);

    // Shut-down ends and frees all of it and gives the host its own routines back; after
    // a start-up that started nothing it does nothing.
    host().log.Clear();
    ASSERT_EQ(Load().ShutDown(), 0);
    EXPECT_EQ(ChangedEntries(), std::vector<int32_t>{});
    EXPECT_EQ(Platform(), before);
    if (!accelerated) {
      EXPECT_EQ(host().log.Entries(), std::vector<std::string>{});
    }
    EXPECT_EQ(host().log.Count("GlobalFree"), accelerated ? 4 + 3 * processors : 0);
    EXPECT_EQ(host().log.Count("CloseHandle"), 3 * workers);
  }
}

TEST_F(MulticpuTest, OtherCommandsDoNothing) {
  kernel().SetProcessorCount(4);
  for (bool started : {false, true}) {
    SCOPED_TRACE(started ? "while accelerated" : "before start-up");
    if (started) {
      ASSERT_EQ(Load().StartUp(), 0);
    }
    std::vector<int32_t> changed = ChangedEntries();
    PlatformCounts before = Platform();
    host().log.Clear();
    for (int32_t command : {2, 3, -1, 100}) EXPECT_EQ(Load().Send(command), 0) << command;
    EXPECT_EQ(host().log.Entries(), std::vector<std::string>{});
    EXPECT_EQ(ChangedEntries(), changed);
    EXPECT_EQ(Platform(), before);
  }
  EXPECT_TRUE(Accelerated());
}

TEST_F(MulticpuTest, ShutDownRestoresTheTableBeforeItFreesAndLetsTheWorkersReturn) {
  StartExtension(4);
  PlatformCounts running = Platform();
  int ended = kernel().EndedThreads();
  // At the first call that closes or frees anything, the host's own routines must be
  // back in the table.
  std::vector<std::string> checked;
  kernel().SetCallObserver([&](const std::string& call) {
    if ((call == "CloseHandle" || call == "GlobalFree") && checked.empty()) {
      checked.push_back(call);
      EXPECT_EQ(ChangedEntries(), std::vector<int32_t>{}) << "at the first " << call;
    }
  });
  ASSERT_EQ(Load().ShutDown(), 0);
  kernel().SetCallObserver(nullptr);
  EXPECT_EQ(checked.size(), 1u);
  EXPECT_EQ(kernel().EndedThreads(), ended + 3) << "every worker returned";
  EXPECT_EQ(kernel().LastExitCode(), 0u);
  EXPECT_EQ(Platform().threads, running.threads - 3);
  EXPECT_EQ(Platform().handles, running.handles - 9);

  // Unloaded, the host iterates with its own routine on one thread.
  extension_.reset();
  auto dst = ImageBuilder(5, 12).Build();
  VisitCounter counter(5, 12);
  ASSERT_EQ(utils().iterate(in(), 0, 12, nullptr, nullptr, &counter, CountVisit, &dst->world), 0);
  EXPECT_TRUE(counter.OnceInside({0, 0, 12, 5}));
  EXPECT_EQ(counter.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(MulticpuTest, AFailedStartUpLeavesNothingBehindAtEveryStep) {
  // Three processors: 4 arrays and 3 × 3 scratch blocks, 2 × 2 events, 2 threads.
  const std::map<std::string, int> calls = {{"GlobalAlloc", 13}, {"CreateEventA", 4}, {"CreateThread", 2}};
  for (const auto& call : calls) {
    for (int n = 1; n <= call.second; ++n) {
      SCOPED_TRACE(call.first + " failing at call " + std::to_string(n));
      host().Reset();
      kernel().SetProcessorCount(3);
      PlatformCounts before = Platform();
      int ended = kernel().EndedThreads();
      host().faults.FailAt(call.first, n, -1);
      ASSERT_EQ(Load().StartUp(), 0);
      EXPECT_EQ(host().log.Count(call.first), n) << "start-up stops at the failure";
      EXPECT_EQ(ChangedEntries(), std::vector<int32_t>{});
      EXPECT_EQ(Platform(), before);
      int made = host().log.Count("CreateThread") - (call.first == "CreateThread" ? 1 : 0);
      int events = host().log.Count("CreateEventA") - (call.first == "CreateEventA" ? 1 : 0);
      int blocks = host().log.Count("GlobalAlloc") - (call.first == "GlobalAlloc" ? 1 : 0);
      EXPECT_EQ(kernel().EndedThreads(), ended + made) << "the threads made were stopped, suspended or not";
      EXPECT_EQ(host().log.Count("CloseHandle"), made + events) << "each closed once";
      EXPECT_EQ(host().log.Count("GlobalFree"), blocks) << "each freed once";
      EXPECT_EQ(host().Misuses(), std::vector<std::string>{});

      host().log.Clear();
      ASSERT_EQ(Load().ShutDown(), 0);
      EXPECT_EQ(host().log.Entries(), std::vector<std::string>{}) << "shut-down has nothing to do";
    }
  }
  // The host's own routines still work.
  auto dst = ImageBuilder(4, 9).Build();
  VisitCounter counter(4, 9);
  ASSERT_EQ(utils().iterate(in(), 0, 9, nullptr, nullptr, &counter, CountVisit, &dst->world), 0);
  EXPECT_TRUE(counter.OnceInside({0, 0, 9, 4}));
}

TEST_F(MulticpuTest, ThreadsEventsAndScratchBlocksAreMadeOnceAtStartUp) {
  StartExtension(4);
  int threads = host().log.Count("CreateThread"), events = host().log.Count("CreateEventA"),
      blocks = host().log.Count("GlobalAlloc");
  PlatformCounts running = Platform();
  auto src = ImageBuilder(16, 24).Seeded(3).Build();
  auto dst = ImageBuilder(16, 24).Seeded(4).Build();
  VisitCounter counter(16, 24);
  CompositeMode mode = {kCompositeScreen, 0, 150, 0};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(utils().iterate(in(), 0, 24, &src->world, nullptr, &counter, CountVisit, &dst->world), 0);
    ASSERT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &mode, 0, 0, 0, &dst->world), 0);
  }
  EXPECT_EQ(host().log.Count("CreateThread"), threads);
  EXPECT_EQ(host().log.Count("CreateEventA"), events);
  EXPECT_EQ(host().log.Count("GlobalAlloc"), blocks);
  EXPECT_EQ(Platform(), running);
  EXPECT_EQ(counter.threads.size(), 4u);
}

// ----- Bands -----

TEST_F(MulticpuTest, TheRowIteratorCutsOneBandPerProcessor) {
  struct Case {
    const char* name;
    uint32_t processors;
    int32_t height;
    bool nullArea;
    Rect area;
    std::vector<std::pair<int16_t, int16_t>> bands;  // top, bottom; the last on the calling thread
  };
  std::vector<std::pair<int16_t, int16_t>> pairs64;
  for (int16_t top = 0; top < 64; top += 2) pairs64.push_back({top, static_cast<int16_t>(top + 2)});
  const Case cases[] = {
      {"10 rows on 4 processors", 4, 12, false, {1, 2, 11, 5}, {{1, 3}, {3, 5}, {5, 7}, {7, 11}}},
      {"NULL area: the whole destination", 4, 10, true, {0, 0, 10, 5}, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
      {"9 rows on 3 processors", 3, 9, false, {0, 0, 9, 5}, {{0, 3}, {3, 6}, {6, 9}}},
      {"fewer rows than processors: the host's routine, unsplit", 4, 10, false, {4, 0, 7, 5}, {{4, 7}}},
      {"more than 32 processors: 32 bands", 64, 64, true, {0, 0, 64, 5}, pairs64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    extension_.reset();
    host().Reset();
    spies_.rows.clear();
    InstallSpies();
    StartExtension(c.processors);
    auto src = ImageBuilder(5, c.height).Build();
    auto dst = ImageBuilder(5, c.height).Build();
    VisitCounter counter(5, c.height);
    Rect area = c.area;
    ASSERT_EQ(utils().iterate(in(), 3, 40, &src->world, c.nullArea ? nullptr : &area, &counter, CountVisit,
                              &dst->world),
              0);
    EXPECT_TRUE(counter.OnceInside(c.area));
    ASSERT_EQ(spies_.rows.size(), c.bands.size());
    std::map<int16_t, RowCall> byTop;
    for (const RowCall& call : spies_.rows) byTop[call.area.top] = call;
    std::set<std::thread::id> threads;
    size_t i = 0;
    for (const auto& band : byTop) {
      const RowCall& call = band.second;
      EXPECT_EQ(call.area.top, c.bands[i].first);
      EXPECT_EQ(call.area.bottom, c.bands[i].second);
      EXPECT_EQ(call.area.left, c.area.left);
      EXPECT_EQ(call.area.right, c.area.right);
      EXPECT_EQ(call.in, in());
      EXPECT_EQ(call.base, 3);
      EXPECT_EQ(call.total, 40);
      EXPECT_EQ(call.src, &src->world);
      EXPECT_EQ(call.refcon, &counter);
      EXPECT_EQ(call.fn, CountVisit);
      EXPECT_EQ(call.dst, &dst->world);
      threads.insert(call.thread);
      ++i;
    }
    EXPECT_EQ(threads.size(), c.bands.size()) << "one thread per band";
    EXPECT_EQ(byTop.rbegin()->second.thread, std::this_thread::get_id()) << "the last band on the calling thread";
  }
}

TEST_F(MulticpuTest, TheAreaRoutineGivesEachBandItsProcessorsScratchSet) {
  InstallSpies();
  StartExtension(4);
  auto src = ImageBuilder(6, 12).Seeded(7).Build();
  auto dst = ImageBuilder(6, 12).Seeded(8).Build();
  auto serial = ImageBuilder(6, 12).Seeded(8).Build();
  int32_t over = kCompositeOver;
  Rect area = {1, 0, 11, 6};
  ASSERT_EQ(standin::HostAreaWorker(nullptr, &src->world, 0, 0, &serial->world, &over, 3, standin::HostScratchSet(9), 8,
                                    9, 77, &area, 12),
            0);
  int dummy = 0;
  std::map<int16_t, uint8_t*> setOfBand;
  for (int round = 0; round < 2; ++round) {
    spies_.areas.clear();
    ASSERT_EQ(CallAreaRoutine(kCompositeOver, &area, &src->world, &dst->world, &dummy), 0);
    ASSERT_EQ(spies_.areas.size(), 4u);
    std::set<uint8_t*> sets;
    for (const AreaWorkerCall& call : spies_.areas) {
      EXPECT_EQ(call.ref, nullptr) << "the first argument of a band is 0";
      EXPECT_EQ(call.mode, kCompositeOver);
      EXPECT_EQ(call.quality, 3);
      EXPECT_EQ(call.a8, 8);
      EXPECT_EQ(call.a9, 9);
      EXPECT_EQ(call.opacity, 77);
      EXPECT_EQ(call.a12, 12);
      EXPECT_EQ(call.area.bottom - call.area.top, call.area.top == 7 ? 4 : 2);
      ASSERT_NE(call.set.first, nullptr);
      EXPECT_NE(call.set.first, standin::HostScratchSet(0)->first) << "the extension's own sets";
      sets.insert(call.set.first);
      if (round == 0) setOfBand[call.area.top] = call.set.first;
      EXPECT_EQ(setOfBand[call.area.top], call.set.first) << "band i always has processor i's set";
    }
    EXPECT_EQ(sets.size(), 4u);
  }
  EXPECT_FALSE(spies_.shared);
  // Twice composited over: the same as twice by the host's worker.
  ASSERT_EQ(standin::HostAreaWorker(nullptr, &src->world, 0, 0, &serial->world, &over, 3, standin::HostScratchSet(9), 8,
                                    9, 77, &area, 12),
            0);
  EXPECT_TRUE(fixtures::SameImages(serial->world, dst->world, "multicpu-area-bands"));
}

TEST_F(MulticpuTest, ModesSeventeenAndEighteenAreOneDirectCallWithProcessorZerosSet) {
  InstallSpies();
  StartExtension(4);
  auto src = ImageBuilder(6, 10).Seeded(7).Build();
  auto dst = ImageBuilder(6, 10).Build();
  Rect area = {0, 0, 10, 6};
  ASSERT_EQ(CallAreaRoutine(kCompositeOver, &area, &src->world, &dst->world), 0);
  uint8_t* processorZero = nullptr;
  for (const AreaWorkerCall& call : spies_.areas) {
    if (call.area.top == 0) processorZero = call.set.first;
  }
  ASSERT_NE(processorZero, nullptr);
  int record = 0;
  spies_.unsplitResult = 23;
  for (int32_t mode : {kAreaModeUnsplit17, kAreaModeUnsplit18}) {
    SCOPED_TRACE(mode);
    spies_.areas.clear();
    EXPECT_EQ(CallAreaRoutine(mode, &area, &src->world, &dst->world, &record), 23) << "the worker's result";
    ASSERT_EQ(spies_.areas.size(), 1u);
    const AreaWorkerCall& call = spies_.areas[0];
    EXPECT_EQ(call.ref, &record) << "the first argument passed on";
    EXPECT_EQ(call.area.top, 0);
    EXPECT_EQ(call.area.bottom, 10);
    EXPECT_EQ(call.set.first, processorZero);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.a8, 8);
    EXPECT_EQ(call.a12, 12);
  }
}

int32_t KMX_CALL FailInRows(void* refcon, int32_t, int32_t y, ArgbPixel*, ArgbPixel*) {
  const std::map<int32_t, int32_t>& failures = *static_cast<const std::map<int32_t, int32_t>*>(refcon);
  auto it = failures.find(y);
  return it == failures.end() ? 0 : it->second;
}

TEST_F(MulticpuTest, TheResultIsTheLastFailingBandInBandOrder) {
  InstallSpies();
  StartExtension(4);  // 10 rows: bands 0-1, 2-3, 4-5, 6-9
  struct Case {
    std::map<int32_t, int32_t> failingRows;  // = failing band tops
    int32_t result;
  };
  const Case cases[] = {
      {{{0, 5}, {6, 7}}, 7},
      {{{0, 7}, {6, 5}}, 5},
      {{{2, -108}}, -108},
      {{{6, 9}}, 9},
      {{}, 0},
  };
  auto src = ImageBuilder(3, 10).Build();
  auto dst = ImageBuilder(3, 10).Build();
  Rect area = {0, 0, 10, 3};
  for (const Case& c : cases) {
    EXPECT_EQ(Split(&dst->world, nullptr, FailInRows, const_cast<std::map<int32_t, int32_t>*>(&c.failingRows)),
              c.result);
    spies_.bandResults.clear();
    for (const auto& failure : c.failingRows) spies_.bandResults[static_cast<int16_t>(failure.first)] = failure.second;
    EXPECT_EQ(CallAreaRoutine(kCompositeOver, &area, &src->world, &dst->world), c.result);
  }
}

// ----- Concurrency -----

TEST_F(MulticpuTest, ManySplitsVisitEveryPixelExactlyOnce) {
  StartExtension(4);
  const int16_t width = 11, height = 37;
  auto src = ImageBuilder(width, height).Seeded(1).Build();
  auto dst = ImageBuilder(width, height).Pad(1).Build();
  VisitCounter counter(width, height);
  uint32_t seed = 12345;
  auto next = [&seed](int32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) % static_cast<uint32_t>(limit));
  };
  for (int split = 0; split < 300; ++split) {
    int16_t top = static_cast<int16_t>(next(height)), left = static_cast<int16_t>(next(width));
    Rect area = {top, left, static_cast<int16_t>(top + next(height - top + 1)),
                 static_cast<int16_t>(left + 1 + next(width - left))};
    bool whole = split % 10 == 0;
    Rect expected = whole ? Rect{0, 0, height, width} : area;
    counter.Clear();
    int32_t result = split % 2 == 0
                         ? utils().iterate(nullptr, 0, 0, &src->world, whole ? nullptr : &area, &counter, CountVisit,
                                           &dst->world)
                         : utils().iterateWithOrigin(nullptr, 0, 0, &src->world, whole ? nullptr : &area, nullptr,
                                                     &counter, CountVisit, &dst->world);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(counter.OnceInside(expected)) << "split " << split;
  }
  EXPECT_TRUE(fixtures::PaddingIntact(*dst));
}

TEST_F(MulticpuTest, HostThreadsSplittingAtOnceEachGetTheirWorkDoneOnce) {
  // Several host threads enter the replaced routines at the same time: one of them
  // splits, the others find the extension busy and run the host's routine themselves.
  // A busy flag that two threads could both claim would let them overwrite each other's
  // jobs: pixels missed or visited twice, bands composited twice.
  StartExtension(4);
  const int kHostThreads = 3, kRounds = 60;
  const int16_t width = 9, height = 23;
  auto src = ImageBuilder(width, height).Seeded(11).Build();
  std::vector<std::unique_ptr<standin::Image>> targets, expected;
  CompositeMode mode = {kCompositeAdd, 0, 140, 0};
  for (int t = 0; t < kHostThreads; ++t) {
    targets.push_back(ImageBuilder(width, height).Seeded(20 + t).Build());
    expected.push_back(ImageBuilder(width, height).Seeded(20 + t).Build());
  }
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kHostThreads; ++t) {
    threads.emplace_back([&, t] {
      VisitCounter counter(width, height);
      Rect whole = {0, 0, height, width};
      ready++;
      while (ready < kHostThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        counter.Clear();
        if (standin::CurrentRowIterator()(nullptr, 0, 0, nullptr, &whole, &counter, CountVisit,
                                          &targets[t]->world) != 0 ||
            !counter.OnceInside(whole)) {
          failures++;
        }
        // Composites on one of the threads only: the host's own area routine, which a
        // thread that finds the extension busy runs, has one scratch set for all callers.
        if (t == 0 && standin::CurrentAreaRoutine()(nullptr, &src->world, 0, 0, &targets[t]->world, &mode.mode, 1,
                                                   0, 0, mode.opacity, &whole, 0) != 0) {
          failures++;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // The same composites made one after the other by the host's own routine.
  Rect whole = {0, 0, height, width};
  for (int t = 0; t < kHostThreads; ++t) {
    for (int round = 0; round < (t == 0 ? kRounds : 0); ++round) {
      ASSERT_EQ(standin::HostAreaRoutine(nullptr, &src->world, 0, 0, &expected[t]->world, &mode.mode, 1, 0, 0,
                                         mode.opacity, &whole, 0),
                0);
    }
    EXPECT_TRUE(fixtures::SameImages(expected[t]->world, targets[t]->world, "multicpu-host-threads"));
  }
  // No two threads ever on one scratch set (the host's area worker reports it).
  EXPECT_EQ(host().Misuses(), std::vector<std::string>{});
}

// A pixel function that holds its band (one not on the test's thread) until released.
struct HeldSplit {
  std::thread::id free;
  std::atomic<bool> hold{true};
  std::atomic<int> held{0};
};

int32_t KMX_CALL HoldBand(void* refcon, int32_t x, int32_t y, ArgbPixel*, ArgbPixel* dst) {
  HeldSplit& h = *static_cast<HeldSplit*>(refcon);
  if (x == 0 && std::this_thread::get_id() != h.free) {
    h.held++;
    while (h.hold) std::this_thread::yield();
  }
  dst->red = static_cast<uint8_t>(dst->red + 1);
  return 0;
}

TEST_F(MulticpuTest, ASplitThatFindsTheExtensionBusyStillDoesTheWork) {
  StartExtension(4);
  auto busyTarget = ImageBuilder(4, 8).Build();
  auto src = ImageBuilder(7, 9).Seeded(5).Build();
  auto serial = ImageBuilder(7, 9).Seeded(6).Build();
  auto composited = ImageBuilder(7, 9).Seeded(6).Build();
  CompositeMode mode = {kCompositeOver, 0, 200, 0};
  Rect whole = {0, 0, 9, 7};
  ASSERT_EQ(standin::HostAreaRoutine(nullptr, &src->world, 0, 0, &serial->world, &mode.mode, 1, 0, 0, mode.opacity,
                                     &whole, 0),
            0);

  HeldSplit held;
  std::thread first([&] {
    held.free = std::this_thread::get_id();  // the first split's own band runs; the workers' are held
    EXPECT_EQ(Split(&busyTarget->world, nullptr, HoldBand, &held), 0);
  });
  while (held.held < 3) std::this_thread::yield();

  // Meanwhile, on this thread: the whole work, by the host's routines on this thread.
  auto dst = ImageBuilder(7, 9).Build();
  VisitCounter counter(7, 9);
  EXPECT_EQ(utils().iterate(in(), 0, 9, nullptr, nullptr, &counter, CountVisit, &dst->world), 0);
  EXPECT_TRUE(counter.OnceInside(whole));
  EXPECT_EQ(counter.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(utils().compositeWorld(ref(), 1, 0, 0, nullptr, &src->world, &mode, 0, 0, 0, &composited->world), 0);
  EXPECT_TRUE(fixtures::SameImages(serial->world, composited->world, "multicpu-busy-composite"));

  held.hold = false;
  first.join();
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(busyTarget->At(x, y).red, 1) << x << "," << y;
  }
}

TEST_F(MulticpuTest, ADirectCallDuringASplitDoesNotShareAWorkersScratchSet) {
  InstallSpies();
  StartExtension(4);
  auto src = ImageBuilder(6, 16).Seeded(3).Build();
  auto dst = ImageBuilder(6, 16).Seeded(4).Build();
  auto other = ImageBuilder(6, 16).Build();
  Rect area = {0, 0, 16, 6};
  spies_.ungated = std::this_thread::get_id();
  spies_.gateClosed = true;
  std::thread splitting([&] { EXPECT_EQ(CallAreaRoutine(kCompositeOver, &area, &src->world, &dst->world), 0); });
  while (spies_.atGate < 4) std::this_thread::yield();  // every band holds its set

  spies_.unsplitResult = 4;
  EXPECT_EQ(CallAreaRoutine(kAreaModeUnsplit17, &area, &src->world, &other->world), 4);
  spies_.gateClosed = false;
  splitting.join();
  EXPECT_FALSE(spies_.shared) << "two calls used one scratch set at once";
  ASSERT_EQ(spies_.areas.size(), 5u);
  std::set<uint8_t*> sets;
  for (const AreaWorkerCall& call : spies_.areas) sets.insert(call.set.first);
  EXPECT_EQ(sets.size(), 5u);
  EXPECT_EQ(spies_.areas.back().set.first, standin::HostScratchSet(0)->first)
      << "the host's own routine, with the host's own set";
  EXPECT_EQ(host().Misuses(), std::vector<std::string>{});
}

// ----- Effects -----

TEST_F(MulticpuTest, AnEffectRendersTheSameThroughTheExtension) {
  auto current = ImageBuilder(31, 45).Pad(2).Seeded(1).Build();
  auto earlier = ImageBuilder(31, 45).Pad(1).Seeded(2).Build();
  standin::EffectSession& s = Start("service_probe");
  s.in.currentTime = 10;
  s.in.timeStep = 1;
  s.in.timeScale = 30;
  s.SetLayerSource(0, [&](int32_t time, uint32_t) {
    return time == 10 ? current.get() : time == 9 ? earlier.get() : nullptr;
  });
  s.Value(1).u.slider.value = 180;
  ASSERT_EQ(s.Render(), 0);
  auto serial = ImageBuilder(31, 45).Build();
  ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &serial->world, nullptr, nullptr), 0);
  for (uint32_t processors : {2u, 4u, 7u}) {
    SCOPED_TRACE(processors);
    extension_.reset();
    kernel().SetProcessorCount(processors);
    ASSERT_EQ(Load().StartUp(), 0);
    ASSERT_TRUE(Accelerated());
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(serial->world, s.output()->world, "multicpu-service-probe"));
    EXPECT_EQ(host().log.Count("progress"), 2 * 45) << "every row reported once";
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
