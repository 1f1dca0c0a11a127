// A test effect that uses the buffer, table, iteration and parameter services: its
// output, the same output when the host splits its iterations over threads, and every
// one of its host calls made to fail in turn.
#include "accel_table.h"
#include "effect_fixture.h"

#include <algorithm>
#include <map>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::LiveCounts;

class ServiceProbeTest : public EffectTest {
 protected:
  // The effect's own layer at the current time (10) and one frame earlier (9).
  EffectSession& StartProbe() {
    // Times are in ticks of 1/30 s, so the source answers with the current frame at tick 10, the
    // earlier frame at tick 9, and nullptr at any other time.
    EffectSession& s = Start("service_probe");
    s.in.currentTime = 10;
    s.in.timeStep = 1;
    s.in.timeScale = 30;
    s.SetLayerSource(0, [this](int32_t time, uint32_t) {
      return time == 10 ? current_.get() : time == 9 ? earlier_.get() : nullptr;
    });
    // Pads each output row with 3 extra bytes, so the effect must use the row stride instead of
    // assuming packed rows.
    s.outputRowPad = 3;
    return s;
  }

  // Per byte: the mean of the earlier frame scaled by amount / 255 and the current frame.
  std::unique_ptr<standin::Image> Expected(int32_t amount) {
    auto expected = ImageBuilder(9, 7).Build();
    for (int32_t y = 0; y < 7; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(&earlier_->At(x, y));
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&current_->At(x, y));
        uint8_t* out = reinterpret_cast<uint8_t*>(&expected->At(x, y));
        // Rounds amount·e/255 to nearest, then takes the mean with c rounded up. For amount 200, e
        // 100 and c 50: 20127/255 = 78, then (78 + 50 + 1)/2 = 64.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(((amount * e[i] + 127) / 255 + c[i] + 1) / 2);
      }
    }
    return expected;
  }

  // The two frames have different padding and seeds, so their strides and pixels differ.
  std::unique_ptr<standin::Image> current_ = ImageBuilder(9, 7).Pad(2).Seeded(1).Build();
  std::unique_ptr<standin::Image> earlier_ = ImageBuilder(9, 7).Pad(1).Seeded(2).Build();
};

TEST_F(ServiceProbeTest, RendersFromTwoTimesAndHandsEverythingBack) {
  EffectSession& s = StartProbe();
  LiveCounts before = host().Live();
  EXPECT_EQ(before, (LiveCounts{1, 0, 1, 0, 0})) << "the global handle and the string table";
  s.Value(1).u.slider.value = 200;
  ASSERT_EQ(s.Render(), 0);
  EXPECT_TRUE(fixtures::SameImages(Expected(200)->world, s.output()->world, "service-probe"));
  EXPECT_TRUE(fixtures::PaddingIntact(*s.output()));
  // Equal counts before and after the render mean everything the render took has been handed back.
  EXPECT_EQ(host().Live(), before);
  std::vector<std::string> entries = host().log.Entries();
  // The log shows that the earlier frame was checked out at tick 9 through parameter 0.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "checkoutParam 0 t=9 step=1 scale=30 word8=0"), entries.end());
  EXPECT_EQ(host().sharedTables.Acquisitions(), 1);
  EXPECT_EQ(host().checkouts.Total(), 1);
  EXPECT_EQ(s.ShutDown(), 0);
  EXPECT_EQ(host().Live(), (LiveCounts{0, 0, 0, 0, 0}));
}

TEST_F(ServiceProbeTest, SplitIterationGivesTheSameOutput) {
  EffectSession& s = StartProbe();
  ASSERT_EQ(s.Render(), 0);
  auto serial = ImageBuilder(9, 7).Build();
  // The serial result is copied out first because every later render overwrites the session's
  // output.
  ASSERT_EQ(s.utils.copyWorld(s.in.effectRef, &s.output()->world, &serial->world, nullptr, nullptr), 0);
  for (int32_t threads : {2, 3, 7}) {
    standin::SetSplitThreads(threads);
    ASSERT_EQ(s.Render(), 0);
    EXPECT_TRUE(fixtures::SameImages(serial->world, s.output()->world, "service-probe-split"));
  }
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(ServiceProbeTest, EveryFailingHostCallComesBackAndNothingIsLeftBehind) {
  // How often a clean render calls each service.
  const char* const services[] = {"sharedTables", "newWorld", "checkoutParam", "iterate", "iterateWithOrigin",
                                  "progress",     "copyWorld", "checkinParam", "disposeWorld"};
  // Counts each service's calls in a clean render, so the loop below can fail the first and the
  // last of them.
  std::map<std::string, int> calls;
  {
    EffectSession& s = StartProbe();
    std::map<std::string, int> before;
    for (const char* service : services) before[service] = host().faults.Calls(service);
    ASSERT_EQ(s.Render(), 0);
    for (const char* service : services) calls[service] = host().faults.Calls(service) - before[service];
    EXPECT_EQ(s.ShutDown(), 0);
  }
  EXPECT_EQ(calls["sharedTables"], 2);
  EXPECT_EQ(calls["progress"], 14) << "one per row of each of the two iterations";

  int cases = 0;
  for (const char* service : services) {
    // When a service is called only once, both values of n pick the same call, so all 9 services
    // still give 18 cases.
    for (int n : {1, calls[service]}) {
      SCOPED_TRACE(testing::Message() << service << " call " << n);
      host().Reset();
      EffectSession& s = StartProbe();
      LiveCounts before = host().Live();
      // Fails the n-th call from now with 4242, and the render must return exactly that code.
      host().faults.FailAt(service, host().faults.Calls(service) + n, 4242);
      EXPECT_EQ(s.Render(), 4242);
      // A give-back the host refused stays outstanding; everything else came back.
      LiveCounts expected = before;
      std::string name = service;
      // A refused give-back leaves its resource outstanding: a check-in, a world dispose, or the
      // second sharedTables call.
      if (name == "checkinParam") expected.checkouts++;
      if (name == "disposeWorld") expected.worlds++;
      if (name == "sharedTables" && n == 2) expected.sharedTables++;
      EXPECT_EQ(host().Live(), expected);
      EXPECT_EQ(s.ShutDown(), 0);
      ++cases;
    }
  }
  EXPECT_EQ(cases, 18);
}

}  // namespace
