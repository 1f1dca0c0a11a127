// Gaussian Blur and Reduce Interlace Flicker when the host fails them: handles it cannot
// give, answers of progress, and failures of its buffer services and of the falloff
// profile fetch. Each case checks the result, the message, what the output holds and
// that nothing is left behind.
#include "effect_fixture.h"
#include "gaussian_reference.h"

#include <string>

namespace {

using gaussian_reference::FilterColumns;
using gaussian_reference::FilterRows;
using gaussian_reference::MakeFixture;
using gaussian_reference::MakeKernel;
using gaussian_reference::Plain;
using gaussian_reference::Premultiply;
using gaussian_reference::ToImage;
using gaussian_reference::Unpremultiply;
using standin::EffectSession;
using standin::LiveCounts;

const char kKernelText[] = "Couldn't allocate Gaussian kernel";
const char kLookupText[] = "Couldn't allocate Gaussian lookup table";
const char kScratchText[] = "Couldn't allocate scratch scanline";

// The layer is 8 × 6; Blurriness and Softness are 2.5 (n = 3). Gaussian Blur with a
// horizontal denominator of 2 filters rows with amount 1.25 and columns with 2.5; its
// progress counts to 14 (rows 1..6, columns 7..14), Reduce Interlace Flicker's to 8.
constexpr int kWidth = 8, kHeight = 6;
constexpr Fixed kAmount = 0x28000;

class BlurFailureTest : public EffectTest {
 protected:
  EffectSession& StartOn(const std::string& module, uint32_t xDen) {
    EffectSession& s = Start(module);
    s.SetInput(image_.get());
    s.outputRowPad = 1;
    s.in.downsampleXDen = xDen;
    s.Value(1).u.slider.value = kAmount;
    before_ = host().Live();
    host().log.Clear();
    return s;
  }

  // The layer premultiplied, with `rows` rows and then `columns` columns filtered (of
  // Gaussian Blur, or of Reduce Interlace Flicker when `vertical`), and undone when
  // `finished`.
  Plain Expected(bool vertical, uint32_t xDen, int rows, int columns, bool finished) {
    Plain p = layer_;
    Premultiply(&p);
    const double amount = kAmount / 65536.0;
    if (!vertical) FilterRows(&p, MakeKernel(xDen > 1 ? amount / xDen : amount, standin::HostFalloffProfile), 0, rows);
    FilterColumns(&p, MakeKernel(amount, standin::HostFalloffProfile), 0, columns);
    if (finished) Unpremultiply(&p);
    return p;
  }

  void ExpectOutput(EffectSession& s, Plain expected) {
    std::unique_ptr<standin::Image> want = ToImage(expected, 0);
    EXPECT_TRUE(fixtures::SameImages(want->world, s.output()->world, "blur-failure"));
  }

