// Fast Blur (quicksoft) and Channel Blur (perplanesoft): thin effects over the host's
// blur, checked through what they ask of it (radius, mode word, progress span) and what
// comes out.
#include "gaussian_reference.h"
#include "param_checks.h"

#include <string>
#include <vector>

namespace {

using gaussian_reference::MakeFixture;
using gaussian_reference::Plain;
using gaussian_reference::ToImage;
using standin::EffectSession;
using standin::Image;

// Start-up, texts, about and the parameters of the four effects over the host's blur.
class HostBlurConstantsTest : public param_checks::ConstantsTest {};

// The count passed after the name list is one more than the definitions each lambda checks, as
// paramCount is elsewhere; the lambda indexes the definitions in the order the effect adds them.
TEST_F(HostBlurConstantsTest, TextsAndParameters) {
  using namespace param_checks;
  ExpectConstants("quicksoft", "Blur an image quickly with the host's blur.", "1.9", {"Blurriness"}, 2,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], "Blurriness", {0, 32767, 0, 127, 0}, 1, 0);
                  });
  ExpectConstants("perplanesoft", "Blur each channel of an image by its own amount.", "1.3",
                  {"Repeat Edge Pixels", "Red Blurriness", "Green Blurriness", "Blue Blurriness", "Alpha Blurriness",
                   "Edge Behavior"},
                  6, [](const std::vector<ParamRecord>& d) {
                    const char* names[] = {"Red Blurriness", "Green Blurriness", "Blue Blurriness", "Alpha Blurriness"};
                    for (int i = 0; i < 4; ++i) ExpectFixedSlider(d[i], names[i], {0, 32767, 0, 127, 0}, 1, 0);
                    ExpectNamedCheckbox(d[4], "Edge Behavior", "Repeat Edge Pixels", 1);
                  });
  ExpectConstants("edgeboost", "Sharpen an image by boosting its edges.", "1.2", {"Amount", "Radius", "Threshold"}, 4,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectFixedSlider(d[0], "Amount", {0, 500, 0, 100, 50}, 1, 0);
                    // Unlike the tuple form, SliderDefinition takes raw 16.16 values, so 6554 /
                    // 65536 ≈ 0.1 is both the valid and the slider minimum, and the default 1 <<
                    // 16 is one pixel.
                    ExpectSlider(d[1], SliderDefinition{kParamFixedSlider, "Radius", 6554, 500 << 16, 6554, 100 << 16,
                                                        1 << 16, 1, 0, 0});
                    // An integer slider holds plain values, so Threshold's 0 and 255 are not
                    // shifted.
                    ExpectSlider(d[2], SliderDefinition{kParamIntSlider, "Threshold", 0, 255, 0, 255, 0, 0, 0, 0});
                  });
  ExpectConstants("mapsoft", "Blur an image by the brightness of another layer.", "1.4",
                  {"Stretch Map to Fit", "Invert Blur", "Blur Layer", "Maximum Blur", "If Layer Sizes Differ"}, 5,
                  [](const std::vector<ParamRecord>& d) {
                    ExpectLayer(d[0], "Blur Layer", -1);
                    ExpectFixedSlider(d[1], "Maximum Blur", {0, 4000, 0, 100, 20}, 1, 0);
                    ExpectNamedCheckbox(d[2], "If Layer Sizes Differ", "Stretch Map to Fit", 1);
                    ExpectCheckbox(d[3], "Invert Blur", 0);
                  });
}

class HostBlurEffectsTest : public EffectTest {
 protected:

