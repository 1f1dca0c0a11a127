// What the host hands the multiprocessing extension at start-up: its table of 51
// internal routines, the record that carries it, and the scratch memory layout of one
// processor. The host and the extension both read these declarations.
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
KMX_ASSERT_OFFSET(AccelTable, entries[kAccelAreaRoutine], 128);
KMX_ASSERT_OFFSET(AccelTable, entries[kAccelRowIterator], 168);
KMX_ASSERT_OFFSET(AccelTable, entries[kAccelAreaWorker], 192);

// Handed to the extension at start-up.
struct AccelHostInfo {
  int16_t major;            // 1
  int16_t minor;            // 4 and more allow the replacement
  uint8_t reserved4[4];
  AccelTable* table;
};
KMX_ASSERT_OFFSET(AccelHostInfo, minor, 2);
KMX_ASSERT_OFFSET(AccelHostInfo, table, 8);

enum AccelVersions : int32_t {
  kAccelInterfaceVersion = 1,    // what *interfaceVersion holds
  kAccelMajorVersion = 1,
  kAccelMinorForReplacement = 4,
};

// The host record's first word: shows `text` to the user (the first argument is 0).
typedef void(KMX_CALL* AccelMessageFn)(int32_t zero, const char* text);
struct AccelHostRecord {
  AccelMessageFn showMessage;
};

enum AccelCommand : int32_t {
  kAccelStartUp = 0,
  kAccelShutDown = 1,
};

// The extension's entry: (command, interface version, host record, table record) -> 0.
typedef int32_t(KMX_CALL* AccelEntryFn)(int32_t command, int32_t* interfaceVersion, AccelHostRecord* host,
                                        AccelHostInfo* info);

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

// The scratch table holds this many sets, one per processor.
constexpr int32_t kAccelMaxProcessors = 32;

// Entry 42, the row iterator: the arguments of iterate. NULL area = the whole destination.
typedef int32_t(KMX_CALL* RowIteratorFn)(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                         Rect* area, void* refcon, PixelFunction fn, World* dst);

// Entry 32, the area routine. `mode` points to an int32 mode, `area` is always given;
// the other arguments are passed on to the area worker.
typedef int32_t(KMX_CALL* AreaRoutineFn)(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV,
                                         World* dst, const int32_t* mode, int32_t quality, int32_t a8, int32_t a9,
                                         uint8_t opacity, Rect* area, int32_t a12);

// Entry 48, the area worker: the area routine's twelve arguments with the scratch set of
// the processor that runs it inserted after the seventh.
typedef int32_t(KMX_CALL* AreaWorkerFn)(EffectRef ref, World* src, int32_t srcOffsetH, int32_t srcOffsetV,
                                        World* dst, const int32_t* mode, int32_t quality, ScratchSet* scratch,
                                        int32_t a8, int32_t a9, uint8_t opacity, Rect* area, int32_t a12);

// Modes of the area routine that are never split: one direct call of the area worker.
enum AreaUnsplitModes : int32_t {
  kAreaModeUnsplit17 = 17,
  kAreaModeUnsplit18 = 18,
};
