// Timecode: burns the time of a frame into the picture as text in an opaque black box,
// drawn with the host library's text routines into the output's drawing port, and can
// also write the time invisibly into the lowest alpha bit of the first 80 pixels of the
// bottom row, to be read back by a later application in "Display Encoded Timecode"
// mode.
#include "effect_frame.h"
#include "toolbox.h"

#include <cstring>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextMode = 1,
  kTextDisplayFormat = 2,
  kTextTimeUnits = 3,
  kTextStartingFrame = 4,
  kTextPosition = 5,
  kTextSize = 6,
  kTextColor = 7,
  kTextModeChoices = 8,
  kTextFormatChoices = 9,
  kTextFontName = 10,
};

enum Params {
  kParamMode = 1,
  kParamDisplayFormat = 2,
  kParamTimeUnits = 3,
  kParamStartingFrame = 4,
  kParamTextPosition = 5,
  kParamTextSize = 6,
  kParamTextColor = 7,
};

enum Mode {
  kModeDisplayEncoded = 1,
  kModeDisplayCurrent = 2,
  kModeEncode = 3,
  kModeEncodeAndDisplay = 4,
};

enum DisplayFormat { kFormatSmpte = 1, kFormatFrameNumbers = 2 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Timecode", "Burn the time of each frame into the image, or encode it invisibly."),
    "Mode",
    "Display Format",
    "Time Units",
    "Starting Frame",
    "Text Position",
    "Text Size",
    "Text Color",
    "Display Encoded Timecode|Display Current Timecode|Encode Current Timecode|Encode & Display Current Timecode",
    "SMPTE HH:MM:SS:FF|Frame numbers",
    "monaco",
    KMX_END_OF_TEXTS,
};

// The encoded timecode: one bit per pixel in bit 0 of the alpha byte, most significant
// bit first: the time (32 bits), the time scale (32 bits), then the check (16 bits), the
// low 16 bits of time + scale.
constexpr int32_t kCodePixels = 80;
constexpr int kTimeBits = 32;
constexpr int kScaleBits = 32;
constexpr int kCheckBits = 16;

// The one text longer than the others, "-2147483648" four times with three colons.
constexpr size_t kTextBytes = 64;

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& record = definer.record;
  HostUtilities* utils = in->utils;

  StartParam(&definer, kParamPopup, kTextMode);
  record.u.popup.value = kModeDisplayCurrent;
  record.u.popup.defaultChoice = kModeDisplayCurrent;
  record.u.popup.choiceCount = 4;
  record.u.popup.choices = EffectText(in, kTextModeChoices);
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamPopup, kTextDisplayFormat);
  record.u.popup.value = kFormatSmpte;
  record.u.popup.defaultChoice = kFormatSmpte;
  record.u.popup.choiceCount = 2;
  record.u.popup.choices = EffectText(in, kTextFormatChoices);
  result = AddParam(&definer);
  if (result != 0) return result;

  // The two slider texts are left as the popups wrote them, as the host has always
  // received them from this effect; only Text Size empties them.
  StartParam(&definer, kParamIntSlider, kTextTimeUnits);
  SetSliderRange(&definer, 1, 100, 1, 100, 30);
  result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamIntSlider, kTextStartingFrame);
  SetSliderRange(&definer, -100000, 100000, -30, 30, 0);
  result = AddParam(&definer);
  if (result != 0) return result;

  // The last three names go through formatString used as a copy.
  record.kind = kParamPoint;
  utils->formatString(record.name, EffectText(in, kTextPosition));
  record.u.point.x = 0;
  record.u.point.y = 1;
  std::memset(record.u.point.reserved, 0, sizeof record.u.point.reserved);
  record.u.point.flag = 0;
  record.u.point.defaultX = 10 << 16;  // percent of the layer
  record.u.point.defaultY = 10 << 16;
  result = AddParam(&definer);
  if (result != 0) return result;

  record.kind = kParamIntSlider;
  utils->formatString(record.name, EffectText(in, kTextSize));
  SetSliderRange(&definer, 8, 128, 8, 128, 36);
  record.u.slider.text1[0] = '\0';
  record.u.slider.text2[0] = '\0';
  result = AddParam(&definer);
  if (result != 0) return result;

  record.kind = kParamColor;
  utils->formatString(record.name, EffectText(in, kTextColor));
  record.u.color.defaultValue = ArgbPixel{255, 255, 255, 255};
  record.u.color.value = record.u.color.defaultValue;
  result = AddParam(&definer);
  out->paramCount = 8;  // written whatever the last addParam answered
  return result;
}

// ----- The encoded timecode -----

bool CarriesCode(const World* world) { return world->width >= kCodePixels && world->height >= 1; }

