// Echo through the stand-in host, on a layer whose pixels tell the time they were taken
// at: the ticks and opacities of the echoes, the operators, the host word that is
// rewritten during the loop and always put back, and the first error winning.
#include "effect_fixture.h"
#include "time_layers.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using standin::EffectSession;

enum Params { kEchoTime = 1, kEchoCount = 2, kIntensity = 3, kDecay = 4, kOperator = 5 };

class EchoTest : public EffectTest {
 protected:
  EffectSession& StartEcho() {
    EffectSession& s = Start("Echo");
    s.SetInput(layers_.At(0));
    s.SetLayerSource(0, [this](int32_t time, uint32_t) { return layers_.At(time); });
    s.ref.words[1] = 1111;
    s.ref.words[2] = 2222;
    return s;
  }
  int32_t RenderAt(EffectSession& s, int32_t time, uint32_t scale) {
    s.in.currentTime = time;
    s.in.timeScale = scale;
    return s.Render();
  }
  // "t=<ticks>" of each checkout, and "opacity=<byte>" of each composite.
  std::vector<std::string> Field(const std::string& service, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& entry : host().log.EntriesOf(service)) {
      std::istringstream words(entry);
      std::string word;
      while (words >> word) {
        if (word.compare(0, name.size() + 1, name + "=") == 0) values.push_back(word.substr(name.size() + 1));
      }
    }
    return values;
  }
  time_layers::TimedLayers layers_;
};

