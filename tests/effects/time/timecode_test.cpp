// Timecode, loaded and driven as the host would: its parameters, the text it burns in
// (read from the host library's log of TextBox calls and from the pixels drawn), the
// encoded timecode in the bottom row's alpha bits, and the drawing port it borrows.
#include "effect_catalog.h"
#include "effect_fixture.h"
#include "text_ports.h"
#include "toolbox_state.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::BitmapFont;
using standin::EffectSession;
using standin::Image;
using standin::TextPorts;

// The values follow the Mode popup's choice order at d[0], whose default is 2, Display Current.
enum Mode { kDisplayEncoded = 1, kDisplayCurrent = 2, kEncode = 3, kEncodeAndDisplay = 4 };
enum Format { kSmpte = 1, kFrameNumbers = 2 };
// Value(n) counts parameters from 1, and definitions() from 0, so kMode's record is d[0] and
// kColour's is d[6].
enum Param { kMode = 1, kFormat = 2, kUnits = 3, kStart = 4, kPosition = 5, kSize = 6, kColour = 7 };

class TimecodeTest : public EffectTest {
 protected:
  EffectSession& StartTimecode(Image* input) {
    EffectSession& s = Start("Timecode");
    s.SetInput(input);
    return s;
  }
  static void Set(EffectSession& s, Mode mode, int32_t time, uint32_t scale) {
    s.Value(kMode).u.popup.value = mode;
    s.in.currentTime = time;
    s.in.timeScale = scale;
  }
  // Position is a 16.16 fixed point, so whole pixels are multiplied by 65536, and size is the Text
  // Size integer slider.
  static void Place(EffectSession& s, int32_t x, int32_t y, int32_t size) {
    s.Value(kPosition).u.point.x = x * 65536;
    s.Value(kPosition).u.point.y = y * 65536;
    s.Value(kSize).u.slider.value = size;
  }
  // The texts drawn since the last reset.
  static std::vector<std::string> Drawn() {
    std::vector<std::string> texts;
    for (const standin::TextBoxCall& call : TextPorts::Get().textBoxes) texts.push_back(call.text);
    return texts;
  }
  // Bit 0 of the alpha in the layer's last row, where the encoder writes its bits.
  static uint8_t CodeBit(const Image& image, int32_t x) { return image.At(x, image.height() - 1).alpha & 1; }
};

TEST_F(TimecodeTest, StartsWithItsConstantsAndAboutText) {
  EffectSession& s = Load("Timecode");
  // A flag already set beforehand must survive, so StartUp has to OR its global flags in and not
  // overwrite them.
  s.out.flags = 0x100000;
  ASSERT_EQ(s.StartUp(), 0);
  const EffectCatalogEntry* entry = FindEffect("Timecode");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(s.out.version, entry->versionWord);
  EXPECT_EQ(s.out.flags, 0x100000u | entry->globalFlags);
  EXPECT_EQ(host().log.Entries()[0], "makeStringTable 4021 Timecode");
  ASSERT_EQ(s.About(), 0);
  EXPECT_EQ(std::string(s.out.message), "Timecode, v2.0\r\rKinemix plug-in effects collection.\r\r"
                                        "Burn the time of each frame into the image, or encode it invisibly." +
                                            std::string(46, ' '));
  EXPECT_EQ(s.ShutDown(), 0);
  // Nothing the effect took from the host is still live after ShutDown.
  EXPECT_EQ(host().Live(), (standin::LiveCounts{0, 0, 0, 0, 0}));
}

