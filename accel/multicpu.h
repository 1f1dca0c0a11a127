// The multiprocessing extension: at start-up it starts one worker thread per processor
// beyond the first and replaces the host's row iterator and area routine with versions
// that cut the area into one band of rows per processor, run a band on each worker and
// the last on the calling thread, and answer one result. Shared by the entry
// (multicpu.cpp) and the split (multicpu_split.cpp).
#pragma once

#include "accel_host.h"
#include "kmx_win32.h"

// The exported entry, named "main" in the module file: on ELF through the assembler
// label, on Windows through the module's .def file.
#if defined(_WIN32)
extern "C" int32_t KMX_CALL AccelMain(int32_t command, int32_t* interfaceVersion, AccelHostRecord* host,
                                      AccelHostInfo* info);
#else
extern "C" KMX_EXPORT int32_t KMX_CALL AccelMain(int32_t command, int32_t* interfaceVersion, AccelHostRecord* host,
                                                 AccelHostInfo* info) __asm__("main");
#endif

// The arguments of one band of the row iterator.
struct IterateArgs {
  EffectInput* in;
  int32_t progressBase;
  int32_t progressTotal;
  World* src;
  Rect band;
  void* refcon;
  PixelFunction fn;
  World* dst;
};

// The arguments of one band of the area worker: the first is always 0, the scratch set
// is the processor's own (its three pointers copied in).
struct AreaArgs {
  EffectRef ref;
  World* src;
  int32_t srcOffsetH;
  int32_t srcOffsetV;
  World* dst;
  const int32_t* mode;
  int32_t quality;
  ScratchSet scratch;
  int32_t a8;
  int32_t a9;
  uint8_t opacity;
  Rect band;
  int32_t a12;
};

// One per processor: the band's result and arguments.
struct SliceJob {
  int32_t result;
  union {
    IterateArgs rows;
    AreaArgs area;
  };
};

typedef void (*SliceFn)(SliceJob* job);

// Everything the extension keeps between its calls.
struct AccelState {
  int16_t processors;              // fixed at start-up, at most kAccelMaxProcessors
  bool accelerated;                // workers running and the two entries replaced
  AccelTable* hostTable;           // the table the two entries were written into
  AccelTable saved;                // the table's entries as they were at start-up
  ScratchSet scratch[kAccelMaxProcessors];
  // Per worker (processors - 1 of them), in arrays sized for the processor count.
  HANDLE* startEvents;
  HANDLE* doneEvents;
  HANDLE* threads;
  bool threadsResumed;
  SliceJob* jobs;                  // one per processor
  SliceFn sliceFn;                 // what the workers run on their job; NULL ends them
  LONG volatile busy;              // 1 while a split (or a direct call) owns the jobs and sets
};

extern AccelState gAccel;

// The replacements of entries 42 and 32.
int32_t KMX_CALL ParallelIterate(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src, Rect* area,
                                 void* refcon, PixelFunction fn, World* dst);
int32_t KMX_CALL ParallelAreaCall(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV, World* dst,
                                  const int32_t* mode, int32_t quality, int32_t a8, int32_t a9, uint8_t opacity,
                                  Rect* area, int32_t a12);

// The worker thread `index`: runs the slice function on its job each time its start
// event is set, and ends (with 0) when it is set with no slice function.
DWORD WINAPI WorkerThreadMain(LPVOID index);
