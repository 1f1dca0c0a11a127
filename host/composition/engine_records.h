// The host's records of projects, compositions, layers, images and editing commands,
// at the offsets the modules read them (checked in the 32-bit builds).
#pragma once

#include "kmx_types.h"

#include <cstddef>
#include <cstdint>

typedef struct OpaqueHostList* HostList;  // a list made by LIST_New

typedef Handle ItemHandle;    // a project item: composition, footage or folder (block: CompItemRecord)
typedef Handle LayerHandle;   // a layer of a composition (block: CompLayerRecord)
typedef Handle WorldHandle;   // an image of the host library (block: WorldRecord)
typedef struct OpaqueHostFile* File;      // a file object made by FILE_New
typedef struct OpaqueHostList* HostList;  // a list made by LIST_New
typedef struct OpaqueSeqSpec* SeqSpec;    // a sequence spec made by PIN_NewSeqSpecFromFileOptions

// A time of the composition engine, opaque to the modules: they pass it back as read.
struct HostTime {
  uint8_t bytes[8];
};

// A point in 16.16 fixed point.
struct FixedPoint {
  Fixed x;
  Fixed y;
};


#pragma pack(push, 1)
// The block of a composition item.
struct CompItemRecord {
  uint8_t reserved0[6];
  int16_t type;              // kItemComposition for a composition
  uint8_t reserved8[70];
  WorldHandle image;         // the last rendered frame
  uint8_t reserved82[44];
  Handle layers;             // int16 layer count at byte 8 of its block
  uint8_t reserved130[4];
  int32_t downsample;        // passed to BEE_AdjustForDSF
  uint8_t reserved138[8];
  uint8_t renderSpan[8];     // passed in the render request
  uint8_t reserved154[8];
  HostTime time;             // the current time
};
enum : int16_t { kItemComposition = 4 };

// How a layer is composited: the transfer-mode number (2 to 16), flags, and a word
// written 0.
struct TransferModeRecord {
  int32_t mode;
  int32_t flags;             // kPreserveTransparency: the layer shows only where the layers below are opaque
  int32_t reserved;
};
enum : int32_t { kPreserveTransparency = 1 };

// The block of a layer.
struct CompLayerRecord {
  uint8_t reserved0[72];
  Handle source;             // flag byte at byte 12 of its block: kSourceHasVideo
  uint8_t reserved76[2];
  TransferModeRecord transfer;
  uint8_t reserved90[32];
  int32_t switches;          // bit 0: video on
};
enum : uint8_t { kSourceHasVideo = 0x20 };
enum : int32_t { kSwitchVideo = 1 };

// What BEE_GetLayerInfo fills in.
struct LayerInfo {
  uint8_t reserved0[16];
  char name[32];             // the layer's own name, empty when it has none
  char sourceName[32];       // the name of its source
};

// The block of a WorldHandle: pixels of 4 bytes, alpha first.
struct WorldRecord {
  uint8_t reserved0[8];
  int16_t width;
  int16_t height;
  uint8_t reserved12[46];
  uint8_t* pixels;           // NULL: ask BMp_GetPixBaseAddr
  int16_t rowBytes;
};

