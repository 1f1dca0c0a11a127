// The matte pipeline's passes on their own.
#include "color/matte_pipeline.h"

#include "effect_fixture.h"

namespace {

TEST(MattePipelineTest, ApplyMattePixelMultipliesTheMatteIntoAlpha) {
  for (int alpha : {0, 128, 255}) {
    for (int matte : {0, 128, 255}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " matte " << matte);
      ArgbPixel src = {static_cast<uint8_t>(alpha), 10, 20, 30};
      // The working pixel's red byte carries the matte; its alpha, green and blue hold values that
      // the result must replace.
      ArgbPixel dst = {99, static_cast<uint8_t>(matte), 77, 66};
      EXPECT_EQ(ApplyMattePixel(nullptr, 0, 0, &src, &dst), 0);
      // The colour comes from the source, and alpha is matte × alpha / 255, truncated: matte 128
      // on alpha 128 gives 16384 / 255 = 64.25, so 64.
      EXPECT_EQ(dst, (ArgbPixel{static_cast<uint8_t>(matte * alpha / 255), 10, 20, 30}));
    }
  }
}

}  // namespace