ArgbPixel* CodeRow(const World* world) {
  return world->data + static_cast<intptr_t>(world->rowBytes / 4) * (world->height - 1);
}

uint32_t ReadBits(const ArgbPixel* pixels, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 1) | (pixels[i].alpha & 1u);
  return value;
}

void WriteBits(ArgbPixel* pixels, int count, uint32_t value) {
  for (int i = 0; i < count; ++i) {
    const uint8_t bit = static_cast<uint8_t>((value >> (count - 1 - i)) & 1u);
    pixels[i].alpha = static_cast<uint8_t>((pixels[i].alpha & ~1u) | bit);
  }
}

uint32_t CheckOf(int32_t time, uint32_t scale) { return (static_cast<uint32_t>(time) + scale) & 0xFFFFu; }

// True when a valid code was found; time and scale then hold it, otherwise what was read.
// A layer narrower than 80 pixels, or without rows, carries no code.
bool DecodeTimecode(int32_t* time, uint32_t* scale, const World* world) {
  *time = 0;
  if (!CarriesCode(world)) return false;
  const ArgbPixel* row = CodeRow(world);
  *time = static_cast<int32_t>(ReadBits(row, kTimeBits));
  *scale = ReadBits(row + kTimeBits, kScaleBits);
  const uint32_t check = ReadBits(row + kTimeBits + kScaleBits, kCheckBits);
  return *scale != 0 && CheckOf(*time, *scale) == check;
}

bool EncodeTimecode(const int32_t* time, const uint32_t* scale, World* world) {
  if (!CarriesCode(world)) return false;
  ArgbPixel* row = CodeRow(world);
  WriteBits(row, kTimeBits, static_cast<uint32_t>(*time));
  WriteBits(row + kTimeBits, kScaleBits, *scale);
  WriteBits(row + kTimeBits + kScaleBits, kCheckBits, CheckOf(*time, *scale));
  return true;
}

// ----- The text -----

int32_t ToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The text for a time: frames = time / scale × units + starting frame, in exact 64-bit
// arithmetic on the fraction (time × units + start × scale) / scale, every field
// truncated toward zero, so that negative counts give negative fields. False when the
// scale is 0 (no time to show).
bool FormatTime(EffectInput* in, int32_t time, uint32_t scale, int32_t units, int32_t startingFrame, int32_t format,
                char* text) {
  int64_t denominator = static_cast<int32_t>(scale);  // the scale as a signed 32-bit number
  if (denominator == 0) return false;
  if (units < 1) units = 1;  // below the slider's range: one unit per second
  int64_t numerator = static_cast<int64_t>(time) * units + static_cast<int64_t>(startingFrame) * denominator;
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  if (format != kFormatSmpte) {
    in->utils->formatString(text, "%06ld", ToInt32(numerator / denominator));
    return true;
  }
  const int64_t perSecond = denominator * units;
  const int64_t hours = numerator / (perSecond * 3600);
  int64_t rest = numerator - hours * perSecond * 3600;
  const int64_t minutes = rest / (perSecond * 60);
  rest -= minutes * perSecond * 60;
  const int64_t seconds = rest / perSecond;
  rest -= seconds * perSecond;
  const int64_t frames = rest / denominator;
  in->utils->formatString(text, "%02ld:%02ld:%02ld:%02ld", ToInt32(hours), static_cast<int32_t>(minutes),
                          static_cast<int32_t>(seconds), static_cast<int32_t>(frames));
  return true;
}

// The box for the text in the current font: as wide as its widest line plus one, as
// high as its lines' ascent and descent (without leading), both rounded up to a
// multiple of 4.
void MeasureTextBox(EffectInput* in, const char* text, Rect* box) {
  char buffer[256];
  in->utils->copyString(buffer, text);
  FMetricRec metrics;
  FontMetrics(&metrics);
  int16_t widest = 0;
  int32_t lines = 0;
  const int32_t length = static_cast<int32_t>(std::strlen(buffer));
  for (int32_t start = 0; start < length;) {
    int32_t end = start;
    while (end < length && buffer[end] != '\r') ++end;
    const int16_t width = static_cast<int16_t>(TextWidth(buffer, static_cast<int16_t>(start),
                                                         static_cast<int16_t>(end - start)) + 1);
    if (width > widest) widest = width;
    ++lines;
    start = end + 1;
  }
  const int16_t height =
      static_cast<int16_t>((static_cast<int64_t>(metrics.ascent + metrics.descent) * lines + 0x8000) >> 16);
  const int16_t width = static_cast<int16_t>((widest + 3) & ~3);
  _SetRect(box, 0, 0, width, static_cast<int16_t>((height + 3) & ~3));
}

