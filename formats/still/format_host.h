// The records, callback tables and codes that the host exchanges with a format module.
// FormatExchange is the host's wire format: every named field sits at its 32-bit
// offset, host-private gaps are byte arrays, and pointer slots are pointer-sized in the
// 64-bit build.
#pragma once

#include "kmx_abi.h"
#include "kmx_types.h"
#include "toolbox_types.h"

#include <cstdint>

enum FormatSelector : int16_t {
  kFormatAbout = 0,
  kReadPlan = 1,
  kReadSetup = 2,
  kReadStep = 3,
  kReadEnd = 4,
  kOptionsPlan = 5,
  kOptionsSetup = 6,
  kOptionsStep = 7,
  kOptionsEnd = 8,
  kSizePlan = 9,
  kSizeSetup = 10,
  kSizeStep = 11,
  kSizeEnd = 12,
  kWritePlan = 13,
  kWriteSetup = 14,
  kWriteStep = 15,
  kWriteEnd = 16,
  kLastStillSelector = 16,
};

// The 16-bit result codes of the format modules.
enum FormatResult : int16_t {
  kFormatOk = 0,
  kFormatSystemCallFailed = 1,     // an operating-system read, write or positioning call failed
  kFormatNothingLeft = -19,        // nothing is left to read
  kFormatIoError = -36,            // a write stored fewer bytes, or the position is unknown
  kFormatEndOfFile = -39,          // a read returned fewer bytes than asked
  kFormatNoFileLength = -43,
  kFormatNoMemory = -108,
  kFormatCancelled = -128,
  kFormatUnsupported = -30500,     // request or image kind not supported
  kFormatBadFile = -30501,         // not this format, or damaged or unsupported contents
  kFormatNoExchange = -30900,      // exchangePixels missing
};

enum ImageKind : int16_t {
  kImageBitmap = 0,   // 1 bit per pixel
  kImageGrey = 1,
  kImageIndexed = 2,  // 8-bit indices into the three colour tables
  kImageRgb = 3,
};

// Creator codes of the calling host.
constexpr uint32_t kCreatorKinemix = FourCharCode('K', 'N', 'T', 'C');
constexpr uint32_t kCreatorRastermill = FourCharCode('Q', 'V', 'X', 'M');

// The slot the host keeps for a format module from call to call (zero before the first
// call); it can hold a Handle, so it is pointer-sized in the 64-bit build.
typedef intptr_t ModuleSlot;

// Identifier of a host buffer.
typedef struct OpaqueBuffer* BufferId;

// The host's handle services. Usable when version is 1, count at least 4 and the
// entries at 4 to 16 non-NULL; locking through it also needs count 6 and the entries at
// 20 and 24.
struct HandleCallbacks {
  int16_t version;
  int16_t count;
  Handle(KMX_CALL* handleNew)(int32_t size);
  void(KMX_CALL* handleDispose)(Handle handle);
  void(KMX_CALL* thirdEntry)(void);   // must be present; not called
  void(KMX_CALL* fourthEntry)(void);  // must be present; not called
  Ptr(KMX_CALL* handleLock)(Handle handle, uint8_t moveHigh);
  void(KMX_CALL* handleUnlock)(Handle handle);
};
KMX_ASSERT_OFFSET(HandleCallbacks, count, 2);
KMX_ASSERT_OFFSET(HandleCallbacks, handleNew, 4);
KMX_ASSERT_OFFSET(HandleCallbacks, handleDispose, 8);
KMX_ASSERT_OFFSET(HandleCallbacks, thirdEntry, 12);
KMX_ASSERT_OFFSET(HandleCallbacks, fourthEntry, 16);
KMX_ASSERT_OFFSET(HandleCallbacks, handleLock, 20);
KMX_ASSERT_OFFSET(HandleCallbacks, handleUnlock, 24);
KMX_ASSERT_SIZE(HandleCallbacks, 28);

// The host's buffer services. Usable when version is exactly 2, count at least 5
// (compared unsigned) and all five entries non-NULL.
struct BufferCallbacks {
  int16_t version;
  int16_t count;
  int16_t(KMX_CALL* bufferAllocate)(int32_t size, BufferId* id);
  Ptr(KMX_CALL* bufferLock)(BufferId id, uint8_t moveHigh);
  void(KMX_CALL* thirdEntry)(void);   // must be present; not called
  void(KMX_CALL* bufferFree)(BufferId id);
  void(KMX_CALL* fifthEntry)(void);   // must be present; not called
};
KMX_ASSERT_OFFSET(BufferCallbacks, bufferAllocate, 4);
KMX_ASSERT_OFFSET(BufferCallbacks, bufferLock, 8);
KMX_ASSERT_OFFSET(BufferCallbacks, thirdEntry, 12);
KMX_ASSERT_OFFSET(BufferCallbacks, bufferFree, 16);
KMX_ASSERT_OFFSET(BufferCallbacks, fifthEntry, 20);
KMX_ASSERT_SIZE(BufferCallbacks, 24);

enum { kColourTableSize = 256 };

