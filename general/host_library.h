// What the general plug-ins import by name from the host program (Kinehost.exe: the
// menu services, the error bracket and its nesting counter) and from the host library
// (Kinehost1.dll: composition engine, images, footage, files, lists, string tables,
// preferences, byte order, error reports and the layered-file codec), with the records
// they pass. Our own declarations of what the modules call.
//
// Record layouts are the host's: fields at their 32-bit offsets, checked in the 32-bit
// builds. Host objects (items, layers, images, files, lists) are 4-byte references in
// the host's records; the 64-bit build keeps them pointer-sized.
#pragma once

#include "effect_host.h"  // Ball and StringList: the host's string tables, as the effects have them
#include "kmx_types.h"
#include "toolbox.h"      // HLock, HUnlock, Get1Resource and KMX_HOST_LIBRARY

#include <cstdint>

// Functions and data of the host program.
#if defined(_WIN32)
#define KMX_HOST_PROGRAM extern "C" __declspec(dllimport)
#else
#define KMX_HOST_PROGRAM extern "C" __attribute__((visibility("default")))
#endif

// ===== Host objects =====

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

// ===== The general plug-in's entry and reply =====

// Result of an entry called with another interface version than 1.
constexpr int32_t kGeneralWrongInterface = 0x3401;
constexpr int32_t kGeneralInterfaceVersion = 1;

// The handlers a general plug-in hands to the host. The command handler answers in its
// low byte: 1 when the command was the module's own, 0 otherwise. The version handler
// writes the module's version word and answers 0.
typedef Boolean(KMX_CALL* GeneralCommandHandler)(int32_t unused, int32_t command);
typedef void(KMX_CALL* GeneralMenuUpdateHandler)(void);
typedef void(KMX_CALL* GeneralShutdownHandler)(void);
typedef int32_t(KMX_CALL* GeneralVersionHandler)(int32_t unused, int32_t* version);

// Filled by the entry; the host owns it and keeps the other bytes.
struct GeneralPluginReply {
  int32_t status;
  uint8_t reserved4[12];
  GeneralCommandHandler commandHandler;
  uint8_t reserved20[8];
  GeneralMenuUpdateHandler menuUpdateHandler;
  uint8_t reserved32[4];
  GeneralShutdownHandler shutdownHandler;
  GeneralVersionHandler versionHandler;
};
KMX_ASSERT_OFFSET(GeneralPluginReply, status, 0);
KMX_ASSERT_OFFSET(GeneralPluginReply, commandHandler, 16);
KMX_ASSERT_OFFSET(GeneralPluginReply, menuUpdateHandler, 28);
KMX_ASSERT_OFFSET(GeneralPluginReply, shutdownHandler, 36);
KMX_ASSERT_OFFSET(GeneralPluginReply, versionHandler, 40);

// The module's only export: interface version, an argument not read, the module's
// resource-file reference, the reply. Answers 0 or an error code.
typedef int32_t(KMX_CALL* GeneralPluginEntry)(int32_t interfaceVersion, void* unused, int32_t resourceFile,
                                              GeneralPluginReply* reply);

// ===== Host program: error bracket and menus =====

// The host's nesting counter: raised by one before a bracketed host-library call,
// lowered again by ReturnVexaErr.
KMX_HOST_PROGRAM int16_t G_inCoDE;
// Lowers G_inCoDE and answers the error code the module uses (0 = success).
KMX_HOST_PROGRAM int32_t KMX_CALL ReturnVexaErr(int32_t result);

// Menu numbers of NIM_InsertMenuCmd, and its position "append at the end".
enum HostMenu : int32_t { kMenuImport = 10, kMenuExport = 11 };
constexpr int32_t kMenuAppend = -1;

KMX_HOST_PROGRAM int32_t KMX_CALL NIM_GetUniqueCommand(void);
KMX_HOST_PROGRAM int32_t KMX_CALL NIM_InsertMenuCmd(int32_t command, const char* text, int32_t menu,
                                                    int32_t position);
KMX_HOST_PROGRAM void KMX_CALL NIM_EnableCmd(int32_t command);
KMX_HOST_PROGRAM void KMX_CALL NIM_DisableCmd(int32_t command);
// The project item the user has active; NULL when none.
KMX_HOST_PROGRAM ItemHandle KMX_CALL NIM_GetActiveItem(void);
KMX_HOST_PROGRAM int32_t KMX_CALL NIM_SelectProjectItem(ItemHandle item, int32_t select);