  // The layer blurred by the host's own blur, as the effect should have asked for it.
  std::unique_ptr<Image> HostBlurred(const Plain& layer, double radius, int32_t mode) {
    // Works on a copy and a padless image, so the caller's layer is untouched and the result
    // compares directly with the effect's output.
    Plain copy = layer;
    std::unique_ptr<Image> image = ToImage(copy, 0);
    // A session built without an effect lends the host utilities to fetch the same blur the effect
    // uses, so the expectation is the host's own result and not a separate reimplementation.
    EffectSession direct(nullptr);
    void* fn = nullptr;
    EXPECT_EQ(direct.utils.getHostFunction(direct.in.effectRef, 1, 1, kHostFunctionBlur, &fn), 0);
    ProgressSpan span = {0, 0, 0};
    // Calls the blur on the image's world in place, with a zero progress span; the test only
    // checks that it succeeds.
    EXPECT_EQ(reinterpret_cast<HostBlurFn>(fn)(nullptr, nullptr, radius, &span, mode, &image->world), 0);
    return image;
  }
};

struct Factors {
  int32_t xNum;
  uint32_t xDen;
  int32_t yNum;
  uint32_t yDen;
  // For example, {1, 1, 1, 2} gives (1 + 0.5) / 2 = 0.75, so Blurriness 3 reaches the host as
  // radius 2.25.
  double scale;  // the mean of the two
};
const Factors kFactors[] = {{1, 1, 1, 1, 1.0}, {1, 2, 1, 2, 0.5}, {1, 1, 1, 2, 0.75}};

TEST_F(HostBlurEffectsTest, FastBlurAsksOnceForAllChannelsAtTheMeanRadius) {
  Plain layer = MakeFixture("noise", 11, 7);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("quicksoft");
  EXPECT_EQ(s.definitions()[0].u.slider.validMax, 32767 << 16);
  EXPECT_EQ(s.definitions()[0].u.slider.sliderMax, 127 << 16);
  s.SetInput(image.get());
  for (const Factors& f : kFactors) {
    SCOPED_TRACE(f.scale);
    s.in.downsampleXNum = f.xNum;
    s.in.downsampleXDen = f.xDen;
    s.in.downsampleYNum = f.yNum;
    s.in.downsampleYDen = f.yDen;
    s.in.quality = 0;
    s.Value(1).u.slider.value = 3 << 16;
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    // One fetch per render, even though the blur is used only once.
    EXPECT_EQ(host().log.EntriesOf("getHostFunction"), std::vector<std::string>{"getHostFunction a=0 b=1 selector=-2"});
    char want[80];
    // The span total 18 is W + H of the 11 × 7 layer, and mode 111 is the 0x6f passed to
    // HostBlurred below.
    std::snprintf(want, sizeof want, "hostBlur radius=%.9g mode=111 span=0/18", 3 * f.scale);
    EXPECT_EQ(host().log.EntriesOf("hostBlur"), std::vector<std::string>{want});
    std::unique_ptr<Image> blurred = HostBlurred(layer, 3 * f.scale, 0x6f);
    EXPECT_TRUE(fixtures::SameImages(blurred->world, s.output()->world, "quicksoft"));
  }

  // Blurriness 0: the copy, fetched blur unused.
  s.Value(1).u.slider.value = 0;
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(host().log.EntriesOf("hostBlur").empty());
  std::unique_ptr<Image> copy = ToImage(layer, 0);
  EXPECT_TRUE(fixtures::SameImages(copy->world, s.output()->world, "quicksoft-copy"));
}

