// The records, callback tables and codes that the host exchanges with an effect module.
// Field order and widths are the host's; host-private gaps are kept as byte arrays or
// pointer slots so that every named field sits at its 32-bit offset.
#pragma once

#include "kmx_abi.h"
#include "kmx_types.h"

#include <cstdint>

// Passed back unchanged as the first argument of the host services; AddParam passes in->effectRef.
typedef void* EffectRef;            // opaque host value, first argument of most services
// Obtained from makeStringTable at start-up and kept in the first word of the global handle's
// block; getString reads texts through it.
typedef void* Ball;                 // opaque reference to a host string table
// A list is read until the KMX_END_OF_TEXTS pointer, so every list must end with that pointer.
typedef const char* const* StringList;  // texts ended by the all-bits-set pointer

// The pointer value that ends a StringList.
#define KMX_END_OF_TEXTS (reinterpret_cast<const char*>(~static_cast<uintptr_t>(0)))

// Values 2 and 7 are unused. kCmdLast equals the highest command, and EffectMain refuses anything
// above it, so adding a command also means raising kCmdLast.
enum EffectCommand : int32_t {
  kCmdShowAbout = 0,
  kCmdStartUp = 1,
  kCmdShutDown = 3,
  kCmdDefineParams = 4,
  kCmdSequenceSetUp = 5,
  kCmdSequenceReSetUp = 6,
  kCmdSequenceShutDown = 8,
  kCmdOptionsDialog = 9,
  kCmdPrepareFrame = 10,
  kCmdRenderFrame = 11,
  kCmdLast = 11,
};

// kResultOutOfMemory is what StartUp answers when newHandle returns NULL.
enum ResultCodes : int32_t {
  kResultOk = 0,
  kResultOutOfMemory = 4,
  kResultNoMemory = -108,
  kResultNoInstanceData = 512,
  kResultMapFileUnusable = 516,
  kResultUserStop = 517,
};

// These are bits of EffectOutput::flags. StartUp ORs kFlagShowMessage in when it fails, and
// FailWithText does the same for any failure it reports.
enum OutputFlags : uint32_t {
  kFlagShowMessage = 0x100,
  kFlagUnchangedFrame = 0x40000,
};

// A record's kind selects which member of its ParamValue union the host reads.
enum ParamKind : int32_t {
  kParamLayer = 0,
  kParamIntSlider = 1,
  kParamFixedSlider = 2,
  kParamAngle = 3,
  kParamCheckbox = 4,
  kParamColor = 5,
  kParamPoint = 6,
  kParamPopup = 7,
};