TEST_F(EchoTest, TicksAndOpacitiesOfTheEchoes) {
  struct Case {
    const char* what;
    int32_t time;
    uint32_t scale;
    Fixed echoTime;
    int32_t echoes;
    Fixed intensity, decay;
    std::vector<std::string> ticks, opacities;
  };
  const Case cases[] = {
      {"trails, halving", 30, 30, -0x8000, 3, 0x10000, 0x8000, {"6000", "3000", "0"}, {"255", "127", "63"}},
      {"echo time 0, four times",
       30,
       30,
       0,
       3,
       0x10000,
       0xC000,
       {"6000", "6000", "6000", "6000"},
       {"255", "191", "143", "107"}},
      // 29/25 s is 6960 ticks; a truncated product comes out at 6959.
      {"an exact frame time", 29, 25, 0, 0, 0x10000, 0x10000, {"6960"}, {"255"}},
      {"into the future", 0, 600, 0x10000, 2, 0x8000, 0x10000, {"0", "6000", "12000"}, {"127", "127", "127"}},
      // Decay above 1: the intensity passes 1 and the opacity stays full.
      {"growing", 0, 600, 0x10000, 3, 0x8000, 3 << 16, {"0", "6000", "12000", "18000"}, {"127", "255", "255", "255"}},
      {"under 1/256: nothing", 0, 600, 0x10000, 3, 0xFF, 0x10000, {}, {}},
      // Beyond 2^31 ticks (about 99 hours) the echoes are skipped, not wrapped.
      {"beyond the ticks' range",
       0,
       600,
       30000 << 16,
       13,
       0x10000,
       0x10000,
       {"0", "180000000", "360000000", "540000000", "720000000", "900000000", "1080000000", "1260000000", "1440000000",
        "1620000000", "1800000000", "1980000000"},
       {"255", "255", "255", "255", "255", "255", "255", "255", "255", "255", "255", "255"}},
  };
  EffectSession& s = StartEcho();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Value(kEchoTime).u.slider.value = c.echoTime;
    s.Value(kEchoCount).u.slider.value = c.echoes;
    s.Value(kIntensity).u.slider.value = c.intensity;
    s.Value(kDecay).u.slider.value = c.decay;
    host().log.Clear();
    ASSERT_EQ(RenderAt(s, c.time, c.scale), 0);
    EXPECT_EQ(Field("checkoutParam", "t"), c.ticks);
    EXPECT_EQ(Field("compositeWorld", "opacity"), c.opacities);
    EXPECT_EQ(host().log.Count("progress"), c.echoes + 1) << "progress for every echo, skipped or not";
    EXPECT_EQ(host().log.EntriesOf("progress").back(),
              "progress " + std::to_string(c.echoes) + "/" + std::to_string(c.echoes));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// Echoes before time 0 are skipped and do not use up the decay; every checkout asks for
// one frame's duration in ticks on the 6000 scale, with the host word swapped.
TEST_F(EchoTest, EchoesBeforeTimeZeroAreSkipped) {
  EffectSession& s = StartEcho();
  s.Value(kEchoTime).u.slider.value = -0x10000;
  s.Value(kEchoCount).u.slider.value = 4;
  s.Value(kDecay).u.slider.value = 0x8000;
  s.in.timeStep = 1;
  host().log.Clear();
  ASSERT_EQ(RenderAt(s, 60, 30), 0);  // 2 s: echoes at 2, 1, 0, -1 and -2 s
  EXPECT_EQ(Field("checkoutParam", "t"), (std::vector<std::string>{"12000", "6000", "0"}));
  EXPECT_EQ(Field("compositeWorld", "opacity"), (std::vector<std::string>{"255", "127", "63"}));
  EXPECT_EQ(Field("checkoutParam", "step"), (std::vector<std::string>{"200", "200", "200"}));
  EXPECT_EQ(Field("checkoutParam", "scale"), (std::vector<std::string>{"6000", "6000", "6000"}));
  EXPECT_EQ(Field("checkoutParam", "word8"), (std::vector<std::string>{"1111", "1111", "1111"}));
  EXPECT_EQ(s.ref.words[2], 2222);
  EXPECT_EQ(host().log.EntriesOf("fillWorld"), std::vector<std::string>{"fillWorld NULL 0,0,4,5"});
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(EchoTest, OperatorsAndTheOutput) {
  const int32_t modes[] = {1, 4, 2, 11, 3, 10, 4, 6, 5, 2, 6, 1, 7, 1, 0, 1};  // choice, mode
  EffectSession& s = StartEcho();
  s.Value(kEchoCount).u.slider.value = 0;
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; i += 2) {
    SCOPED_TRACE(testing::Message() << "choice " << modes[i]);
    s.Value(kOperator).u.popup.value = modes[i];
    host().log.Clear();
    ASSERT_EQ(RenderAt(s, 45, 30), 0);
    EXPECT_EQ(Field("compositeWorld", "mode"), std::vector<std::string>{std::to_string(modes[i + 1])});
    // One echo at full opacity onto transparent black is the frame itself.
    EXPECT_TRUE(fixtures::SameImages(layers_.At(9000)->world, s.output()->world, "echo-single"));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

// Whatever fails, the host word is put back, the first error is the one returned, later
// echoes are skipped but still reported, and every record taken is handed back.
TEST_F(EchoTest, FirstErrorWinsAndTheWordIsPutBack) {
  struct Case {
    const char* service;
    int call;
    int32_t code;
    int composites;  // composites made
  };
  const Case cases[] = {
      {"fillWorld", 1, -41, 0},    {"checkoutParam", 2, -42, 1}, {"compositeWorld", 1, -43, 1},
      {"checkinParam", 2, -44, 2}, {"progress", 1, 517, 1},      {"progress", 3, 517, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.service << " call " << c.call);
    host().Reset();
    EffectSession& s = StartEcho();
    s.Value(kEchoCount).u.slider.value = 4;
    s.Value(kEchoTime).u.slider.value = 0x8000;
    host().faults.FailAt(c.service, c.call, c.code);
    host().faults.FailAt("progress", 5, -99);  // a later failure loses to the first
    EXPECT_EQ(RenderAt(s, 0, 30), c.code);
    EXPECT_EQ(s.ref.words[2], 2222);
    EXPECT_EQ(host().log.Count("compositeWorld"), c.composites);
    EXPECT_EQ(host().log.Count("progress"), std::string(c.service) == "fillWorld" ? 0 : 5);
    EXPECT_EQ(host().log.Count("checkoutParam") - (std::string(c.service) == "checkoutParam" ? 1 : 0),
              host().log.Count("checkinParam"));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// An echo whose frame has no pixels adds nothing; its record is handed back.
TEST_F(EchoTest, FramesWithoutPixelsAreSkipped) {
  EffectSession& s = StartEcho();
  s.SetLayerSource(0, [this](int32_t time, uint32_t) { return time == 3000 ? nullptr : layers_.At(time); });
  s.Value(kEchoCount).u.slider.value = 2;
  s.Value(kEchoTime).u.slider.value = -0x8000;
  host().log.Clear();
  ASSERT_EQ(RenderAt(s, 30, 30), 0);  // echoes at 1, 0.5 and 0 s
  EXPECT_EQ(Field("checkoutParam", "t"), (std::vector<std::string>{"6000", "3000", "0"}));
  EXPECT_EQ(host().log.Count("compositeWorld"), 2);
  EXPECT_EQ(host().log.Count("checkinParam"), 3);
  EXPECT_EQ(Field("compositeWorld", "opacity"), (std::vector<std::string>{"255", "255"}));
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
