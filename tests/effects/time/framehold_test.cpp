// Posterize Time through the stand-in host, on a layer whose pixels tell the time they
// were taken at: which frame is held, and the checkout handed back on every path.
#include "effect_fixture.h"
#include "time_layers.h"

#include <string>
#include <vector>

namespace {

using standin::EffectSession;

class FrameholdTest : public EffectTest {
 protected:
  EffectSession& StartFramehold() {
    EffectSession& s = Start("framehold");
    s.SetInput(layers_.At(0));
    s.SetLayerSource(0, [this](int32_t time, uint32_t) { return layers_.At(time); });
    return s;
  }
  int32_t RenderAt(EffectSession& s, Fixed rate, int32_t time, uint32_t scale) {
    s.Value(1).u.slider.value = rate;
    s.in.currentTime = time;
    s.in.timeScale = scale;
    s.in.timeStep = 7;
    return s.Render();
  }
  time_layers::TimedLayers layers_;
};

TEST_F(FrameholdTest, HoldsTheFrameAtTheStartOfEachPeriod) {
  struct Case {
    Fixed rate;
    uint32_t scale;
    int32_t time, held;
  };
  const Case cases[] = {
      {24 << 16, 600, 37, 25},
      {24 << 16, 600, 49, 25},
      {24 << 16, 600, 50, 50},
      {99 << 16, 600, 20, 18},  // a rate above the composition's still truncates
      {24 << 16, 600, -10, 0},  // negative times truncate toward zero
      {24 << 16, 600, -60, -50},
      // Periods of 100/3 units: time 100 starts the fourth, which floating point would
      // miss (100 / (1000 / 30) comes out just under 3).
      {30 << 16, 1000, 100, 100},
      {30 << 16, 1000, 200, 200},
      {30 << 16, 1000, 99, 66},
      {655, 600, 100000, 60032},  // the slowest rate: periods of about 60033 units
  };
  EffectSession& s = StartFramehold();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate / 65536.0 << " scale " << c.scale << " time " << c.time);
    host().log.Clear();
    ASSERT_EQ(RenderAt(s, c.rate, c.time, c.scale), 0);
    EXPECT_EQ(host().log.EntriesOf("checkoutParam"),
              std::vector<std::string>{"checkoutParam 0 t=" + std::to_string(c.held) +
                                       " step=7 scale=" + std::to_string(c.scale) + " word8=0"});
    EXPECT_EQ(time_layers::TimeOf(*s.output()), c.held);
    EXPECT_EQ(host().log.EntriesOf("checkinParam"), std::vector<std::string>{"checkinParam 0"});
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(FrameholdTest, FailuresAndMissingPixels) {
  EffectSession& s = StartFramehold();
  // The checkout fails: nothing to copy or hand back.
  host().faults.FailAt("checkoutParam", 1, -31);
  EXPECT_EQ(RenderAt(s, 24 << 16, 30, 600), -31);
  EXPECT_EQ(host().log.Count("copyWorld"), 0);
  EXPECT_EQ(host().log.Count("checkinParam"), 0);

  // The copy fails: the record is handed back all the same, the copy's error returned.
  host().log.Clear();
  host().faults.Clear();
  host().faults.FailAt("copyWorld", 1, -32);
  EXPECT_EQ(RenderAt(s, 24 << 16, 30, 600), -32);
  EXPECT_EQ(host().log.Count("checkinParam"), 1);
  EXPECT_EQ(s.outstandingCheckouts(), 0);

  // The check-in fails after a good copy: its answer is returned.
  host().faults.Clear();
  host().faults.FailAt("checkinParam", 1, -33);
  EXPECT_EQ(RenderAt(s, 24 << 16, 30, 600), -33);
  host().faults.Clear();
  s.in.currentTime = 0;

  // A layer without pixels at the held time: a transparent frame, the record handed back.
  s.SetLayerSource(0, [this](int32_t time, uint32_t) { return time == 25 ? nullptr : layers_.At(time); });
  host().log.Clear();
  s.outputFill = 0x77;
  ASSERT_EQ(RenderAt(s, 24 << 16, 30, 600), 0);
  EXPECT_EQ(host().log.Count("checkinParam"), 1);
  for (int32_t y = 0; y < s.output()->height(); ++y) {
    for (int32_t x = 0; x < s.output()->width(); ++x) ASSERT_EQ(s.output()->At(x, y), (ArgbPixel{0, 0, 0, 0}));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