// Four bytes in memory order alpha, red, green, blue.
struct ArgbPixel {
  // The fields are declared in memory order, so reading the four bytes as one integer depends on
  // the machine's byte order.
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
KMX_ASSERT_SIZE(ArgbPixel, 4);

// An image buffer owned by the host; straight (not premultiplied) colour.
struct World {
  uint8_t reserved0[12];
  ArgbPixel* data;       // pixel (0,0); NULL for a checked-out layer without pixels
  // A pixel's address is data plus y * rowBytes bytes plus 4 * x, so with rowBytes 2560 pixel (3,
  // 2) is 5132 bytes in. rowBytes may exceed 4 * width, so rows must be stepped by rowBytes, never
  // by width.
  int32_t rowBytes;      // a multiple of 4
  int32_t width;
  int32_t height;
  // On a 32-bit build extent takes bytes 28 to 35, which puts drawingPort at 40, after four
  // reserved bytes.
  Rect extent;           // the area that holds content
  uint8_t reserved36[4];
  Handle drawingPort;    // block: drawing port at byte 32, device at byte 36 (Timecode)
  uint8_t reserved44[32];
};
// These checks pin the offsets the host reads. Adding, removing or resizing any field ahead of one
// of them moves it.
KMX_ASSERT_OFFSET(World, data, 12);
KMX_ASSERT_OFFSET(World, rowBytes, 16);
KMX_ASSERT_OFFSET(World, width, 20);
KMX_ASSERT_OFFSET(World, height, 24);
KMX_ASSERT_OFFSET(World, extent, 28);
KMX_ASSERT_OFFSET(World, drawingPort, 40);
// The size is 76 = 12 + 16 + 8 + 4 + 4 + 32: the leading gap, data with rowBytes, width and
// height, extent, the gap, drawingPort and the tail.
KMX_ASSERT_SIZE(World, 76);

// ----- Parameter record: 148 bytes, value part laid out by kind -----

struct LayerDefinition {
  // These 72 bytes put defaultLayer at 56 + 72 = 128 in the record.
  uint8_t reserved[72];
  int32_t defaultLayer;  // record offset 128
};

// Its 92 bytes, 4 + 32 + 32 + 5 * 4 + 2 * 2, fill the whole value part, so the record ends at 56 +
// 92 = 148.
struct SliderValue {     // IntSlider (int32) and FixedSlider (Fixed)
  int32_t value;
  char text1[32];
  char text2[32];
  int32_t validMin;
  int32_t validMax;
  int32_t sliderMin;
  int32_t sliderMax;
  int32_t defaultValue;
  int16_t precision;     // FixedSlider only
  int16_t displayFlags;  // FixedSlider only
};

struct AngleValue {
  Fixed value;
  Fixed defaultValue;
};

// value is 32 bits wide but only its low byte counts, so the 0 or 1 that SetCheckbox writes leaves
// the upper bytes at 0.
struct CheckboxValue {
  int32_t value;         // low byte nonzero = on
  uint8_t defaultValue;
  uint8_t reserved[3];
  // Points at a string held elsewhere; SetCheckbox takes it from the string table.
  const char* label;
};

struct ColorValue {
  ArgbPixel value;
  ArgbPixel defaultValue;
};

// The three reserved bytes put flag at 56 + 11 = 67, just before the defaults at 68 and 72.
struct PointValue {
  Fixed x;
  Fixed y;
  uint8_t reserved[3];
  uint8_t flag;          // 1 only in Mirror's reflection centre
  Fixed defaultX;        // percent of the layer's width
  Fixed defaultY;        // percent of the layer's height
};

// With choices "Low|Medium|High", choiceCount 3 and defaultChoice 2, the popup starts on Medium.
struct PopupValue {
  int32_t value;         // 1-based
  int16_t choiceCount;
  int16_t defaultChoice; // 1-based
  const char* choices;   // choices separated by '|'
};

// raw keeps the union at no less than 92 bytes. On a 32-bit build SliderValue is exactly 92 and
// World is 76, so the value part ends at the record's 148.
union ParamValue {
  World layer;
  LayerDefinition layerDefinition;
  SliderValue slider;
  AngleValue angle;
  CheckboxValue checkbox;
  ColorValue color;
  PointValue point;
  PopupValue popup;
  uint8_t raw[92];
};

// A definer sets only kind and name ahead of the union. paramFlags keeps the zero from BeginParams
// unless an effect writes it.
struct ParamRecord {
  uint8_t reserved0[12];
  int32_t kind;          // ParamKind
  // StartUnnamedParam empties the name by writing only its first byte.
  char name[32];
  int32_t paramFlags;
  uint8_t reserved52[4];
  ParamValue u;
};
KMX_ASSERT_OFFSET(ParamRecord, kind, 12);
KMX_ASSERT_OFFSET(ParamRecord, name, 16);
KMX_ASSERT_OFFSET(ParamRecord, paramFlags, 48);
KMX_ASSERT_OFFSET(ParamRecord, u, 56);
KMX_ASSERT_OFFSET(ParamRecord, u.layer.data, 68);
KMX_ASSERT_OFFSET(ParamRecord, u.layerDefinition.defaultLayer, 128);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.text1, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.text2, 92);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.validMin, 124);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.validMax, 128);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.sliderMin, 132);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.sliderMax, 136);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.defaultValue, 140);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.precision, 144);
KMX_ASSERT_OFFSET(ParamRecord, u.slider.displayFlags, 146);
KMX_ASSERT_OFFSET(ParamRecord, u.angle.defaultValue, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.checkbox.defaultValue, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.checkbox.label, 64);
KMX_ASSERT_OFFSET(ParamRecord, u.color.defaultValue, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.point.y, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.point.flag, 67);
KMX_ASSERT_OFFSET(ParamRecord, u.point.defaultX, 68);
KMX_ASSERT_OFFSET(ParamRecord, u.point.defaultY, 72);
KMX_ASSERT_OFFSET(ParamRecord, u.popup.choiceCount, 60);
KMX_ASSERT_OFFSET(ParamRecord, u.popup.defaultChoice, 62);
KMX_ASSERT_OFFSET(ParamRecord, u.popup.choices, 64);
KMX_ASSERT_SIZE(ParamRecord, 148);

