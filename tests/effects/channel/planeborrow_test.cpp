// Set Channels through the stand-in host: each channel from its source layer and
// selector, sources fitted by stretching or centring, and the work buffer and sources
// handed back on every path.
#include "effect_fixture.h"

#include <algorithm>
#include <string>

namespace {

using standin::EffectSession;
using standin::Image;

// The popup values run from 1 to 10 in the order listed. SelectorByte gives 0 for any value it has
// no case for, which includes kOff and 11.
enum Selector { kRed = 1, kGreen, kBlue, kAlpha, kLuminance, kHue, kLightness, kSaturation, kFull, kOff };
// Channels 1 to 4 use parameters 1 to 8 (alpha, c = 4, takes 7 and 8), so the stretch checkbox is
// the parameter after them.
enum Params { kStretch = 9 };
// Source layer of output channel c (1 red .. 4 alpha) is parameter 2c − 1, its selector 2c.
int SourceParam(int c) { return 2 * c - 1; }
// For example, green (c = 2) takes its source layer from parameter 3 and its selector from
// parameter 4.
int SelectorParam(int c) { return 2 * c; }

// The byte `selector` gives for `p`.
int SelectorByte(int selector, const ArgbPixel& p) {
  // This is the test's own model of the effect. Each case returns a value from 0 to 255, so the
  // callers' casts to uint8_t never wrap.
  switch (selector) {
    case kRed: return p.red;
    case kGreen: return p.green;
    case kBlue: return p.blue;
    case kAlpha: return p.alpha;
    // The weights are per thousand and the two divisions truncate. For red 200, green 100, blue
    // 50: 59800 + 58700 + 5700 = 124200, then 12420, then 124.
    case kLuminance: return (299 * p.red + 587 * p.green + 114 * p.blue) / 10 / 100;
    // The midpoint of the largest and smallest component, truncated. For 200, 100, 50 this is 250
    // / 2 = 125.
    case kLightness: return (std::max({p.red, p.green, p.blue}) + std::min({p.red, p.green, p.blue})) / 2;
    case kFull: return 255;
    default: return 0;
  }
}

// Output byte of channel c (1 red .. 4 alpha) of pixel p.
uint8_t& ChannelOf(ArgbPixel& p, int c) { return c == 1 ? p.red : c == 2 ? p.green : c == 3 ? p.blue : p.alpha; }

// Adds only a start helper shared by every Set Channels test.
class SetChannelsTest : public EffectTest {
 protected:
  // Padding each output row by one lets PaddingIntact show later that the effect wrote no bytes
  // outside the image.
  EffectSession& StartWith(Image* layer) {
    EffectSession& s = Start("planeborrow");
    s.SetInput(layer);
    s.outputRowPad = 1;
    return s;
  }
};

// Every channel defaults to its own component of the layer itself, so the output must equal the
// input exactly.
TEST_F(SetChannelsTest, TheDefaultsReproduceTheLayer) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(9, 7).Pad(2).Seeded(41).Build();
  EffectSession& s = StartWith(layer.get());
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(layer->world, s.output()->world, "planeborrow-defaults"));
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  // No world is left after the render, so the work buffer was disposed. No checkout is
  // outstanding, so each source layer was checked back in.
  EXPECT_EQ(host().Live().worlds, 0);
  EXPECT_EQ(s.outstandingCheckouts(), 0);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(SetChannelsTest, EachChannelComesFromItsSourceAndSelector) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(8, 6).Seeded(42).Build();
  std::unique_ptr<Image> grey = fixtures::ImageBuilder(8, 6).Seeded(43).Build();
  // Copying red into green and blue makes each pixel grey. Its luminance is then (299 + 587 + 114)
  // × r / 1000 = r, so the first case draws alpha from the grey layer's red.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      ArgbPixel& p = grey->At(x, y);
      p.green = p.blue = p.red;
    }
  }
  std::unique_ptr<Image> colour = fixtures::ImageBuilder(8, 6).Seeded(44).Build();
  struct Case {
    const char* name;
    Image* sources[4];   // red, green, blue, alpha; NULL = the layer itself
    int selectors[4];
  };
  // A null source leaves that channel's layer parameter unset, and the expectation below then
  // reads from the layer itself.
  const Case cases[] = {
      {"alpha from a grey layer's luminance", {nullptr, nullptr, nullptr, grey.get()}, {kRed, kGreen, kBlue, kLuminance}},
      {"full and off", {nullptr, colour.get(), nullptr, nullptr}, {kFull, kOff, kBlue, kFull}},
      {"crossed", {colour.get(), grey.get(), colour.get(), colour.get()}, {kBlue, kAlpha, kRed, kGreen}},
      {"lightness", {colour.get(), nullptr, nullptr, nullptr}, {kLightness, kGreen, kBlue, kAlpha}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the host and starts a new session, so no parameter carries over from the
    // previous case.
    host().Reset();
    EffectSession& s = StartWith(layer.get());
    for (int k = 1; k <= 4; ++k) {
      // Selectors are set on all four channels. Layers are set only where the case names one.
      if (c.sources[k - 1] != nullptr) s.SetLayer(SourceParam(k), c.sources[k - 1]);
      s.Value(SelectorParam(k)).u.popup.value = c.selectors[k - 1];
    }
    ASSERT_EQ(s.Render(), 0);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        ArgbPixel want;
        for (int k = 1; k <= 4; ++k) {
          // The expected pixel is built one channel at a time from the same source and selector
          // the effect was given.
          const Image* source = c.sources[k - 1] ? c.sources[k - 1] : layer.get();
          ChannelOf(want, k) = static_cast<uint8_t>(SelectorByte(c.selectors[k - 1], source->At(x, y)));
        }
        ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
      }
    }
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(SetChannelsTest, EverySelectorOnEveryChannel) {
  // Each output channel in turn takes every selector of another layer (11, outside the
  // popup, gives 0 like Off) while the others keep the layer's own; the padded output
  // shows that each pass writes its channel's byte and nothing else.
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(7, 5).Seeded(46).Build();
  // A different seed makes the borrowed byte differ from the layer's own byte in most pixels.
  std::unique_ptr<Image> other = fixtures::ImageBuilder(7, 5).Seeded(47).Build();
  // Every value the model handles is here, together with one value beyond the popup's range.
  const int selectors[] = {kRed, kGreen, kBlue, kAlpha, kLuminance, kLightness, kFull, kOff, 11};
  for (int channel = 1; channel <= 4; ++channel) {
    for (int selector : selectors) {
      SCOPED_TRACE(testing::Message() << "channel " << channel << " selector " << selector);
      host().Reset();
      EffectSession& s = StartWith(layer.get());
      s.SetLayer(SourceParam(channel), other.get());
      s.Value(SelectorParam(channel)).u.popup.value = selector;
      ASSERT_EQ(s.Render(), 0);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          // The layer's own pixel is the starting point and only the tested channel is replaced,
          // so a write to any other channel makes the comparison fail.
          ArgbPixel want = layer->At(x, y);
          ChannelOf(want, channel) = static_cast<uint8_t>(SelectorByte(selector, other->At(x, y)));
          ASSERT_EQ(s.output()->At(x, y), want) << "at " << x << "," << y;
        }
      }
      EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(SetChannelsTest, ASourceOfAnotherSizeIsCentredOrStretched) {
  // Without stretching a 10-pixel source on a 13-pixel layer fills columns 1..10 and
  // leaves 0 in columns 0, 11 and 12; a 13-pixel source on a 10-pixel layer shows its
  // columns 2..11. Heights likewise. Stretching scales by the host's nearest neighbour.
  struct Case {
    int layerW, layerH, sourceW, sourceH;
    bool stretch;
  };
  // The cases are a smaller source, a larger source, a source wider in one axis and narrower in
  // the other, and a stretched mixed case.
  const Case cases[] = {{13, 13, 10, 10, false}, {10, 10, 13, 13, false}, {13, 10, 10, 13, false},
                        {10, 13, 13, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layerW << "x" << c.layerH << " source " << c.sourceW << "x"
                                    << c.sourceH << (c.stretch ? " stretched" : ""));
    std::unique_ptr<Image> layer = fixtures::ImageBuilder(c.layerW, c.layerH).Seeded(45).Build();
    // Coded() carries each pixel's x in red (see the selector comment below), so the output shows
    // which source column each pixel was taken from.
    std::unique_ptr<Image> source = fixtures::ImageBuilder(c.sourceW, c.sourceH).Coded().Build();
    for (int channel = 1; channel <= 4; ++channel) {
      host().Reset();
      EffectSession& s = StartWith(layer.get());
      s.SetLayer(SourceParam(channel), source.get());
      s.Value(SelectorParam(channel)).u.popup.value = kRed;  // the source's x
      s.Value(kStretch).u.checkbox.value = c.stretch ? 1 : 0;
      ASSERT_EQ(s.Render(), 0);
      for (int y = 0; y < c.layerH; ++y) {
        for (int x = 0; x < c.layerW; ++x) {
          ArgbPixel want = layer->At(x, y);
          int sx, sy;
          if (c.stretch) {
            // This samples at pixel centres and truncates. For a 13-pixel source on a 10-pixel
            // layer: x = 0 gives 13 / 20 = 0, and x = 9 gives 247 / 20 = 12.
            sx = (2 * x + 1) * c.sourceW / (2 * c.layerW);
            sy = (2 * y + 1) * c.sourceH / (2 * c.layerH);
          } else {
            // The shift rounds down. (13 − 10) >> 1 = 1 places the source at columns 1..10. (10 −
            // 13) >> 1 = −2 gives sx = x + 2, so columns 2..11 are shown.
            const int dx = (c.layerW - c.sourceW) >> 1, dy = (c.layerH - c.sourceH) >> 1;
            sx = x - dx;
            sy = y - dy;
          }
          // Layer pixels that the centred source does not cover expect 0 in the tested channel.
          const bool inside = sx >= 0 && sx < c.sourceW && sy >= 0 && sy < c.sourceH;
          ChannelOf(want, channel) = inside ? source->At(sx, sy).red : 0;
          ASSERT_EQ(s.output()->At(x, y), want) << "channel " << channel << " at " << x << "," << y;
        }
      }
      EXPECT_EQ(s.ShutDown(), 0);
    }
  }
}

TEST_F(SetChannelsTest, FailuresHandBackTheSourceAndTheWorkBuffer) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(5, 4).Seeded(46).Build();
  std::unique_ptr<Image> source = fixtures::ImageBuilder(3, 3).Seeded(47).Build();
  struct Case {
    const char* name;
    const char* service;
    int call;
    bool stretch;
    int iterations;  // passes begun
    int checkouts;   // checkoutParam calls, the failing one included
  };
  // Each pass begins with an "iterate" entry. A stop in the alpha pass therefore counts four
  // iterations and four checkouts, while a fill or copy failure on the centred path comes before
  // any pass.
  const Case cases[] = {
      {"a stop in the red pass", "progress", 2, true, 1, 1},
      {"a stop in the alpha pass", "progress", 14, true, 4, 4},
      {"the second checkout", "checkoutParam", 2, true, 1, 2},
      {"the fill of the centred source", "fillWorld", 1, false, 0, 1},
      {"the copy of the centred source", "copyWorld", 1, false, 0, 1},
      {"the third check-in", "checkinParam", 3, true, 3, 3},
      {"the disposal", "disposeWorld", 1, true, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host().Reset();
    EffectSession& s = StartWith(layer.get());
    // Only red borrows the 3×3 source. It is smaller than the 5×4 layer, so it must be fitted by
    // stretching or centring.
    s.SetLayer(SourceParam(1), source.get());
    s.Value(kStretch).u.checkbox.value = c.stretch ? 1 : 0;
    // The snapshot is taken after start-up, so only what the render takes is compared.
    const standin::LiveCounts before = host().Live();
    host().log.Clear();
    // The given call of the named service fails with 517, and Render must return exactly that
    // code.
    host().faults.FailAt(c.service, c.call, 517);
    EXPECT_EQ(s.Render(), 517);
    EXPECT_EQ(host().log.Count("iterate"), c.iterations);
    EXPECT_EQ(host().log.Count("checkoutParam"), c.checkouts);
    // Every failure path still attempts exactly one disposal of the work buffer.
    EXPECT_EQ(host().log.Count("disposeWorld"), 1);
    standin::LiveCounts after = host().Live();
    // A failed check-in leaves the record with the host, a failed disposal the buffer.
    if (std::string(c.service) == "checkinParam") after.checkouts--;
    if (std::string(c.service) == "disposeWorld") after.worlds--;
    // Apart from the two allowed exceptions, every world and checkout the render took has been
    // handed back.
    EXPECT_EQ(after, before);
    // Faults are cleared first so that shut-down runs without an injected failure.
    host().faults.Clear();
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(SetChannelsTest, NoWorkBufferShowsTheMessageWithFlagsExactlyShowMessage) {
  std::unique_ptr<Image> layer = fixtures::ImageBuilder(5, 4).Seeded(48).Build();
  EffectSession& s = StartWith(layer.get());
  // The preset bits must vanish. The expected flags after the failure are 0x100 alone, so the
  // effect assigns the field rather than OR-ing into it.
  s.out.flags = 0x440 | 0x8;  // whatever was there is replaced
  host().log.Clear();
  // Only the first newWorld call fails, and that call allocates the work buffer.
  host().faults.FailAt("newWorld", 1, -108);
  EXPECT_EQ(s.Render(), -108);
  EXPECT_EQ(s.out.flags, 0x100u);
  EXPECT_STREQ(s.out.message, "insufficient memory for Set Channels.");
  // Nothing was checked out and nothing was disposed, so the render stopped before taking any
  // source.
  EXPECT_EQ(host().log.Count("checkoutParam"), 0);
  EXPECT_EQ(host().log.Count("disposeWorld"), 0);
  host().faults.Clear();
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
