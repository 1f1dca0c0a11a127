// RM Arbitrary Map: maps every pixel through level curves loaded from an arbitrary-map
// file (".amp"), after rotating the levels by a phase angle. Each instance keeps its
// curves in a 1280-byte block of its own (master, red, green, blue, alpha; 256 bytes
// each), made, remade and disposed of through the host's per-instance data commands and
// changed by the options command, which asks for a map file.
#include "effect_frame.h"
#include "kmx_win32.h"

#include <cstring>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextPhase = 1,
  kTextPhaseAlpha = 2,
  kTextNoTables = 3,
  kTextMapFilter = 4,
  kTextAllFilter = 5,
};

enum Params { kParamPhase = 1, kParamPhaseAlpha = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("RM Arbitrary Map", "Apply Rastermill arbitrary maps to an image."),
    "Phase",
    "Apply Phase Map To Alpha",
    "Arbitrary Map effect invoked without lookup table",
    "RM Arbitrary Map (*.amp)",
    "All File Formats (*.*)",
    KMX_END_OF_TEXTS,
};

// The per-instance block: five curves of 256 levels.
constexpr int32_t kCurveBytes = 256;
constexpr int32_t kTableBytes = 5 * kCurveBytes;
enum Curve { kCurveMaster = 0, kCurveRed = 1, kCurveGreen = 2, kCurveBlue = 3, kCurveAlpha = 4 };
// A map file of exactly this size holds the red, green and blue curves only.
constexpr DWORD kColourCurvesFileBytes = 3 * kCurveBytes;

// The open-file dialog's buffers and flags: hide read-only, keep the directory, the
// file must exist, no test file, explorer style, long names.
constexpr size_t kFilterBytes = 256;
constexpr DWORD kPathBytes = 512;
constexpr DWORD kOpenFileFlags = 0x29100C;
constexpr DWORD kOpenFileRecordBytes = 76;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamAngle, kTextPhase);
  definer.record.u.angle.value = 0;
  definer.record.u.angle.defaultValue = 0;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartUnnamedParam(&definer, kParamCheckbox);
  definer.record.u.checkbox.value = 0;
  definer.record.u.checkbox.defaultValue = 0;
  definer.record.u.checkbox.label = EffectText(in, kTextPhaseAlpha);
  result = AddParam(&definer);
  if (result != 0) return result;
  out->paramCount = 3;
  return 0;
}

void FillIdentity(uint8_t* tables) {
  for (int32_t n = 0; n < kTableBytes; ++n) tables[n] = static_cast<uint8_t>(n % 256);
}

// ----- Per-instance data -----

int32_t SequenceSetUp(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  HostUtilities* utils = in->utils;
  out->sequenceData = utils->newHandle(kTableBytes);
  if (out->sequenceData == nullptr) return kResultNoMemory;
  utils->lockHandle(out->sequenceData);
  FillIdentity(reinterpret_cast<uint8_t*>(*out->sequenceData));
  utils->unlockHandle(out->sequenceData);
  out->sequenceDataSize = kTableBytes;
  return 0;
}

int32_t SequenceReSetUp(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  if (in->sequenceData == nullptr) return SequenceSetUp(in, out, params, output);
  return 0;
}

int32_t SequenceShutDown(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  if (in->sequenceData != nullptr) {
    in->utils->disposeHandle(in->sequenceData);
    out->sequenceData = nullptr;
  }
  return 0;
}

// ----- The map file -----

// Appends `text` and its zero to the filter at `at`; answers the new end.
size_t AppendFilterPart(char* filter, size_t at, const char* text) {
  const size_t length = std::strlen(text);
  if (at + length + 1 >= kFilterBytes) return at;  // the filter keeps room for its end
  std::memcpy(filter + at, text, length + 1);
  return at + length + 1;
}

// Runs the system's open-file dialog and opens the chosen file for reading. False when
// no file was chosen (or no owner window could be had); then no file is opened.
bool OpenMapFileDialog(EffectInput* in, EffectOutput*, ParamRecord**, World*, HANDLE* file) {
  void* owner = nullptr;
  if (in->utils->getDialogOwner(in->effectRef, 0, &owner) != 0) return false;

  char filter[kFilterBytes];
  std::memset(filter, 0, sizeof filter);
  size_t at = AppendFilterPart(filter, 0, EffectText(in, kTextMapFilter));
  at = AppendFilterPart(filter, at, "*.AMP");
  at = AppendFilterPart(filter, at, EffectText(in, kTextAllFilter));
  AppendFilterPart(filter, at, "*.*");  // the second zero of the end is already there

  char path[kPathBytes];
  path[0] = '\0';
  OPENFILENAMEA request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = kOpenFileRecordBytes;
  request.hwndOwner = static_cast<HWND>(owner);
  request.lpstrFilter = filter;
  request.nFilterIndex = 1;
  request.lpstrFile = path;
  request.nMaxFile = kPathBytes;
  request.Flags = kOpenFileFlags;
  if (!GetOpenFileNameA(&request)) return false;
  *file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return true;
}