// ----- Callback tables -----

struct EffectInput;
struct EffectOutput;

// The callback type that iterate and iterateWithOrigin take, together with a refcon.
typedef int32_t(KMX_CALL* PixelFunction)(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst);

// Four words; word 3 is the World to sample.
struct SampleBlock {
  int32_t words[3];
  World* world;
};
KMX_ASSERT_OFFSET(SampleBlock, world, 12);

// Progress record of the host blur: done at 0, an unused word, total at 8.
struct ProgressSpan {
  int32_t done;
  int32_t unused;
  int32_t total;
};
KMX_ASSERT_SIZE(ProgressSpan, 12);

// The bits combine with OR, so kBlurRed | kBlurGreen | kBlurBlue is 0xE.
enum BlurMode : int32_t {
  kBlurAlpha = 0x1,
  kBlurRed = 0x2,
  kBlurGreen = 0x4,
  kBlurBlue = 0x8,
  kBlurRepeatEdges = 0x10,
  kBlurHostBit20 = 0x20,
  kBlurHostBit40 = 0x40,
};

// Values for getHostFunction's selector argument.
enum HostFunctionSelector : int32_t {
  kHostFunctionFalloffProfile = -5,
  kHostFunctionBlur = -2,
  kHostFunctionScaledCopy = 9,
};

// Values for sharedTables' selector argument.
enum SharedTablesSelector : int32_t {
  kSharedTablesAcquire = 2,
  kSharedTablesRelease = 6,
};

// The mode record of compositeWorld (Echo): the operator, a word left 0, the opacity
// (255 = full) and a byte left 0.
struct CompositeMode {
  int32_t mode;            // CompositeOperator
  int32_t reserved4;
  uint8_t opacity;
  uint8_t reserved9;
};
KMX_ASSERT_OFFSET(CompositeMode, reserved4, 4);
KMX_ASSERT_OFFSET(CompositeMode, opacity, 8);
KMX_ASSERT_OFFSET(CompositeMode, reserved9, 9);

enum CompositeOperator : int32_t {
  kCompositeOver = 1,      // the source over the destination
  kCompositeUnder = 2,     // the source under the destination
  kCompositeAdd = 4,
  kCompositeScreen = 6,
  kCompositeMinimum = 10,
  kCompositeMaximum = 11,
};

typedef double(KMX_CALL* FalloffProfileFn)(double u);
typedef int32_t(KMX_CALL* HostBlurFn)(EffectInput* in, EffectOutput* out, double radius, ProgressSpan* span,
                                      int32_t mode, World* buffer);
typedef int32_t(KMX_CALL* ScaledCopyFn)(EffectRef ref, World* src, World* dst, Rect* srcRect, Rect* dstRect);

// The table is embedded at the start of EffectInput rather than pointed to, so getString sits at
// byte 40 of the input record itself. The four and ten reserved slots keep makeStringTable at 36
// and the table's size at 88.
struct HostActions {
  int32_t(KMX_CALL* checkoutParam)(EffectRef ref, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                                   ParamRecord* out);
  int32_t(KMX_CALL* checkinParam)(EffectRef ref, ParamRecord* record);
  // AddParam calls this with index -1 and counts a parameter only when the answer is 0.
  int32_t(KMX_CALL* addParam)(EffectRef ref, int32_t index, ParamRecord* definition);
  int32_t(KMX_CALL* checkAbort)(EffectRef ref);
  int32_t(KMX_CALL* progress)(EffectRef ref, int32_t done, int32_t total);
  void* reserved20[4];
  // StartUp passes kEffect.texts, the string table number, the display name and 1, and receives
  // the Ball through out.
  int32_t(KMX_CALL* makeStringTable)(StringList list, int32_t tableNumber, const char* effectName, int32_t one,
                                     Ball* out);
  char*(KMX_CALL* getString)(Ball ball, int32_t index);
  void(KMX_CALL* disposeStringTable)(Ball ball);
  void* reserved48[10];
};
KMX_ASSERT_OFFSET(HostActions, checkinParam, 4);
KMX_ASSERT_OFFSET(HostActions, addParam, 8);
KMX_ASSERT_OFFSET(HostActions, checkAbort, 12);
KMX_ASSERT_OFFSET(HostActions, progress, 16);
KMX_ASSERT_OFFSET(HostActions, makeStringTable, 36);
KMX_ASSERT_OFFSET(HostActions, getString, 40);
KMX_ASSERT_OFFSET(HostActions, disposeStringTable, 44);
KMX_ASSERT_SIZE(HostActions, 88);

