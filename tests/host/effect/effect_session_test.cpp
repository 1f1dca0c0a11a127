// The host side of checkoutParam and checkinParam: layers and values at any time, points
// as fractions of the layer, and the count of records not handed back.
#include "effect_fixture.h"

#include <cstring>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;

class EffectSessionTest : public ServiceTest {
 protected:
  // Registers a definition of `kind` as the next parameter, as addParam would.
  void Define(int32_t kind, const std::function<void(ParamRecord*)>& fill) {
    ParamRecord record;
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    fill(&record);
    ASSERT_EQ(services_.AddParamDefinition(-1, &record), 0);
  }
  int32_t Checkout(int32_t index, int32_t time, uint32_t scale, ParamRecord* out) {
    return in()->actions.checkoutParam(ref(), index, time, 1, scale, out);
  }
};

TEST_F(EffectSessionTest, LayersAtAnyTimeAndValuesThatChangeWithTime) {
  auto early = ImageBuilder(4, 2).Fill({255, 1, 1, 1}).Build();
  auto late = ImageBuilder(4, 2).Fill({255, 2, 2, 2}).Build();
  Define(kParamLayer, [](ParamRecord*) {});
  Define(kParamIntSlider, [](ParamRecord* r) { r->u.slider.defaultValue = 5; });
  services_.SetLayerSource(1, [&](int32_t time, uint32_t scale) -> standin::Image* {
    double seconds = static_cast<double>(time) / scale;
    return seconds < 1.0 ? early.get() : seconds < 2.0 ? late.get() : nullptr;
  });
  services_.SetValueSource(2, [](double seconds, ParamRecord* value) {
    value->u.slider.value += static_cast<int32_t>(seconds * 10);
  });

  ParamRecord a, b, c, v;
  ASSERT_EQ(Checkout(1, 3000, 6000, &a), 0);  // Echo's ticks of 1/6000 s
  ASSERT_EQ(Checkout(1, 98304, 65536, &b), 0);  // Scribe's 1/65536 s
  ASSERT_EQ(Checkout(1, 150, 30, &c), 0);
  ASSERT_EQ(Checkout(2, 45, 30, &v), 0);
  EXPECT_EQ(a.u.layer.data, early->world.data);
  EXPECT_EQ(b.u.layer.data, late->world.data);
  EXPECT_EQ(c.u.layer.data, nullptr) << "a layer without pixels";
  EXPECT_EQ(v.u.slider.value, 5 + 15);
  EXPECT_EQ(host().Live().checkouts, 4);
  for (ParamRecord* record : {&v, &c, &b, &a}) EXPECT_EQ(in()->actions.checkinParam(ref(), record), 0);
  EXPECT_EQ(host().Live().checkouts, 0);
  EXPECT_EQ(host().checkouts.Total(), 4);

  EXPECT_EQ(in()->actions.checkinParam(ref(), &a), 0);
  EXPECT_EQ(host().Misuses().size(), 1u) << "checked in twice";
  EXPECT_EQ(Checkout(3, 0, 30, &a), -1) << "no such parameter";
  host().ForgetMisuses();

  host().faults.FailAt("checkoutParam", host().faults.Calls("checkoutParam") + 1, 7);
  EXPECT_EQ(Checkout(1, 0, 30, &a), 7);
  EXPECT_EQ(host().Live().checkouts, 0) << "a refused checkout is nothing to hand back";
}

TEST_F(EffectSessionTest, ACheckedOutPointIsAFractionOfTheLayer) {
  auto layer = ImageBuilder(200, 100).Build();
  services_.SetInput(layer.get());
  Define(kParamPoint, [](ParamRecord* r) {
    r->u.point.defaultX = 25 << 16;  // percent
    r->u.point.defaultY = 50 << 16;
  });
  // At render, in buffer pixels after the downsample factors (here one half across).
  in()->downsampleXDen = 2;
  ParamRecord& value = services_.Value(1);
  EXPECT_EQ(value.u.point.x, 25 << 16);
  EXPECT_EQ(value.u.point.y, 50 << 16);
  ParamRecord checkedOut;
  ASSERT_EQ(Checkout(1, 0, 30, &checkedOut), 0);
  EXPECT_EQ(checkedOut.u.point.x, 16384);
  EXPECT_EQ(checkedOut.u.point.y, 32768);
  EXPECT_EQ(in()->actions.checkinParam(ref(), &checkedOut), 0);
}

}  // namespace