TEST_F(TimecodeTest, DefinesSevenParametersInOneReusedRecord) {
  EffectSession& s = Start("Timecode");
  // Eight in the count against seven records, as for Ramp.
  EXPECT_EQ(s.out.paramCount, 8);
  const std::vector<ParamRecord>& d = s.definitions();
  ASSERT_EQ(d.size(), 7u);
  const char* names[] = {"Mode", "Display Format", "Time Units", "Starting Frame", "Text Position", "Text Size",
                         "Text Color"};
  const int32_t kinds[] = {kParamPopup, kParamPopup, kParamIntSlider, kParamIntSlider,
                           kParamPoint, kParamIntSlider, kParamColor};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(d[i].kind, kinds[i]);
    EXPECT_STREQ(d[i].name, names[i]);
    EXPECT_EQ(d[i].paramFlags, 0);
  }
  EXPECT_EQ(d[0].u.popup.value, 2);
  EXPECT_EQ(d[0].u.popup.defaultChoice, 2);
  EXPECT_EQ(d[0].u.popup.choiceCount, 4);
  EXPECT_STREQ(d[0].u.popup.choices,
               "Display Encoded Timecode|Display Current Timecode|Encode Current Timecode|"
               "Encode & Display Current Timecode");
  EXPECT_EQ(d[1].u.popup.value, 1);
  EXPECT_EQ(d[1].u.popup.defaultChoice, 1);
  EXPECT_EQ(d[1].u.popup.choiceCount, 2);
  EXPECT_STREQ(d[1].u.popup.choices, "SMPTE HH:MM:SS:FF|Frame numbers");

  struct Slider {
    int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;
  };
  const Slider sliders[] = {{1, 100, 1, 100, 30}, {-100000, 100000, -30, 30, 0}, {8, 128, 8, 128, 36}};
  const size_t sliderIndex[] = {2, 3, 5};
  for (int i = 0; i < 3; ++i) {
    const SliderValue& v = d[sliderIndex[i]].u.slider;
    SCOPED_TRACE(names[sliderIndex[i]]);
    EXPECT_EQ(v.validMin, sliders[i].validMin);
    EXPECT_EQ(v.validMax, sliders[i].validMax);
    EXPECT_EQ(v.sliderMin, sliders[i].sliderMin);
    EXPECT_EQ(v.sliderMax, sliders[i].sliderMax);
    EXPECT_EQ(v.defaultValue, sliders[i].defaultValue);
    EXPECT_EQ(v.value, sliders[i].defaultValue);
  }
  // Only Text Size empties the two slider texts.
  EXPECT_STREQ(d[5].u.slider.text1, "");
  EXPECT_STREQ(d[5].u.slider.text2, "");

  const PointValue& point = d[4].u.point;
  // The point's current value and its default are pinned separately: (0, 1) against (10, 10)
  // pixels in 16.16.
  EXPECT_EQ(point.x, 0);
  EXPECT_EQ(point.y, 1);
  EXPECT_EQ(point.flag, 0);
  EXPECT_EQ(point.defaultX, 10 << 16);
  EXPECT_EQ(point.defaultY, 10 << 16);
  EXPECT_EQ(d[6].u.color.value, (ArgbPixel{255, 255, 255, 255}));
  EXPECT_EQ(d[6].u.color.defaultValue, (ArgbPixel{255, 255, 255, 255}));
  // The last three names are copied with formatString.
  EXPECT_EQ(host().log.Count("formatString"), 3);
  EXPECT_EQ(s.ShutDown(), 0);
}