// Reached through the pointer at byte 88 of EffectInput, unlike the embedded actions. The unnamed
// pointer slots hold each service at its offset, so a slot may be given a name but never removed
// or reordered.
struct HostUtilities {
  void* reserved0;
  int32_t(KMX_CALL* samplePixel)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);
  void* reserved8[3];
  int32_t(KMX_CALL* transferWorld)(EffectRef ref, Rect* srcRect, int32_t opacity, World* src, int32_t a, int32_t b,
                                   int32_t c, int32_t d, World* dst);
  int32_t(KMX_CALL* blendWorlds)(EffectRef ref, World* a, World* b, Fixed t, World* dst);
  void* reserved28;
  int32_t(KMX_CALL* copyWorld)(EffectRef ref, World* src, World* dst, Rect* srcRect, Rect* dstRect);
  int32_t(KMX_CALL* fillWorld)(EffectRef ref, ArgbPixel* colour, Rect* area, World* dst);
  int32_t(KMX_CALL* makeKernel)(EffectRef ref, double radius, int32_t flags, double one, int32_t* n,
                                int32_t* weights);
  int32_t(KMX_CALL* iterate)(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src, Rect* area,
                             void* refcon, PixelFunction fn, World* dst);
  int32_t(KMX_CALL* premultiplyWorld)(EffectRef ref, int32_t forward, World* world);
  int32_t(KMX_CALL* removeMatting)(EffectRef ref, World* src, ArgbPixel* background, void* unused, World* dst);
  int32_t(KMX_CALL* newWorld)(EffectRef ref, int32_t width, int32_t height, int32_t flags, World* out);
  void* reserved60;
  int32_t(KMX_CALL* disposeWorld)(EffectRef ref, World* world);
  int32_t(KMX_CALL* iterateWithOrigin)(EffectInput* in, int32_t progressBase, int32_t progressTotal, World* src,
                                       Rect* area, Point16* origin, void* refcon, PixelFunction fn, World* dst);
  void* reserved72;
  int32_t(KMX_CALL* compositeWorld)(EffectRef ref, int32_t quality, int32_t a, int32_t b, Rect* srcRect, World* src,
                                    CompositeMode* mode, int32_t c, int32_t dstLeft, int32_t dstTop, World* dst);
  void* reserved80;
  // StartUp asks for sizeof(Ball) bytes here and treats a NULL answer as out of memory.
  Handle(KMX_CALL* newHandle)(int32_t size);
  void(KMX_CALL* lockHandle)(Handle h);
  void(KMX_CALL* unlockHandle)(Handle h);
  // ShutDown releases the global handle with this after clearing the Ball stored in it.
  void(KMX_CALL* disposeHandle)(Handle h);
  int32_t(KMX_CALL* getHostFunction)(EffectRef ref, int32_t a, int32_t b, int32_t selector, void** fn);
  int32_t(KMX_CALL* sharedTables)(EffectRef ref, int32_t selector, void** tables);
  void* reserved108;
  double(KMX_CALL* atan2Fn)(double y, double x);
  double(KMX_CALL* ceilFn)(double v);
  double(KMX_CALL* cosFn)(double radians);
  void* reserved124[3];
  double(KMX_CALL* fmodFn)(double a, double b);
  double(KMX_CALL* hypotFn)(double a, double b);
  double(KMX_CALL* logFn)(double v);
  void* reserved148;
  double(KMX_CALL* powFn)(double x, double y);
  double(KMX_CALL* sinFn)(double radians);
  double(KMX_CALL* sqrtFn)(double v);
  double(KMX_CALL* tanFn)(double radians);
  // ShowAbout passes the major and minor versions as int32 to fill the about text's two %ld
  // placeholders.
  void(KMX_CALL* formatString)(char* dst, const char* format, ...);
  // StartUp, StartParam and FailWithText fill message and name through this.
  void(KMX_CALL* copyString)(char* dst, const char* src);
  void* reserved176[3];
  void(KMX_CALL* rgbToHls)(int32_t zero, const ArgbPixel* pixel, int32_t hls[3]);
  void(KMX_CALL* hlsToRgb)(int32_t zero, const int32_t hls[3], ArgbPixel* out);
  void(KMX_CALL* rgbToYiq)(EffectRef ref, const ArgbPixel* pixel, int32_t out[3]);
  void* reserved200;
  int32_t(KMX_CALL* pixelLuminance)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);
  int32_t(KMX_CALL* pixelHue)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);
  int32_t(KMX_CALL* pixelLightness)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);
  int32_t(KMX_CALL* pixelSaturation)(EffectRef ref, const ArgbPixel* pixel, int32_t* out);
  int32_t(KMX_CALL* getDialogOwner)(EffectRef ref, int32_t zero, void** window);
};
KMX_ASSERT_OFFSET(HostUtilities, samplePixel, 4);
KMX_ASSERT_OFFSET(HostUtilities, transferWorld, 20);
KMX_ASSERT_OFFSET(HostUtilities, blendWorlds, 24);
KMX_ASSERT_OFFSET(HostUtilities, copyWorld, 32);
KMX_ASSERT_OFFSET(HostUtilities, fillWorld, 36);
KMX_ASSERT_OFFSET(HostUtilities, makeKernel, 40);
KMX_ASSERT_OFFSET(HostUtilities, iterate, 44);
KMX_ASSERT_OFFSET(HostUtilities, premultiplyWorld, 48);
KMX_ASSERT_OFFSET(HostUtilities, removeMatting, 52);
KMX_ASSERT_OFFSET(HostUtilities, newWorld, 56);
KMX_ASSERT_OFFSET(HostUtilities, disposeWorld, 64);
KMX_ASSERT_OFFSET(HostUtilities, iterateWithOrigin, 68);
KMX_ASSERT_OFFSET(HostUtilities, compositeWorld, 76);
KMX_ASSERT_OFFSET(HostUtilities, newHandle, 84);
KMX_ASSERT_OFFSET(HostUtilities, lockHandle, 88);
KMX_ASSERT_OFFSET(HostUtilities, unlockHandle, 92);
KMX_ASSERT_OFFSET(HostUtilities, disposeHandle, 96);
KMX_ASSERT_OFFSET(HostUtilities, getHostFunction, 100);
KMX_ASSERT_OFFSET(HostUtilities, sharedTables, 104);
KMX_ASSERT_OFFSET(HostUtilities, atan2Fn, 112);
KMX_ASSERT_OFFSET(HostUtilities, ceilFn, 116);
KMX_ASSERT_OFFSET(HostUtilities, cosFn, 120);
KMX_ASSERT_OFFSET(HostUtilities, fmodFn, 136);
KMX_ASSERT_OFFSET(HostUtilities, hypotFn, 140);
KMX_ASSERT_OFFSET(HostUtilities, logFn, 144);
KMX_ASSERT_OFFSET(HostUtilities, powFn, 152);
KMX_ASSERT_OFFSET(HostUtilities, sinFn, 156);
KMX_ASSERT_OFFSET(HostUtilities, sqrtFn, 160);
KMX_ASSERT_OFFSET(HostUtilities, tanFn, 164);
KMX_ASSERT_OFFSET(HostUtilities, formatString, 168);
KMX_ASSERT_OFFSET(HostUtilities, copyString, 172);
KMX_ASSERT_OFFSET(HostUtilities, rgbToHls, 188);
KMX_ASSERT_OFFSET(HostUtilities, hlsToRgb, 192);
KMX_ASSERT_OFFSET(HostUtilities, rgbToYiq, 196);
KMX_ASSERT_OFFSET(HostUtilities, pixelLuminance, 204);
KMX_ASSERT_OFFSET(HostUtilities, pixelHue, 208);
KMX_ASSERT_OFFSET(HostUtilities, pixelLightness, 212);
KMX_ASSERT_OFFSET(HostUtilities, pixelSaturation, 216);
KMX_ASSERT_OFFSET(HostUtilities, getDialogOwner, 220);
KMX_ASSERT_SIZE(HostUtilities, 224);