// ===== Host library: version checks =====

// The first argument of every version check.
constexpr int32_t kVersionCheckArgument = 52;

KMX_HOST_LIBRARY int32_t KMX_CALL KMFW_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL BEZ_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL BM_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL FLT_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL LIST_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL M_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL MSK_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL OM_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL PF_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL PIN_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL PLUG_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL RI_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL SLU_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL SND_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL STR_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL TDB_CheckVersions(int32_t argument, int32_t version);
KMX_HOST_LIBRARY int32_t KMX_CALL U_CheckVersions(int32_t argument, int32_t version);

// ===== Host library: string tables =====

KMX_HOST_LIBRARY int32_t KMX_CALL STR_NewBall(StringList texts, int32_t tableNumber, const char* name, int32_t one,
                                              Ball* out);
// Text `index` of a table; NULL when there is none.
KMX_HOST_LIBRARY char* KMX_CALL STR_BallStringLookup(Ball ball, int32_t index);
KMX_HOST_LIBRARY void KMX_CALL STR_DisposeBall(Ball ball);

// ===== Host library: files =====

// The two kinds of file dialog request.
enum FileDialogKind : int16_t { kSaveFileDialog = 5, kOpenFileDialog = 6 };

#pragma pack(push, 1)
// A save dialog request (first int16 5): default name and prompt.
struct SaveFileRequest {
  int16_t kind;          // kSaveFileDialog
  int32_t reserved2;     // -1
  int32_t reserved6;     // -1
  char* defaultName;
  const char* prompt;
};
// An open dialog request (first int16 6): the file types offered, four bytes each
// (e.g. "rmd" and its terminating zero), the list ended by the int32 -1.
struct OpenFileRequest {
  int16_t kind;          // kOpenFileDialog
  int32_t reserved2;     // -1
  int32_t reserved6;     // -1
  int32_t reserved10;    // 1
  const void* types;
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(SaveFileRequest, defaultName, 10);
KMX_ASSERT_OFFSET(SaveFileRequest, prompt, 14);
KMX_ASSERT_SIZE(SaveFileRequest, 18);
KMX_ASSERT_OFFSET(OpenFileRequest, types, 14);
KMX_ASSERT_SIZE(OpenFileRequest, 18);

// Where a file is, as the open dialog hands it back; its contents are the host's.
struct FileLocation {
  uint8_t bytes[280];
};
static_assert(sizeof(FileLocation) == 280, "a file location is 280 bytes");

// FILE_SetPos: where the offset counts from.
enum FilePositionMode : int32_t { kFileFromStart = 1, kFileFromEnd = 2, kFileFromCurrent = 3 };
// FILE_Open: 1 reading, 2 writing (the file is emptied), 3 reading and writing.
enum FileOpenMode : int32_t { kFileRead = 1, kFileWrite = 2, kFileReadWrite = 3 };
// Size of FILE_InqName's name buffer.
constexpr int32_t kFileNameBytes = 260;

// Makes the module's resource file (the reference the entry was given) the current one,
// so that Get1Resource finds its resources; *flag is the host's.
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_OpenResFile(int32_t permission, uint8_t* flag, int32_t resourceFile);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_CloseResFile(int32_t resourceFile);
// A file object from a save request (runs the save dialog; a cancel is an error) or
// from a FileLocation.
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_New(const void* requestOrLocation, int32_t reserved, File* file);
// Runs the open dialog: *chosen 0 when the user cancelled, else *location is the file.
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_CreateLocGetInteractive(const OpenFileRequest* request, uint8_t* chosen,
                                                               FileLocation* location);
// Creates the file on disk (emptied when it exists) with a file type and creator.
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_Create(int32_t reserved, OSType type, OSType creator, File file);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_Open(int32_t mode, File file);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_Close(File file);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_Dispose(File file);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_InqPos(File file, int32_t* position);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_SetPos(int32_t mode, int32_t offset, File file);
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_NWrite(File file, int32_t count, const void* bytes);
// The file's name (without its folder) into a buffer of kFileNameBytes.
KMX_HOST_LIBRARY int32_t KMX_CALL FILE_InqName(File file, int32_t reserved, char* name);
// Appends `extension` to `name`, whose buffer holds `size` bytes: the name is cut so
// that the extension and the terminating zero fit.
KMX_HOST_LIBRARY void KMX_CALL CatExt(const char* extension, int32_t size, int32_t reserved, char* name);

// ===== Host library: lists, preferences, byte order, strings, error reports =====

// A list of items of `itemSize` bytes.
KMX_HOST_LIBRARY int32_t KMX_CALL LIST_New(int32_t kind, int32_t itemSize, int32_t initialItems, int32_t growItems,
                                           HostList* list);
// Inserts a copy of *item before `index`; -1 appends.
KMX_HOST_LIBRARY int32_t KMX_CALL LIST_Insert(const void* item, int32_t index, HostList list);
// Copies item `index` to *item.
KMX_HOST_LIBRARY int32_t KMX_CALL LIST_GetItem(HostList list, int32_t index, void* item);
KMX_HOST_LIBRARY int32_t KMX_CALL LIST_Dispose(HostList list);

// Reads `size` bytes of the preference record (type, id) into `buffer`; *read is the
// host's.
KMX_HOST_LIBRARY int32_t KMX_CALL PREF_ReadData(OSType type, int32_t id, int32_t reserved, int32_t size,
                                                int32_t* read, void* buffer);

KMX_HOST_LIBRARY int32_t KMX_CALL U_LongSwap(int32_t value);
KMX_HOST_LIBRARY int16_t KMX_CALL U_ShortSwap(int16_t value);
// Cuts `text` to at most `length` characters.
KMX_HOST_LIBRARY int32_t KMX_CALL U_TruncateString(int32_t length, char* text);

// Shows an error message to the user.
KMX_HOST_LIBRARY void KMX_CALL Up_ReportErrString(int32_t code, int32_t kind, const char* text);

// ===== Host records of compositions, layers and images =====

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
  // The name of its source. Its length is the host's: room for the longest name the
  // host writes, so that none runs past the caller's record.
  char sourceName[256];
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

// ===== Host library: composition engine =====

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
KMX_HOST_LIBRARY BeeGlobals BEE_G;

KMX_HOST_LIBRARY int32_t KMX_CALL BEE_DoCommand(int32_t command, void* record);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_StartGroup(const char* name, int32_t reserved);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_EndGroup(void);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_Undo(void);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_SetCallbackFunc(HostCallbackFunc callback, int32_t refcon);
// Layer `index` of a composition; index 0 is the top layer.
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetIndLayer(ItemHandle composition, int32_t index, LayerHandle* layer);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_LayerActive(LayerHandle layer, const HostTime* time, uint8_t* active,
                                                  int32_t reserved);
// The item's name into a 32-byte buffer.
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetItemName(ItemHandle item, char* name);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetCompDimensionsDSF(ItemHandle composition, int16_t* width, int16_t* height,
                                                           int32_t reserved);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetLayerInfo(LayerHandle layer, LayerInfo* info);
// A stream's value at a time: the first 8 bytes of *value are a double (kStreamOpacity:
// a percentage).
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetStreamFPV(LayerHandle layer, int32_t stream, const HostTime* time,
                                                   int32_t reserved, void* value);
// Sets a stream (kStreamOpacity: a percentage) at a time.
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_CmdSetStreamFPV(LayerHandle layer, int32_t stream, const HostTime* time,
                                                      int32_t reserved, const double* value);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_RenderCompFrameLock(ItemHandle composition, const RenderRequest* request);
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_RenderCompFrameUnlock(ItemHandle composition);
// The layer's nine handle points at a time.
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_GetLayerHandles(LayerHandle layer, const HostTime* time, FixedPoint* points);
// Converts a point to the composition's downsample factor.
KMX_HOST_LIBRARY int32_t KMX_CALL BEE_AdjustForDSF(int32_t h, int32_t v, int32_t downsample, int16_t* outH,
                                                   int16_t* outV);

// ===== Host library: images and footage =====

KMX_HOST_LIBRARY int32_t KMX_CALL BM_NewWorld(int32_t reserved0, int32_t kind, const Rect* bounds, int32_t depth,
                                              int32_t reserved4, int32_t reserved5, WorldHandle* world);
KMX_HOST_LIBRARY int32_t KMX_CALL BM_UpdateWorld(int32_t depth, const Rect* bounds, int32_t reserved2,
                                                 int32_t reserved3, const int32_t* kind, WorldHandle world);
KMX_HOST_LIBRARY int32_t KMX_CALL BM_LoadLockPixels(int32_t reserved0, WorldHandle world, int32_t reserved2,
                                                    int32_t reserved3);
KMX_HOST_LIBRARY int32_t KMX_CALL BM_UnlockPixels(WorldHandle world);
KMX_HOST_LIBRARY int32_t KMX_CALL BM_DisposeWorld(WorldHandle world);
KMX_HOST_LIBRARY uint8_t* KMX_CALL BMp_GetPixBaseAddr(WorldHandle world);
// Copies `from` (NULL: the whole source) of one image to `to` of another.
KMX_HOST_LIBRARY int32_t KMX_CALL PF_WorldCopy(int32_t reserved, WorldHandle source, WorldHandle destination,
                                               const Rect* from, const Rect* to);
// Draws a device-independent bitmap into an image.
KMX_HOST_LIBRARY int32_t KMX_CALL PIN_DIB2BM(const void* bitmap, WorldHandle world);
KMX_HOST_LIBRARY int32_t KMX_CALL PIN_NewSeqSpecFromFileOptions(const FileLocation* location, int32_t reserved,
                                                                Handle options, SeqSpec* spec);

// ===== Host library: the layered-file codec =====

#pragma pack(push, 1)
// A layered file's header information (D_RM3_ReadHeader).
struct LayerFileInfo {
  uint8_t reserved0[14];
  int32_t height;
  int32_t width;
  uint8_t reserved22[8];
  int16_t layerCount;        // its absolute value is the count
  uint8_t reserved32[20];
  HostList layers;           // LayerRecords, the bottom-most layer first
};

// One layer of a layered file, an item of LayerFileInfo's list.
struct LayerRecord {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
  uint8_t reserved16[162];
  BlendKey key;
  uint8_t opacity;           // 0 to 255
  uint8_t clipping;          // 1: clipped to the layer below
  uint8_t flags;             // kLayerHidden
  uint8_t reserved185[9];
  char name[60];
};
enum : uint8_t { kLayerHidden = 2 };

// The block of a layer-options handle (D_RM3p_NewOptionsInfo).
struct LayerOptions {
  uint8_t reserved0[14];
  int32_t layerIndex;        // big-endian; -1: the merged image
  LayerFileInfo info;        // in file byte order (D_RM3p_SwapFileInfo)
};
#pragma pack(pop)
KMX_ASSERT_OFFSET(LayerFileInfo, height, 14);
KMX_ASSERT_OFFSET(LayerFileInfo, width, 18);
KMX_ASSERT_OFFSET(LayerFileInfo, layerCount, 30);
KMX_ASSERT_OFFSET(LayerFileInfo, layers, 52);
KMX_ASSERT_SIZE(LayerFileInfo, 56);
static_assert(offsetof(LayerRecord, key) == 178 && offsetof(LayerRecord, opacity) == 182 &&
                  offsetof(LayerRecord, flags) == 184 && offsetof(LayerRecord, name) == 194 &&
                  sizeof(LayerRecord) == 254,
              "LayerRecord has no pointers: the same layout in every build");
KMX_ASSERT_OFFSET(LayerOptions, layerIndex, 14);
KMX_ASSERT_OFFSET(LayerOptions, info, 18);

KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3p_WriteHeader(File file, int32_t width, int32_t height, int32_t depth);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_BeginLayerWrites(File file, int32_t layers, int32_t fill);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_AppendLayerHeader(File file, int32_t width, int32_t height, BlendKey key,
                                                          uint8_t opacity, uint8_t visible, const char* name,
                                                          int32_t* headerBytes);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_AppendLayerImage(File file, WorldHandle image, int32_t kind,
                                                         int32_t* layerInfoLength, int32_t* lengths);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_EndLayerWrites(File file, int32_t sectionLength, int32_t layerInfoLength);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3p_WriteFlatImageChunk(File file, WorldHandle image, int32_t depth,
                                                             int32_t* layerInfoLength);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_ReadHeader(File file, LayerFileInfo* info);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3_DisposeFileInfo(LayerFileInfo* info);
KMX_HOST_LIBRARY int32_t KMX_CALL D_RM3p_NewOptionsInfo(int32_t kind, Handle* options);
KMX_HOST_LIBRARY void KMX_CALL D_RM3p_SwapFileInfo(LayerFileInfo* info);
