// The routines the channel effects share: the requested-area PrepareFrame, the centred
// placement of a layer of another size, and the channel bytes from the host's pixel
// measures.
#include "effect_fixture.h"

#include "channel/centred_rects.h"
#include "channel/pixel_measures.h"
#include "channel/requested_area.h"

#include <cstring>

namespace {

// PrepareFrame sizes the output to the requested extent and sets the origin to the negated
// top-left. For example, {-10, -20, 100, 200} gives width 200 − (−20) = 220, height 110 and origin
// (10, 20). In the last case, negating −32768 in 16 bits wraps back to −32768.
TEST(RequestedAreaTest, TheBufferIsTheRequestedAreaWithTheLayerOriginInside) {
  struct Case {
    Rect area;
    int32_t width, height;
    int16_t originV, originH;
  };
  const Case cases[] = {
      {{0, 0, 480, 640}, 640, 480, 0, 0},
      {{-10, -20, 100, 200}, 220, 110, 10, 20},
      {{5, 7, 5, 7}, 0, 0, -5, -7},                        // empty
      {{-30, -40, 600, 700}, 740, 630, 30, 40},            // larger than any layer: kept whole
      {{-32768, -32768, 32767, 32767}, 65535, 65535, -32768, -32768},  // 16-bit negation of -32768
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.area.top << "," << c.area.left << "," << c.area.bottom << "," << c.area.right);
    EffectOutput out;
    // Filling the record with 0x5A makes any field PrepareFrame leaves alone keep a known pattern,
    // so the flags check shows that it never writes them.
    std::memset(&out, 0x5A, sizeof out);
    const uint32_t flags = out.flags;
    World output;
    std::memset(&output, 0, sizeof output);
    output.extent = c.area;
    EXPECT_EQ(PrepareFrame(nullptr, &out, nullptr, &output), 0);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(out.origin.v, c.originV);
    EXPECT_EQ(out.origin.h, c.originH);
    EXPECT_EQ(out.flags, flags);
  }
}

// Only the low 16 bits of the origin reach the render origin: 0x00010014 keeps 0x0014, which is
// 20.
TEST(RequestedAreaTest, TheRenderOriginIsTheLow16BitsOfTheHostsOrigin) {
  EffectInput in;
  std::memset(&in, 0, sizeof in);
  in.originH = 0x00010014;  // a high word the effects do not read
  in.originV = -10;
  const Point16 origin = RenderOrigin(&in);
  EXPECT_EQ(origin.h, 20);
  EXPECT_EQ(origin.v, -10);
}

// On each axis the size difference is split in half. Here 13 from 10 differs by 3, giving a
// destination start of 3 / 2 = 1, while 10 from 13 gives a source start of (3 + 1) / 2 = 2.
TEST(CentredRectsTest, ASourceIsPlacedUnscaledInTheMiddle) {
  struct Axis {
    int16_t buffer, source;
    int16_t srcStart, srcEnd, dstStart, dstEnd;
  };
  const Axis axes[] = {
      {13, 10, 0, 10, 1, 11},    // smaller: the extra pixel of an odd difference after it
      {10, 13, 2, 12, 0, 10},    // larger: the extra pixel cut from its start
      {10, 10, 0, 10, 0, 10},
      {12, 10, 0, 10, 1, 11},
      {10, 12, 1, 11, 0, 10},
      {1, 4, 2, 3, 0, 1},
      {4, 1, 0, 1, 1, 2},
  };
  // Every horizontal case is paired with every vertical one (7 × 7), so the two axes are checked
  // independently.
  for (const Axis& h : axes) {
    for (const Axis& v : axes) {
      SCOPED_TRACE(testing::Message() << "width " << h.buffer << " from " << h.source << ", height " << v.buffer
                                      << " from " << v.source);
      Rect src, dst;
      CentredRects(h.buffer, v.buffer, h.source, v.source, &src, &dst);
      EXPECT_EQ(src.left, h.srcStart);
      EXPECT_EQ(src.right, h.srcEnd);
      EXPECT_EQ(dst.left, h.dstStart);
      EXPECT_EQ(dst.right, h.dstEnd);
      EXPECT_EQ(src.top, v.srcStart);
      EXPECT_EQ(src.bottom, v.srcEnd);
      EXPECT_EQ(dst.top, v.dstStart);
      EXPECT_EQ(dst.bottom, v.dstEnd);
    }
  }
}

class PixelMeasuresTest : public ServiceTest {};

// Luminance 12799 comes out as byte 127 after the division by 100. Hue, lightness and saturation
// give their low byte, and an unknown selector such as 11 gives 0.
TEST_F(PixelMeasuresTest, SelectorsGiveChannelsMeasuresAndConstants) {
  const PixelMeasures measures = HostPixelMeasures(&utils());
  const ArgbPixel pixel = {77, 0, 173, 232};  // luminance × 100 = 12799
  int32_t hue = 0, lightness = 0, saturation = 0;
  ASSERT_EQ(utils().pixelHue(ref(), &pixel, &hue), 0);
  ASSERT_EQ(utils().pixelLightness(ref(), &pixel, &lightness), 0);
  ASSERT_EQ(utils().pixelSaturation(ref(), &pixel, &saturation), 0);
  struct Case {
    int32_t selector;
    int expected;
  };
  const Case cases[] = {
      {kSelectRed, 0},         {kSelectGreen, 173},           {kSelectBlue, 232},
      {kSelectAlpha, 77},      {kSelectLuminance, 127},       {kSelectHue, hue & 255},
      {kSelectLightness, lightness & 255}, {kSelectSaturation, saturation & 255},
      {kSelectFull, 255},      {kSelectOff, 0},               {11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector);
    // Starting at 99 shows whether the routine wrote the byte at all.
    uint8_t byte = 99;
    EXPECT_EQ(SelectedByte(measures, ref(), c.selector, &pixel, &byte), 0);
    EXPECT_EQ(byte, c.expected);
  }
}

// The measure's failure code comes back unchanged, and the byte is forced to 0 rather than left at
// 99.
TEST_F(PixelMeasuresTest, AFailingMeasureGivesZeroAndItsResult) {
  const PixelMeasures measures = HostPixelMeasures(&utils());
  const ArgbPixel pixel = {255, 200, 100, 50};
  for (const char* service : {"pixelLuminance", "pixelHue", "pixelLightness", "pixelSaturation"}) {
    SCOPED_TRACE(service);
    // Clearing the faults first keeps the previous service's fault from failing this pass.
    host().faults.Clear();
    host().faults.FailAt(service, 1, 31);
    // Each service is paired with the selector that makes MeasuredByte call it.
    const int32_t selector = std::string(service) == "pixelLuminance" ? kSelectLuminance
                             : std::string(service) == "pixelHue"     ? kSelectHue
                             : std::string(service) == "pixelLightness" ? kSelectLightness
                                                                        : kSelectSaturation;
    uint8_t byte = 99;
    EXPECT_EQ(MeasuredByte(measures, ref(), selector, &pixel, &byte), 31);
    EXPECT_EQ(byte, 0);
  }
}

}  // namespace