// ----- The records of every effect call -----

struct EffectInput {
  HostActions actions;
  HostUtilities* utils;
  EffectRef effectRef;
  int32_t quality;          // 1 = high, 0 = low
  uint8_t reserved100[32];
  int32_t currentTime;
  int32_t timeStep;
  uint8_t reserved140[8];
  uint32_t timeScale;
  uint8_t reserved152[16];
  Rect updateRect;
  int32_t originH;
  int32_t originV;
  // Each factor is a numerator over a denominator, and MeanDownsample averages the two. For
  // example, 1/2 across and 1/4 down give (0.5 + 0.25) / 2 = 0.375, so a 10-pixel layer distance
  // becomes 3.75 buffer pixels.
  int32_t downsampleXNum;
  uint32_t downsampleXDen;
  int32_t downsampleYNum;
  uint32_t downsampleYDen;
  int32_t pixelAspectNum;
  uint32_t pixelAspectDen;
  uint8_t reserved208[4];
  // StartUp returns the handle in out->globalData and EffectBall reads it from here, so the host
  // must hand back that same handle on every later call.
  Handle globalData;        // block holds the Ball in its first word
  Handle sequenceData;      // per-instance handle, NULL when none
};
KMX_ASSERT_OFFSET(EffectInput, utils, 88);
KMX_ASSERT_OFFSET(EffectInput, effectRef, 92);
KMX_ASSERT_OFFSET(EffectInput, quality, 96);
KMX_ASSERT_OFFSET(EffectInput, currentTime, 132);
KMX_ASSERT_OFFSET(EffectInput, timeStep, 136);
KMX_ASSERT_OFFSET(EffectInput, timeScale, 148);
KMX_ASSERT_OFFSET(EffectInput, updateRect, 168);
KMX_ASSERT_OFFSET(EffectInput, originH, 176);
KMX_ASSERT_OFFSET(EffectInput, originV, 180);
KMX_ASSERT_OFFSET(EffectInput, downsampleXNum, 184);
KMX_ASSERT_OFFSET(EffectInput, downsampleXDen, 188);
KMX_ASSERT_OFFSET(EffectInput, downsampleYNum, 192);
KMX_ASSERT_OFFSET(EffectInput, downsampleYDen, 196);
KMX_ASSERT_OFFSET(EffectInput, pixelAspectNum, 200);
KMX_ASSERT_OFFSET(EffectInput, pixelAspectDen, 204);
KMX_ASSERT_OFFSET(EffectInput, globalData, 212);
KMX_ASSERT_OFFSET(EffectInput, sequenceData, 216);
KMX_ASSERT_SIZE(EffectInput, 220);