// For refused = n the n−1 accepted records stay, addParam is called exactly n times with no retry,
// and the count keeps its -1 marker unless the seventh is refused, which shows the count is
// written before the last addParam. For example, refused = 3 leaves 2 records, 3 calls and -1.
TEST_F(TimecodeTest, ARefusedParameterEndsTheDefinitionAndOnlyTheLastWritesTheCount) {
  for (int refused = 1; refused <= 7; ++refused) {
    SCOPED_TRACE(refused);
    host().Reset();
    EffectSession& s = Load("Timecode");
    ASSERT_EQ(s.StartUp(), 0);
    s.out.paramCount = -1;
    host().faults.FailAt("addParam", refused, -1234);
    EXPECT_EQ(s.DefineParams(), -1234);
    EXPECT_EQ(s.definitions().size(), static_cast<size_t>(refused - 1));
    EXPECT_EQ(host().log.Count("addParam"), refused);
    EXPECT_EQ(s.out.paramCount, refused == 7 ? 8 : -1);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// time and scale are the host's current time and time scale, units is Time Units (frames per
// second), and start is Starting Frame.
struct TextCase {
  int32_t time;
  uint32_t scale;
  int32_t units;
  int32_t start;
  Format format;
  const char* text;
};

TEST_F(TimecodeTest, ShowsTheFrameCountExactlyAtEveryBoundary) {
  // Worked cases: 3600 / 600 is 6 s, which at 30 units gives 180 frames. A start of -200 at time 0
  // is −6 s −20 f, each field negated. -90001 at 25 is 90000 + 1 frames, "-1:00:00:-1". Start
  // 100000 at 30 is 3333 s and 10 f, so 55 min 33 s. 7260 s at one unit is 2 h 1 min. Time 3 at
  // scale 50 and 25 units is 1.5 frames, shown as 1. Frame numbers pad to six places with the sign
  // taking one of them.
  const TextCase cases[] = {
      {3600, 600, 30, 0, kSmpte, "00:00:06:00"},
      {3600, 600, 30, 0, kFrameNumbers, "000180"},
      {0, 30, 30, -200, kSmpte, "00:00:-6:-20"},
      {0, 30, 30, -200, kFrameNumbers, "-00200"},
      {-1, 25, 25, 0, kSmpte, "00:00:00:-1"},
      {-90001, 25, 25, 0, kSmpte, "-1:00:00:-1"},
      // Frames whose count a division in floating point brings just below the whole.
      {29, 25, 25, 0, kSmpte, "00:00:01:04"},
      {57, 25, 25, 0, kSmpte, "00:00:02:07"},
      {116, 25, 25, 0, kFrameNumbers, "000116"},
      {2460, 600, 30, 0, kSmpte, "00:00:04:03"},
      {1500, 25, 25, 0, kSmpte, "00:01:00:00"},
      {90000, 25, 25, 0, kSmpte, "01:00:00:00"},
      {0, 30, 30, 100000, kSmpte, "00:55:33:10"},
      {7260, 1, 1, 0, kSmpte, "02:01:00:00"},
      // Half a frame past a whole one still shows the whole one.
      {3, 50, 25, 0, kSmpte, "00:00:00:01"},
      // A count beyond 32 bits shows the largest the text can hold.
      {2147483647, 1, 100, 0, kFrameNumbers, "2147483647"},
  };
  Image input(8, 4);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    host().Reset();
    EffectSession& s = StartTimecode(&input);
    Set(s, kDisplayCurrent, c.time, c.scale);
    s.Value(kUnits).u.slider.value = c.units;
    s.Value(kStart).u.slider.value = c.start;
    s.Value(kFormat).u.popup.value = c.format;
    ASSERT_EQ(s.Render(), 0);
    // Each render must make exactly one TextBox call, with exactly that text.
    EXPECT_EQ(Drawn(), std::vector<std::string>{c.text});
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(TimecodeTest, EncodesTimeScaleAndCheckInTheBottomRowsLowAlphaBits) {
  // Alpha 0xAA has bit 0 clear, so every bit the encoder sets shows as a changed alpha.
  std::unique_ptr<Image> input = ImageBuilder(80, 3).Fill(ArgbPixel{0xAA, 1, 2, 3}).Build();
  EffectSession& s = StartTimecode(input.get());
  Set(s, kEncode, 1, 30);
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(Drawn().empty());  // mode 3 draws nothing
  // Time 1 sets bit 31; scale 30 bits 59 to 62; the check 31 bits 75 to 79.
  std::vector<int32_t> ones = {31, 59, 60, 61, 62, 75, 76, 77, 78, 79};
  const Image& out = *s.output();
  for (int32_t x = 0; x < 80; ++x) {
    SCOPED_TRACE(x);
    const bool one = std::find(ones.begin(), ones.end(), x) != ones.end();
    EXPECT_EQ(out.At(x, 2), (ArgbPixel{static_cast<uint8_t>(0xAA | (one ? 1 : 0)), 1, 2, 3}));
    // The rows above the last one pass through untouched.
    EXPECT_EQ(out.At(x, 1), input->At(x, 1));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(TimecodeTest, OnlyLayersOfEightyPixelsAndOneRowCarryACode) {
  struct Size {
    int32_t width, height;
    bool carries;
  };
  // 80 columns hold the 32 + 32 + 16 code bits, so 79 is too narrow and a layer with no rows has
  // nowhere to write.
  for (const Size& size : {Size{79, 2, false}, Size{80, 2, true}, Size{80, 1, true}, Size{80, 0, false}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    host().Reset();
    std::unique_ptr<Image> input = ImageBuilder(size.width, size.height).Fill(ArgbPixel{0, 9, 9, 9}).Build();
    EffectSession& s = StartTimecode(input.get());
    // Time 0x7FFF0001 (2147418113) with scale 0xFFFFFFFF checks the extreme values and the
    // modulo-65536 wrap of the check.
    Set(s, kEncode, 0x7FFF0001, 0xFFFFFFFF);
    ASSERT_EQ(s.Render(), 0);
    int changed = 0;
    for (int32_t y = 0; y < size.height; ++y) {
      for (int32_t x = 0; x < size.width; ++x) changed += s.output()->At(x, y) != input->At(x, y);
    }
    EXPECT_EQ(changed > 0, size.carries);

    // Decoding the encoded frame shows the encoded time; without a code nothing is drawn.
    host().log.Clear();
    TextPorts::Get().textBoxes.clear();
    // A copy of the first render's output becomes the input of the decoding render.
    Image encoded(size.width, size.height);
    for (int32_t y = 0; y < size.height; ++y) {
      for (int32_t x = 0; x < size.width; ++x) encoded.At(x, y) = s.output()->At(x, y);
    }
    s.SetInput(&encoded);
    Set(s, kDisplayEncoded, 0, 30);
    s.Value(kFormat).u.popup.value = kFrameNumbers;
    // One unit with frame numbers shows the decoded seconds directly.
    s.Value(kUnits).u.slider.value = 1;
    ASSERT_EQ(s.Render(), 0);
    // Scale 0xFFFFFFFF counts as -1: time / -1 seconds.
    EXPECT_EQ(Drawn(), size.carries ? std::vector<std::string>{"-2147418113"} : std::vector<std::string>{});
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// An 80 × 2 layer carrying time and scale with the given check, alpha bits 7..1 set.
std::unique_ptr<Image> CodedLayer(int32_t time, uint32_t scale, uint32_t check) {
  // Alpha 0xFE sets bits 7 to 1, so only bit 0 carries code. The check keeps its low 16 bits,
  // written after the two 32-bit fields.
  std::unique_ptr<Image> layer = ImageBuilder(80, 2).Fill(ArgbPixel{0xFE, 40, 50, 60}).Build();
  const uint64_t bits[] = {static_cast<uint32_t>(time), scale, check};
  const int widths[] = {32, 32, 16};
  int32_t x = 0;
  for (int field = 0; field < 3; ++field) {
    for (int bit = widths[field] - 1; bit >= 0; --bit, ++x) {
      layer->At(x, 1).alpha = static_cast<uint8_t>(0xFE | ((bits[field] >> bit) & 1));
    }
  }
  return layer;
}

TEST_F(TimecodeTest, DisplaysOnlyACodeWhoseScaleAndCheckHold) {
  struct CodeCase {
    int32_t time;
    uint32_t scale;
    uint32_t check;
    int32_t units;
    Format format;
    const char* text;  // NULL: rejected, nothing drawn
  };
  // A code holds when the scale is nonzero and the check equals (time + scale) mod 65536: 3600 +
  // 600 = 4200, and -600 + 600 = 0.
  const CodeCase cases[] = {
      {3600, 600, 4200, 30, kSmpte, "00:00:06:00"},
      {-600, 600, 0, 30, kSmpte, "00:00:-1:00"},
      {70000, 1, (70000 + 1) & 0xFFFF, 1, kFrameNumbers, "070000"},  // the check wraps modulo 65536
      {3600, 600, 4201, 30, kSmpte, nullptr},                         // check mismatch
      {5, 0, 5, 30, kSmpte, nullptr},  // scale 0 is rejected even with a matching check
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.time);
    host().Reset();
    std::unique_ptr<Image> layer = CodedLayer(c.time, c.scale, c.check);
    EffectSession& s = StartTimecode(layer.get());
    // The current time would show as 999 / 30 seconds, so any text drawn here has to come from the
    // code.
    Set(s, kDisplayEncoded, 999, 30);  // the current time is never shown in this mode
    s.Value(kUnits).u.slider.value = c.units;
    s.Value(kFormat).u.popup.value = c.format;
    // On an 80 × 2 layer a box at (70, 70) draws no pixel, so the output can be compared with the
    // layer unchanged.
    Place(s, 70, 70, 8);  // the box lies outside the layer
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(Drawn(), c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    // The frame is the layer itself.
    EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "timecode_decode"));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// The second render decodes the stamped frame: the opaque box written over the last row changes
// the code's alpha bits, so the check fails and nothing is drawn.
TEST_F(TimecodeTest, ABoxOverTheCodeSpoilsItButOneBesideItDoesNot) {
  // Text Size 8 draws a box 12 rows high; at y = 30 it covers the bottom row of a 40-row
  // layer, at y = 0 it does not.
  for (int32_t y : {0, 30}) {
    SCOPED_TRACE(y);
    host().Reset();
    std::unique_ptr<Image> input = ImageBuilder(100, 40).Fill(ArgbPixel{0x80, 10, 10, 10}).Build();
    EffectSession& s = StartTimecode(input.get());
    Set(s, kEncodeAndDisplay, 3600, 600);
    Place(s, 0, y, 8);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(Drawn(), std::vector<std::string>{"00:00:06:00"});
    Image stamped(100, 40);
    for (int32_t v = 0; v < 40; ++v) {
      for (int32_t h = 0; h < 100; ++h) stamped.At(h, v) = s.output()->At(h, v);
    }

    TextPorts::Get().textBoxes.clear();
    s.SetInput(&stamped);
    Set(s, kDisplayEncoded, 0, 30);
    ASSERT_EQ(s.Render(), 0);
    if (y == 30) {
      EXPECT_TRUE(Drawn().empty());
    } else {
      EXPECT_EQ(Drawn(), std::vector<std::string>{"00:00:06:00"});
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(TimecodeTest, MakesOpaqueOnlyTheBoxInsideTheLayer) {
  struct BoxCase {
    Fixed x, y;
    Rect opaque;  // expected, in the 40 × 20 layer
  };
  // Text Size 8, eleven characters: a box of 68 × 12 pixels. Positions round halves up.
  const BoxCase cases[] = {
      {-(30 << 16), 15 << 16, {15, 0, 20, 38}},
      {(2 << 16) + 0x8000, (3 << 16) - 0x8001, {2, 3, 14, 40}},
      {-(10 << 16) - 0x8000, 0, {0, 0, 12, 40}},  // -10.5 rounds to -10
      {100 << 16, 100 << 16, {0, 0, 0, 0}},
      {-(68 << 16), 0, {0, 0, 0, 0}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    host().Reset();
    Image input(40, 20);
    EffectSession& s = StartTimecode(&input);
    Set(s, kDisplayCurrent, 0, 30);
    s.Value(kPosition).u.point.x = c.x;
    s.Value(kPosition).u.point.y = c.y;
    s.Value(kSize).u.slider.value = 8;
    ASSERT_EQ(s.Render(), 0);
    ASSERT_EQ(TextPorts::Get().textBoxes.size(), 1u);
    int wrong = 0;
    for (int32_t v = 0; v < 20; ++v) {
      for (int32_t h = 0; h < 40; ++h) {
        const bool inside = v >= c.opaque.top && v < c.opaque.bottom && h >= c.opaque.left && h < c.opaque.right;
        // Input(40, 20) starts fully transparent, so only the drawn box may reach alpha 255.
        wrong += s.output()->At(h, v).alpha != (inside ? 255 : 0);
      }
    }
    EXPECT_EQ(wrong, 0) << fixtures::DumpPam("timecode_box", s.output()->world);
    // One checkAbort per opaque row.
    EXPECT_EQ(host().log.Count("checkAbort"), c.opaque.bottom - c.opaque.top);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(TimecodeTest, ScalesTheTextSizeByTheHorizontalDownsampleFactor) {
  struct SizeCase {
    int32_t size, num;
    uint32_t den;
    int16_t drawn;
    Rect box;
  };
  // The size is multiplied by num/den and truncated: 36 × 1/2 = 18, 37 × 1/2 = 18.5 → 18, and 16 ×
  // 1/3 = 5.33 → 5. The position is not scaled.
  const SizeCase cases[] = {
      {36, 1, 2, 18, {10, 20, 30, 156}},   // 2 pixels a cell: 11 × 12 + 1 wide, 20 high
      {37, 1, 2, 18, {10, 20, 30, 156}},
      {36, 1, 1, 36, {10, 20, 50, 288}},   // 4 pixels a cell
      {16, 1, 3, 5, {10, 20, 22, 88}},     // 1 pixel a cell: 67 wide, 10 high
  };
  Image input(8, 8);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    host().Reset();
    EffectSession& s = StartTimecode(&input);
    s.in.downsampleXNum = c.num;
    s.in.downsampleXDen = c.den;
    Place(s, 20, 10, c.size);
    ASSERT_EQ(s.Render(), 0);
    ASSERT_EQ(TextPorts::Get().textBoxes.size(), 1u);
    const standin::TextBoxCall& call = TextPorts::Get().textBoxes[0];
    EXPECT_EQ(call.size, c.drawn);
    EXPECT_EQ(call.box.top, c.box.top);
    EXPECT_EQ(call.box.left, c.box.left);
    EXPECT_EQ(call.box.bottom, c.box.bottom);
    EXPECT_EQ(call.box.right, c.box.right);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(TimecodeTest, AUserStopIsNoErrorButOtherAnswersAreReturned) {
  struct StopCase {
    const char* service;
    int call;
    int32_t code;
    int32_t result;
    int opaqueRows;  // of the 12 the box covers
  };
  // 517 ends the render quietly with result 0, while any other code is returned as it is. A
  // failure on the nth checkAbort leaves n rows opaque, so the check comes after each row is
  // written. A failing copyWorld stops the render before any row or text is drawn.
  const StopCase cases[] = {
      {"checkAbort", 1, 517, 0, 1},
      {"checkAbort", 3, 7, 7, 3},
      {"copyWorld", 1, 517, 0, 0},
      {"copyWorld", 1, -108, -108, 0},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " " << c.code);
    host().Reset();
    Image input(80, 20);
    EffectSession& s = StartTimecode(&input);
    Set(s, kDisplayCurrent, 0, 30);
    Place(s, 0, 0, 8);
    host().faults.FailAt(c.service, c.call, c.code);
    EXPECT_EQ(s.Render(), c.result);
    int opaqueRows = 0;
    // Column 0 lies inside the box placed at (0, 0), so its opaque rows count the rows written.
    for (int32_t v = 0; v < 20; ++v) opaqueRows += s.output()->At(0, v).alpha == 255;
    EXPECT_EQ(opaqueRows, c.opaqueRows);
    if (std::string(c.service) == "copyWorld") {
      EXPECT_TRUE(Drawn().empty());
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(TimecodeTest, DrawsInTheOutputsPortAndPutsThePortBackAsItWas) {
  Image input(16, 16);
  EffectSession& s = StartTimecode(&input);
  Set(s, kDisplayCurrent, 0, 30);
  s.Value(kColour).u.color.value = ArgbPixel{255, 200, 100, 1};
  // The port gets font, size, face, mode and colours unlike those used for drawing, so a missed
  // restore shows in the checks after Render.
  standin::DrawingPort& port = s.outputPort();
  port.record.txFont = 3;
  port.record.txSize = 9;
  port.record.txFace = 2;
  port.record.txMode = 8;
  port.fore = RGBColor{1, 2, 3};
  port.back = RGBColor{4, 5, 6};
  TextPorts& ports = TextPorts::Get();
  const CGrafPtr screen = ports.currentPort;
  const GDHandle device = ports.currentDevice;
  ASSERT_EQ(s.Render(), 0);

  ASSERT_EQ(ports.textBoxes.size(), 1u);
  const standin::TextBoxCall& call = ports.textBoxes[0];
  EXPECT_EQ(call.port, &port.record);
  // The font number is looked up by name through GetFNum.
  EXPECT_EQ(call.font, 4);  // "monaco"
  EXPECT_EQ(call.size, 36);
  EXPECT_EQ(call.face, 0);
  EXPECT_EQ(call.mode, 0);
  EXPECT_EQ(call.justification, 0);
  // The 8-bit colour channels are widened to 16 bits by × 257, so 200 becomes 51400 and 255
  // becomes 65535.
  EXPECT_EQ(call.fore.red, 200 * 257);
  EXPECT_EQ(call.fore.green, 100 * 257);
  EXPECT_EQ(call.fore.blue, 1 * 257);
  EXPECT_EQ(call.back.red | call.back.green | call.back.blue, 0);
  EXPECT_EQ(host().log.EntriesOf("GetFNum"), std::vector<std::string>{"GetFNum monaco"});
  // Two SetGWorld calls: one to draw in the output's port and one to put back the port and device
  // that were current.
  EXPECT_EQ(host().log.EntriesOf("SetGWorld").size(), 2u);

  EXPECT_EQ(port.record.txFont, 3);
  EXPECT_EQ(port.record.txSize, 9);
  EXPECT_EQ(port.record.txFace, 2);
  EXPECT_EQ(port.record.txMode, 8);
  EXPECT_EQ(port.fore.red, 1);
  EXPECT_EQ(port.fore.blue, 3);
  EXPECT_EQ(port.back.red, 4);
  EXPECT_EQ(port.back.blue, 6);
  EXPECT_EQ(ports.currentPort, screen);
  EXPECT_EQ(ports.currentDevice, device);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(TimecodeTest, TheDrawnDigitsShowInTheOutput) {
  // Opaque grey; "00:00:01:04" in size 8 (one pixel a glyph cell) at (3, 2), yellow.
  std::unique_ptr<Image> input = ImageBuilder(80, 16).Fill(ArgbPixel{255, 128, 128, 128}).Build();
  EffectSession& s = StartTimecode(input.get());
  // Time 29 at scale 25 is 1.16 s, which at 25 units gives 29 frames, 1 s and 4 f.
  Set(s, kDisplayCurrent, 29, 25);
  s.Value(kUnits).u.slider.value = 25;
  s.Value(kColour).u.color.value = ArgbPixel{255, 255, 255, 0};
  Place(s, 3, 2, 8);
  ASSERT_EQ(s.Render(), 0);
  const std::string text = "00:00:01:04";
  ASSERT_EQ(Drawn(), std::vector<std::string>{text});

  // The box spans 68 × 12 pixels from (3, 2): black, with each glyph's cells in yellow
  // one cell below the box's top; the rest of the frame is the grey layer.
  const ArgbPixel grey = {255, 128, 128, 128}, black = {255, 0, 0, 0}, yellow = {255, 255, 255, 0};
  int wrong = 0;
  for (int32_t v = 0; v < 16; ++v) {
    for (int32_t h = 0; h < 80; ++h) {
      ArgbPixel want = grey;
      if (v >= 2 && v < 14 && h >= 3 && h < 71) {
        want = black;
        // Each character takes 6 columns, 5 of them cells from the glyph. Glyph rows start one row
        // below the box's top and run for 7. Bit 0x10 is the leftmost cell.
        const int32_t row = v - 2 - 1, column = h - 3, character = column / 6, cell = column % 6;
        if (row >= 0 && row < 7 && character < 11 && cell < 5 &&
            (BitmapFont::GlyphRow(text[character], row) & (0x10 >> cell)) != 0) {
          want = yellow;
        }
      }
      wrong += s.output()->At(h, v) != want;
    }
  }
  EXPECT_EQ(wrong, 0) << "frame: " << fixtures::DumpPam("timecode_digits", s.output()->world);
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