// Reads a map file into `tables`, which holds the identity: a file of 768 bytes gives the
// red, green and blue curves, any other the curves in order from the master on, as far
// as it goes (at most 1280 bytes). Bytes the file does not deliver keep their identity
// values. Answers 516 when the size cannot be had or the read fails.
int32_t ReadMapFile(HANDLE file, uint8_t* tables) {
  if (file == INVALID_HANDLE_VALUE) return kResultMapFileUnusable;
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) return kResultMapFileUnusable;
  DWORD read = 0;
  BOOL done;
  if (size == kColourCurvesFileBytes) {
    done = ReadFile(file, tables + kCurveRed * kCurveBytes, kColourCurvesFileBytes, &read, nullptr);
  } else {
    done = ReadFile(file, tables, size < static_cast<DWORD>(kTableBytes) ? size : kTableBytes, &read, nullptr);
  }
  return done ? 0 : kResultMapFileUnusable;
}

int32_t OptionsDialog(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  if (in->sequenceData == nullptr) return 0;
  uint8_t tables[kTableBytes];
  FillIdentity(tables);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!OpenMapFileDialog(in, out, params, output, &file)) return 0;
  const int32_t result = ReadMapFile(file, tables);
  if (result == 0) {
    in->utils->lockHandle(in->sequenceData);
    std::memcpy(*in->sequenceData, tables, kTableBytes);
    in->utils->unlockHandle(in->sequenceData);
  }
  // A file that could not be opened has no handle to close.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return result;
}

// ----- Render -----

// Entry i = (i + phase × 256 / 360) truncated toward zero, modulo 256 (negative values
// wrap).
void BuildPhaseTable(Fixed phase, uint8_t* table) {
  const double offset = phase / 65536.0 * 0.0027777777777777779 * 256.0;
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t level = static_cast<int64_t>(i + offset);
    table[i] = static_cast<uint8_t>(((level % 256) + 256) % 256);
  }
}

// Each channel's whole mapping, composed once per render: colour goes through the phase,
// then the channel's curve, then the master curve; alpha through its curve, after the
// phase when asked. Indexed by byte in memory order: 0 alpha, 1 red, 2 green, 3 blue.
struct MapContext {
  uint8_t levels[4][256];
};

void ComposeLevels(const uint8_t* tables, const uint8_t* phase, bool phaseAlpha, MapContext* context) {
  const uint8_t* master = tables + kCurveMaster * kCurveBytes;
  const uint8_t* alpha = tables + kCurveAlpha * kCurveBytes;
  const int32_t curves[4] = {kCurveAlpha, kCurveRed, kCurveGreen, kCurveBlue};
  for (int32_t i = 0; i < 256; ++i) {
    context->levels[0][i] = alpha[phaseAlpha ? phase[i] : i];
    for (int32_t k = 1; k < 4; ++k) context->levels[k][i] = master[tables[curves[k] * kCurveBytes + phase[i]]];
  }
}

int32_t KMX_CALL MapPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const MapContext* context = static_cast<const MapContext*>(refcon);
  *dst = ArgbPixel{context->levels[0][src->alpha], context->levels[1][src->red], context->levels[2][src->green],
                   context->levels[3][src->blue]};
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  uint8_t phase[256];
  BuildPhaseTable(params[kParamPhase]->u.angle.value, phase);
  // The host holds the instance's block in the output record when it renders.
  Handle tables = out->sequenceData;
  if (tables == nullptr) return FailWithText(in, out, kTextNoTables, kResultNoInstanceData);

  HostUtilities* utils = in->utils;
  utils->lockHandle(tables);
  MapContext context;
  const bool phaseAlpha = (params[kParamPhaseAlpha]->u.checkbox.value & 0xFF) != 0;
  ComposeLevels(reinterpret_cast<const uint8_t*>(*tables), phase, phaseAlpha, &context);
  const int32_t result =
      utils->iterate(in, 0, output->height, &params[0]->u.layer, nullptr, &context, MapPixel, output);
  utils->unlockHandle(tables);
  return result;
}

}  // namespace

const EffectDefinition kEffect = {
    "RM Arbitrary Map",  // display name
    4086,                // string-table number
    1,                   // major version
    6,                   // minor version
    0x460,               // global flags
    false,               // flags are OR-ed in
    kTexts,
    "RM Arbitrary Map could not be initialized.",
    DefineParams,
    RenderFrame,
    nullptr,  // no PrepareFrame
    SequenceSetUp,
    SequenceReSetUp,
    SequenceShutDown,
    OptionsDialog,
};