// What BEE_RenderCompFrameLock renders: 23 bytes.
struct RenderRequest {
  HostTime time;
  uint8_t renderSpan[8];     // from the composition's block
  int32_t reserved16;        // 0
  int16_t reserved20;        // 1
  uint8_t reserved22;        // 1
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(CompItemRecord, type, 6);
KMX_ASSERT_OFFSET(CompItemRecord, image, 78);
KMX_ASSERT_OFFSET(CompItemRecord, layers, 126);
KMX_ASSERT_OFFSET(CompItemRecord, downsample, 134);
KMX_ASSERT_OFFSET(CompItemRecord, renderSpan, 146);
KMX_ASSERT_OFFSET(CompItemRecord, time, 162);
KMX_ASSERT_OFFSET(CompLayerRecord, source, 72);
KMX_ASSERT_OFFSET(CompLayerRecord, transfer, 78);
KMX_ASSERT_OFFSET(CompLayerRecord, switches, 122);
KMX_ASSERT_OFFSET(LayerInfo, name, 16);
KMX_ASSERT_OFFSET(LayerInfo, sourceName, 48);
KMX_ASSERT_OFFSET(WorldRecord, width, 8);
KMX_ASSERT_OFFSET(WorldRecord, height, 10);
KMX_ASSERT_OFFSET(WorldRecord, pixels, 58);
KMX_ASSERT_OFFSET(WorldRecord, rowBytes, 62);
KMX_ASSERT_SIZE(RenderRequest, 23);


// A blend mode of the layered image file as a four-character code, first character in
// the most significant byte; case-sensitive, trailing blanks included.
typedef int32_t BlendKey;

// The host's editing commands, issued with BEE_DoCommand inside an undo group.
enum HostCommand : int32_t {
  CommandNewComp = 11,
  CommandAddLayer = 13,
  CommandNewFootage = 14,
  CommandSetStreamValue = 21,
  CommandSetTransferMode = 33,
  CommandSetLayerSwitch = 35,
  CommandRenameLayer = 51,
  CommandNewFolder = 57,
};
enum : int16_t { kStreamOpacity = 6 };
enum : int16_t { kLayerSwitchVideo = 1 };

#pragma pack(push, 1)
// The composition settings of CommandNewComp, laid out as the host's default-composition
// preference record ('Pref' 131, stored big-endian).
struct CompSettings {
  char name[32];
  int32_t preference32[2];   // taken from the preferences
  int32_t reserved40[2];     // 0 and 1
  int16_t width;
  int16_t height;
  int32_t preference52;      // taken from the preferences
  int32_t aspectNumerator;   // pixel aspect
  int32_t aspectDenominator;
  int16_t preference64[2];   // taken from the preferences
};

// The records of the commands. A command that makes something hands it back in the
// record's first word.
struct NewCompCommand {           // CommandNewComp
  union {
    CompSettings* settings;       // in
    ItemHandle composition;       // out: the new composition
  };
  ItemHandle folder;              // NULL: none
};
struct AddLayerData {
  ItemHandle composition;
  ItemHandle item;                // the item the layer shows
  Fixed x;                        // the layer's centre in the composition
  Fixed y;
};
struct AddLayerCommand {          // CommandAddLayer: the new layer goes on top (index 0)
  union {
    AddLayerData* data;           // in
    LayerHandle layer;            // out: the new layer
  };
  int32_t reserved;               // 0
};
struct NewFootageCommand {        // CommandNewFootage
  union {
    SeqSpec spec;                 // in
    ItemHandle item;              // out: the new footage item
  };
  ItemHandle folder;
};
struct StreamValueData {
  LayerHandle layer;
  int16_t stream;                 // kStreamOpacity
  int32_t reserved6;              // 0
  int32_t reserved10;             // 1
  Fixed value;                    // opacity: 65536 = full
  uint8_t reserved18[508];
};
struct SetStreamValueCommand {    // CommandSetStreamValue
  StreamValueData* data;
  int32_t size;                   // kStreamValueDataSize
};
struct TransferModeData {
  LayerHandle layer;
  TransferModeRecord transfer;
};
struct SetTransferModeCommand {   // CommandSetTransferMode
  TransferModeData* data;
  int32_t size;                   // 16
};
struct LayerSwitchCommand {       // CommandSetLayerSwitch, passed directly
  LayerHandle layer;
  int16_t which;                  // kLayerSwitchVideo
  int16_t value;                  // 0 off, 1 on
};
struct RenameLayerData {
  LayerHandle layer;
  char name[32];
};
struct RenameLayerCommand {       // CommandRenameLayer
  RenameLayerData* data;
  int32_t size;                   // 36
};
struct NewFolderCommand {         // CommandNewFolder
  union {
    char* name;                   // in
    ItemHandle folder;            // out: the new folder
  };
  int32_t reserved;               // 0
};
#pragma pack(pop)
constexpr int32_t kStreamValueDataSize = 526;
KMX_ASSERT_SIZE(CompSettings, 68);
static_assert(offsetof(CompSettings, width) == 48 && offsetof(CompSettings, aspectNumerator) == 56 &&
                  offsetof(CompSettings, preference64) == 64,
              "CompSettings has no pointers: the same layout in every build");
KMX_ASSERT_SIZE(NewCompCommand, 8);
KMX_ASSERT_SIZE(AddLayerData, 16);
KMX_ASSERT_SIZE(AddLayerCommand, 8);
KMX_ASSERT_SIZE(NewFootageCommand, 8);
KMX_ASSERT_OFFSET(StreamValueData, stream, 4);
KMX_ASSERT_OFFSET(StreamValueData, value, 14);
KMX_ASSERT_SIZE(StreamValueData, 526);
KMX_ASSERT_SIZE(TransferModeData, 16);
KMX_ASSERT_OFFSET(LayerSwitchCommand, which, 4);
KMX_ASSERT_SIZE(LayerSwitchCommand, 8);
KMX_ASSERT_SIZE(RenameLayerData, 36);
KMX_ASSERT_SIZE(NewFolderCommand, 8);

// The host's callback, kept in the first two words of the data export BEE_G.
typedef int32_t(KMX_CALL* HostCallbackFunc)(int32_t refcon, int32_t a, int32_t b);
struct BeeGlobals {
  HostCallbackFunc callback;
  int32_t refcon;
};