// The host-owned record of every format call; the module touches only named fields.
struct FormatExchange {
  uint8_t reserved0[4];
  uint8_t(KMX_CALL* abortCheck)(void);                  // 1: the user has cancelled
  void(KMX_CALL* reportProgress)(int32_t done, int32_t total);
  int32_t memoryBudget;
  int32_t sizeEstimateLow;
  int32_t sizeEstimateHigh;
  uint8_t reserved24[8];
  void* fileHandle;                                     // the file the host opened
  uint8_t reserved36[8];
  int16_t imageKind;                                    // ImageKind
  int16_t rows;
  int16_t columns;
  int16_t depth;                                        // bits per channel value
  int16_t planes;
  uint8_t reserved54[2];
  Fixed resolutionH;                                    // dots per inch
  Fixed resolutionV;
  uint8_t redTable[kColourTableSize];
  uint8_t greenTable[kColourTableSize];
  uint8_t blueTable[kColourTableSize];
  void* pixels;                                         // NULL ends a Step loop
  Rect area;
  int16_t firstPlane;
  int16_t lastPlane;                                    // inclusive
  int16_t pixelStride;
  uint8_t reserved850[2];
  int32_t rowStride;
  int32_t planeStride;
  int16_t planeOrder[4];                                // plane stored in byte i of a pixel
  uint8_t reserved868[28];
  uint32_t hostCreator;
  uint8_t reserved900[4];
  int16_t acceptedKinds;                                // bit k: imageKind k accepted
  uint8_t reserved906[2];
  Handle savedOptions;
  Handle(KMX_CALL* allocateHandle)(int32_t size);
  void(KMX_CALL* releaseHandle)(Handle handle);
  Handle auxData;
  int32_t auxDataSize;
  uint8_t reserved928[44];
  BufferCallbacks* bufferCallbacks;
  uint8_t reserved976[4];
  void(KMX_CALL* eventHook)(DialogEvent* event);
  uint8_t reserved984[4];
  HandleCallbacks* handleCallbacks;
  uint8_t reserved992[8];
  int16_t(KMX_CALL* exchangePixels)(void);
};
KMX_ASSERT_OFFSET(FormatExchange, abortCheck, 4);
KMX_ASSERT_OFFSET(FormatExchange, reportProgress, 8);
KMX_ASSERT_OFFSET(FormatExchange, memoryBudget, 12);
KMX_ASSERT_OFFSET(FormatExchange, sizeEstimateLow, 16);
KMX_ASSERT_OFFSET(FormatExchange, sizeEstimateHigh, 20);
KMX_ASSERT_OFFSET(FormatExchange, fileHandle, 32);
KMX_ASSERT_OFFSET(FormatExchange, imageKind, 44);
KMX_ASSERT_OFFSET(FormatExchange, rows, 46);
KMX_ASSERT_OFFSET(FormatExchange, columns, 48);
KMX_ASSERT_OFFSET(FormatExchange, depth, 50);
KMX_ASSERT_OFFSET(FormatExchange, planes, 52);
KMX_ASSERT_OFFSET(FormatExchange, resolutionH, 56);
KMX_ASSERT_OFFSET(FormatExchange, resolutionV, 60);
KMX_ASSERT_OFFSET(FormatExchange, redTable, 64);
KMX_ASSERT_OFFSET(FormatExchange, greenTable, 320);
KMX_ASSERT_OFFSET(FormatExchange, blueTable, 576);
KMX_ASSERT_OFFSET(FormatExchange, pixels, 832);
KMX_ASSERT_OFFSET(FormatExchange, area, 836);
KMX_ASSERT_OFFSET(FormatExchange, firstPlane, 844);
KMX_ASSERT_OFFSET(FormatExchange, lastPlane, 846);
KMX_ASSERT_OFFSET(FormatExchange, pixelStride, 848);
KMX_ASSERT_OFFSET(FormatExchange, rowStride, 852);
KMX_ASSERT_OFFSET(FormatExchange, planeStride, 856);
KMX_ASSERT_OFFSET(FormatExchange, planeOrder, 860);
KMX_ASSERT_OFFSET(FormatExchange, hostCreator, 896);
KMX_ASSERT_OFFSET(FormatExchange, acceptedKinds, 904);
KMX_ASSERT_OFFSET(FormatExchange, savedOptions, 908);
KMX_ASSERT_OFFSET(FormatExchange, allocateHandle, 912);
KMX_ASSERT_OFFSET(FormatExchange, releaseHandle, 916);
KMX_ASSERT_OFFSET(FormatExchange, auxData, 920);
KMX_ASSERT_OFFSET(FormatExchange, auxDataSize, 924);
KMX_ASSERT_OFFSET(FormatExchange, bufferCallbacks, 972);
KMX_ASSERT_OFFSET(FormatExchange, eventHook, 980);
KMX_ASSERT_OFFSET(FormatExchange, handleCallbacks, 988);
KMX_ASSERT_OFFSET(FormatExchange, exchangePixels, 1000);
KMX_ASSERT_SIZE(FormatExchange, 1004);

// The entry point: main(selector, record, slot, result), no return value.
typedef void(KMX_CALL* FormatEntry)(int16_t selector, FormatExchange* record, ModuleSlot* moduleSlot,
                                    int16_t* result);