// Draws the text in the Text Color on black at (x, y), restores the port as it was,
// then makes the visible part of the box opaque. Returns the last answer of checkAbort,
// 0 when nothing of the box is visible.
int32_t DrawTimecodeText(const char* text, EffectInput* in, ArgbPixel colour, Fixed x, Fixed y, int32_t size,
                         World* output) {
  const int16_t scaledSize =
      static_cast<int16_t>(size * static_cast<double>(in->downsampleXNum) / static_cast<double>(in->downsampleXDen));
  const DrawingPortBlock* block = reinterpret_cast<const DrawingPortBlock*>(*output->drawingPort);

  CGrafPtr savedPort;
  GDHandle savedDevice;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(block->port, block->device);
  RGBColor savedBack, savedFore;
  GetBackColor(&savedBack);
  GetForeColor(&savedFore);
  const RGBColor black = {0, 0, 0};
  RGBBackColor(&black);
  const RGBColor fore = {static_cast<uint16_t>(colour.red * 257), static_cast<uint16_t>(colour.green * 257),
                         static_cast<uint16_t>(colour.blue * 257)};
  RGBForeColor(&fore);
  GrafPort* port = block->port;
  const int16_t savedFont = port->txFont;
  const uint8_t savedFace = port->txFace;
  const int16_t savedMode = port->txMode;
  const int16_t savedSize = port->txSize;

  const char* fontName = EffectText(in, kTextFontName);
  unsigned char pascalName[256];
  const size_t nameLength = std::strlen(fontName) < 255 ? std::strlen(fontName) : 255;
  pascalName[0] = static_cast<unsigned char>(nameLength);
  std::memcpy(pascalName + 1, fontName, nameLength);
  int16_t fontNumber = 0;
  GetFNum(pascalName, &fontNumber);
  TextFont(fontNumber);
  TextSize(scaledSize);
  TextFace(0);
  TextMode(0);

  Rect box;
  MeasureTextBox(in, text, &box);
  // The box's top-left corner at the position rounded to the nearest pixel, halves up.
  _OffsetRect(&box, static_cast<int16_t>((x + 0x8000) >> 16), static_cast<int16_t>((y + 0x8000) >> 16));
  TextBox(text, static_cast<int32_t>(std::strlen(text)), &box, 0);

  TextFont(savedFont);
  TextSize(savedSize);
  TextFace(savedFace);
  TextMode(savedMode);
  RGBBackColor(&savedBack);
  RGBForeColor(&savedFore);
  SetGWorld(savedPort, savedDevice);

  const Rect bounds = {0, 0, static_cast<int16_t>(output->height), static_cast<int16_t>(output->width)};
  Rect visible;
  if (!SectRect(&box, &bounds, &visible)) return 0;
  int32_t answer = 0;
  for (int32_t v = visible.top; v < visible.bottom && answer == 0; ++v) {
    ArgbPixel* row = output->data + static_cast<intptr_t>(output->rowBytes / 4) * v;
    for (int32_t h = visible.left; h < visible.right; ++h) row[h].alpha = 255;
    answer = in->actions.checkAbort(in->effectRef);
  }
  return answer;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  const int32_t mode = params[kParamMode]->u.popup.value;
  int32_t time = in->currentTime;
  uint32_t scale = in->timeScale;

  int32_t result = in->utils->copyWorld(in->effectRef, &params[0]->u.layer, output, nullptr, nullptr);
  if (result == 0) {
    bool accepted = true;
    if (mode == kModeDisplayEncoded) {
      // Decoded into locals: a frame without a valid code keeps the current time, and
      // nothing is drawn for it.
      int32_t codeTime = 0;
      uint32_t codeScale = 0;
      accepted = DecodeTimecode(&codeTime, &codeScale, output);
      if (accepted) {
        time = codeTime;
        scale = codeScale;
      }
    }
    // The code goes in before any drawing, so that a box placed over the bottom row
    // covers it.
    if (mode == kModeEncode || mode == kModeEncodeAndDisplay) EncodeTimecode(&time, &scale, output);

    char text[kTextBytes];
    if (mode != kModeEncode && accepted &&
        FormatTime(in, time, scale, params[kParamTimeUnits]->u.slider.value,
                   params[kParamStartingFrame]->u.slider.value, params[kParamDisplayFormat]->u.popup.value, text)) {
      result = DrawTimecodeText(text, in, params[kParamTextColor]->u.color.value, params[kParamTextPosition]->u.point.x,
                                params[kParamTextPosition]->u.point.y, params[kParamTextSize]->u.slider.value, output);
    }
  }
  return result == kResultUserStop ? 0 : result;
}

}  // namespace

const EffectDefinition kEffect = {
    "Timecode",  // display name
    4021,        // string-table number
    2,           // major version
    0,           // minor version
    0x4,         // global flags
    false,       // flags are OR-ed in
    kTexts,
    "Timecode could not be initialized.",
    DefineParams,
    RenderFrame,
};