  Plain layer_ = MakeFixture("noise", kWidth, kHeight);
  std::unique_ptr<standin::Image> image_ = ToImage(layer_);
  LiveCounts before_ = {};
};

TEST_F(BlurFailureTest, EachHandleTheHostCannotGiveShowsItsMessage) {
  struct Case {
    const char* module;
    uint32_t xDen;
    int handle;           // which newHandle of the render fails
    const char* message;
    int rowsFiltered;     // the row pass has run before the vertical kernel is made
  };
  const Case cases[] = {
      {"bellsoft", 2, 1, kKernelText, 0},   {"bellsoft", 2, 2, kLookupText, 0},
      {"bellsoft", 2, 3, kScratchText, 0},  {"bellsoft", 2, 4, kKernelText, kHeight},
      {"bellsoft", 2, 5, kLookupText, kHeight}, {"bellsoft", 1, 3, kScratchText, 0},
      {"deflicker", 1, 1, kKernelText, 0},  {"deflicker", 1, 2, kLookupText, 0},
      {"deflicker", 1, 3, kScratchText, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " den " << c.xDen << " handle " << c.handle);
    host().Reset();
    EffectSession& s = StartOn(c.module, c.xDen);
    const uint32_t flags = s.out.flags;
    host().faults.FailAt("newHandle", host().faults.Calls("newHandle") + c.handle, 1);
    EXPECT_EQ(s.Render(), kResultOutOfMemory);
    EXPECT_STREQ(s.out.message, c.message);
    EXPECT_EQ(s.out.flags, flags | kFlagShowMessage);
    EXPECT_EQ(host().log.Count("newHandle"), c.handle) << "nothing more is asked for";
    EXPECT_EQ(host().log.Count("progress"), c.rowsFiltered);
    EXPECT_EQ(host().log.Count("premultiplyWorld"), 1) << "the output is left premultiplied";
    ExpectOutput(s, Expected(std::string(c.module) == "deflicker", c.xDen, c.rowsFiltered, 0, false));
    EXPECT_EQ(host().Live(), before_);
    EXPECT_EQ(s.ShutDown(), 0);
  }

  // With one amount for both passes Gaussian Blur needs three handles; the flicker filter
  // always three.
  for (const char* module : {"bellsoft", "deflicker"}) {
    host().Reset();
    EffectSession& s = StartOn(module, 1);
    EXPECT_EQ(s.Render(), 0);
    EXPECT_EQ(host().log.Count("newHandle"), 3) << module;
    EXPECT_EQ(host().log.Count("disposeHandle"), 3) << module;
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(BlurFailureTest, ProgressStopsAtOnceOnUserStopAndOtherwiseOnlyAtTheEnd) {
  struct Case {
    const char* module;
    int call;        // the progress call that answers `code`
    int32_t code;
    int32_t result;
    int rows, columns;  // lines filtered when the render returns
  };
  const Case cases[] = {
      // 517 ends the pass at once, rows or columns, and the output stays premultiplied.
      {"bellsoft", 3, kResultUserStop, kResultUserStop, 3, 0},
      {"bellsoft", 9, kResultUserStop, kResultUserStop, kHeight, 3},
      {"bellsoft", 14, kResultUserStop, kResultUserStop, kHeight, kWidth},
      // Another answer is carried on over, unless it is the last of its pass: the row
      // pass's last answer stops the filter before the columns; the column pass's last
      // answer is the render's result.
      {"bellsoft", 2, 7, 0, kHeight, kWidth},
      {"bellsoft", 11, -9, 0, kHeight, kWidth},
      {"bellsoft", 6, 7, 7, kHeight, 0},
      {"bellsoft", 14, -9, -9, kHeight, kWidth},
      {"deflicker", 3, kResultUserStop, kResultUserStop, 0, 3},
      {"deflicker", 4, -9, 0, 0, kWidth},
      {"deflicker", 8, 1, 1, 0, kWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " call " << c.call << " answers " << c.code);
    host().Reset();
    EffectSession& s = StartOn(c.module, 2);
    host().faults.FailAt("progress", host().faults.Calls("progress") + c.call, c.code);
    EXPECT_EQ(s.Render(), c.result);
    const bool vertical = std::string(c.module) == "deflicker";
    const int total = vertical ? kWidth : kWidth + kHeight;
    EXPECT_EQ(host().log.Count("progress"), c.code == kResultUserStop || c.result != 0 ? c.call : total);
    const bool finished = c.result == 0;
    EXPECT_EQ(host().log.Count("premultiplyWorld"), finished ? 2 : 1);
    ExpectOutput(s, Expected(vertical, 2, c.rows, c.columns, finished));
    EXPECT_STREQ(s.out.message, "");
    EXPECT_EQ(host().Live(), before_);
    EXPECT_EQ(s.ShutDown(), 0);
  }

  // Progress counts lines of the buffer, filtered or not.
  host().Reset();
  EffectSession& s = StartOn("bellsoft", 1);
  s.SetUpdateArea(Rect{2, 2, 3, 3});
  ASSERT_EQ(s.Render(), 0);
  std::vector<std::string> progress;
  for (const std::string& entry : host().log.Entries()) {
    if (entry.compare(0, 9, "progress ") == 0) progress.push_back(entry);
  }
  ASSERT_EQ(progress.size(), 14u);
  EXPECT_EQ(progress.front(), "progress 1/14");
  EXPECT_EQ(progress[6], "progress 7/14");
  EXPECT_EQ(progress.back(), "progress 14/14");
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(BlurFailureTest, HostFailuresArePassedUpUnchanged) {
  struct Case {
    const char* module;
    uint32_t xDen;
    const char* service;  // a fault name of the stand-in
    int call;             // counted within the render
    Fixed value;
    int premultiplies;    // premultiplyWorld calls made
    int handles;          // newHandle calls made
    int rows;             // rows filtered (-1: the output holds nothing of the layer)
  };
  const Case cases[] = {
      {"bellsoft", 1, "copyWorld", 1, kAmount, 0, 0, -1},
      {"bellsoft", 1, "copyWorld", 1, 0, 0, 0, -1},
      {"bellsoft", 1, "premultiplyWorld", 1, kAmount, 1, 0, 0},
      {"bellsoft", 1, "premultiplyWorld", 2, kAmount, 2, 3, kHeight},
      {"bellsoft", 1, "getHostFunction -5", 1, kAmount, 1, 1, 0},
      {"bellsoft", 2, "getHostFunction -5", 2, kAmount, 1, 4, kHeight},
      {"deflicker", 1, "copyWorld", 1, kAmount, 0, 0, -1},
      {"deflicker", 1, "copyWorld", 1, 0, 0, 0, -1},
      {"deflicker", 1, "premultiplyWorld", 1, kAmount, 1, 0, 0},
      {"deflicker", 1, "premultiplyWorld", 2, kAmount, 2, 3, 0},
      {"deflicker", 1, "getHostFunction -5", 1, kAmount, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " " << c.service << " call " << c.call << " value " << c.value);
    host().Reset();
    EffectSession& s = StartOn(c.module, c.xDen);
    s.Value(1).u.slider.value = c.value;
    s.outputFill = 0x3C;
    const uint32_t flags = s.out.flags;
    host().faults.FailAt(c.service, host().faults.Calls(c.service) + c.call, -4321);
    EXPECT_EQ(s.Render(), -4321);
    EXPECT_EQ(host().log.Count("premultiplyWorld"), c.premultiplies);
    EXPECT_EQ(host().log.Count("newHandle"), c.handles);
    EXPECT_STREQ(s.out.message, "") << "a host failure is the host's to show";
    EXPECT_EQ(s.out.flags, flags);
    if (c.rows < 0) {
      EXPECT_EQ(s.output()->At(0, 0), (ArgbPixel{0x3C, 0x3C, 0x3C, 0x3C})) << "nothing was copied";
    } else {
      // A failed undoing of the premultiplication leaves the whole filter's result.
      const bool vertical = std::string(c.module) == "deflicker";
      const bool filtered = std::string(c.service) == "premultiplyWorld" && c.call == 2;
      const bool forwardFailed = std::string(c.service) == "premultiplyWorld" && c.call == 1;
      Plain want = forwardFailed ? layer_ : Expected(vertical, c.xDen, c.rows, filtered ? kWidth : 0, false);
      ExpectOutput(s, want);
    }
    EXPECT_EQ(host().Live(), before_);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