TEST_F(HostBlurEffectsTest, ChannelBlurBlursRedGreenBlueAlphaInTurn) {
  Plain layer = MakeFixture("noise", 9, 6);
  std::unique_ptr<Image> image = ToImage(layer);
  EffectSession& s = Start("perplanesoft");
  ASSERT_EQ(s.definitions().size(), 5u);
  EXPECT_STREQ(s.definitions()[4].name, "Edge Behavior");
  EXPECT_STREQ(s.definitions()[4].u.checkbox.label, "Repeat Edge Pixels");
  EXPECT_EQ(s.definitions()[4].u.checkbox.value, 1);
  s.SetInput(image.get());

  struct Case {
    Fixed red, green, blue, alpha;
    bool repeatEdges;
    std::vector<std::string> blurs;
  };
  // W + H = 15, the span's total 60; each channel moves it on by 15, blurred or not.
  const Case cases[] = {
      {2 << 16, 0, 3 << 16, 0x18000, true,
       {"hostBlur radius=2 mode=114 span=0/60", "hostBlur radius=3 mode=120 span=30/60",
        "hostBlur radius=1.5 mode=113 span=45/60"}},
      {0, 1 << 16, 0, 0, false, {"hostBlur radius=1 mode=100 span=15/60"}},
      {0, 0, 0, 0, true, {}},
  };
  for (const Case& c : cases) {
    // Values persist across cases, so each case sets all four sliders and the checkbox.
    s.Value(1).u.slider.value = c.red;
    s.Value(2).u.slider.value = c.green;
    s.Value(3).u.slider.value = c.blue;
    s.Value(4).u.slider.value = c.alpha;
    s.Value(5).u.checkbox.value = c.repeatEdges ? 1 : 0x100;  // only the low byte counts
    host().log.Clear();
    ASSERT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.EntriesOf("hostBlur"), c.blurs);
  }
  // The last case left every amount at 0, so the output must be the unblurred layer.
  std::unique_ptr<Image> copy = ToImage(layer, 0);
  EXPECT_TRUE(fixtures::SameImages(copy->world, s.output()->world, "perplanesoft-copy"));

  // Alpha alone softens the matte and leaves every colour as it was.
  s.Value(4).u.slider.value = 2 << 16;
  ASSERT_EQ(s.Render(), 0);
  std::unique_ptr<Image> blurred = HostBlurred(layer, 2, 0x71);
  EXPECT_TRUE(fixtures::SameImages(blurred->world, s.output()->world, "perplanesoft-alpha"));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 9; ++x) {
      const ArgbPixel got = s.output()->At(x, y), was = layer.At(x, y);
      // Red, green and blue are packed into one number so that only alpha may differ from the
      // layer.
      EXPECT_EQ(got.red + 256 * got.green + 65536 * got.blue, was.red + 256 * was.green + 65536 * was.blue);
    }
  }

  // Half resolution both ways halves every radius.
  s.in.downsampleXDen = s.in.downsampleYDen = 2;
  host().log.Clear();
  ASSERT_EQ(s.Render(), 0);
  EXPECT_EQ(host().log.EntriesOf("hostBlur"), std::vector<std::string>{"hostBlur radius=1 mode=113 span=45/60"});
}

TEST_F(HostBlurEffectsTest, TheFirstFailureStopsTheBlursThatFollow) {
  Plain layer = MakeFixture("noise", 5, 4);
  std::unique_ptr<Image> image = ToImage(layer);
  struct Case {
    const char* module;
    const char* service;
    int32_t code;
    int blurs;  // hostBlur calls made
  };
  // A failing hostBlur is still logged, which is why those cases count one blur.
  const Case cases[] = {
      {"perplanesoft", "hostBlur", -7, 1},  {"perplanesoft", "copyWorld", -3, 0},
      {"perplanesoft", "getHostFunction", -4, 0}, {"quicksoft", "copyWorld", -3, 0},
      {"quicksoft", "getHostFunction", -4, 0},    {"quicksoft", "hostBlur", kResultUserStop, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.service);
    host().Reset();
    EffectSession& s = Start(c.module);
    s.SetInput(image.get());
    // Every slider is set to 1 so each channel would blur; quicksoft has one slider and
    // perplanesoft four.
    for (int i = 1; i <= (std::string(c.module) == "quicksoft" ? 1 : 4); ++i) s.Value(i).u.slider.value = 1 << 16;
    host().faults.Clear();
    host().faults.FailAt(c.service, 1, c.code);
    host().log.Clear();
    // The injected code, kResultUserStop included, comes back unchanged as the render's result.
    EXPECT_EQ(s.Render(), c.code);
    EXPECT_EQ(static_cast<int>(host().log.EntriesOf("hostBlur").size()), c.blurs);
    // An empty getHostFunction log after a failed copy shows that the copy runs before the blur is
    // fetched.
    if (std::string(c.service) == "copyWorld") {
      EXPECT_TRUE(host().log.EntriesOf("getHostFunction").empty());
    }
  }
}

}  // namespace