// Room for the longest text an effect writes (181 characters) and more.
enum { kEffectMessageSize = 256 };

// Every handler answers through this record: StartUp fills version, globalData and flags, ShutDown
// clears globalData, and a failing handler writes message and sets kFlagShowMessage.
struct EffectOutput {
  uint32_t version;
  uint8_t reserved4[32];
  Handle globalData;
  int32_t paramCount;        // registered parameters + 1
  Handle sequenceData;
  int32_t sequenceDataSize;
  uint8_t reserved52[4];
  int32_t width;
  int32_t height;
  Point16 origin;
  uint32_t flags;
  char message[kEffectMessageSize];
};
KMX_ASSERT_OFFSET(EffectOutput, globalData, 36);
KMX_ASSERT_OFFSET(EffectOutput, paramCount, 40);
KMX_ASSERT_OFFSET(EffectOutput, sequenceData, 44);
KMX_ASSERT_OFFSET(EffectOutput, sequenceDataSize, 48);
KMX_ASSERT_OFFSET(EffectOutput, width, 56);
KMX_ASSERT_OFFSET(EffectOutput, height, 60);
KMX_ASSERT_OFFSET(EffectOutput, origin, 64);
KMX_ASSERT_OFFSET(EffectOutput, flags, 68);
KMX_ASSERT_OFFSET(EffectOutput, message, 72);

// Matches the signature of EffectMain exactly.
typedef int32_t(KMX_CALL* EffectEntry)(int32_t command, EffectInput* in, EffectOutput* out, ParamRecord** params,
                                       World* output);

// The version word: major << 19 | minor << 15 | 0x600.
constexpr uint32_t EffectVersionWord(uint32_t major, uint32_t minor) { return (major << 19) | (minor << 15) | 0x600u; }
