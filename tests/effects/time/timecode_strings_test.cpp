// Timecode's SMPTE texts beside libavutil's non-drop timecode strings
// (av_timecode_make_string), frame after frame across second, minute and hour
// boundaries, at several rates and time scales. libavutil writes a negative count as
// its magnitude; Timecode writes each field negated, so the reference for a negative
// count is the magnitude's string with every nonzero field negated.
#include "effect_fixture.h"
#include "text_ports.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/timecode.h>
}

#include <sstream>
#include <string>
#include <vector>

namespace {

using standin::EffectSession;
using standin::Image;

class TimecodeStringsTest : public EffectTest {};

std::string LibavutilString(int32_t units, int64_t frames) {
  AVTimecode timecode;
  av_timecode_init(&timecode, AVRational{units, 1}, 0, 0, nullptr);
  char text[AV_TIMECODE_STR_SIZE];
  av_timecode_make_string(&timecode, text, static_cast<int>(frames < 0 ? -frames : frames));
  if (frames >= 0) return text;
  std::string negated;
  std::stringstream fields(text);
  for (std::string field; std::getline(fields, field, ':');) {
    const int value = std::stoi(field);
    if (!negated.empty()) negated += ':';
    negated += value == 0 ? std::string("00") : std::to_string(-value);
  }
  return negated;
}

struct Rate {
  uint32_t scale;
  int32_t step;   // time units per frame
  int32_t units;  // Time Units: frames per second
};

TEST_F(TimecodeStringsTest, SmpteTextsMatchLibavutilsNonDropStrings) {
  av_log_set_level(AV_LOG_QUIET);
  const Rate rates[] = {{25, 1, 25}, {600, 20, 30}, {30000, 1000, 30}, {2400, 100, 24}, {6000, 60, 100}};
  Image input(4, 4);
  for (const Rate& rate : rates) {
    SCOPED_TRACE(testing::Message() << "scale " << rate.scale << " units " << rate.units);
    host().Reset();
    EffectSession& s = Start("Timecode");
    s.SetInput(&input);
    s.in.timeScale = rate.scale;
    s.Value(3).u.slider.value = rate.units;
    // Counts around zero, ten minutes and one hour; half a frame past each whole one;
    // and a starting frame that moves every count.
    std::vector<int64_t> counts;
    for (int64_t n = -1600; n < 1600; ++n) counts.push_back(n);
    for (int64_t n = -40; n < 40; ++n) counts.push_back(rate.units * 600 + n);
    for (int64_t n = -40; n < 40; ++n) counts.push_back(rate.units * 3600 + n);
    int mismatches = 0;
    for (int32_t start : {0, 37}) {
      s.Value(4).u.slider.value = start;
      for (int64_t n : counts) {
        for (int32_t half : {0, rate.step / 2}) {
          // A time half a frame past a count (toward zero's far side) still shows the
          // count. Negative times with a starting frame cross zero between whole frames:
          // those keep to whole frames.
          if (half != 0 && n < 0 && start != 0) continue;
          const int32_t time = static_cast<int32_t>(n * rate.step + (n < 0 ? -half : half));
          s.in.currentTime = time;
          host().log.Clear();
          standin::TextPorts::Get().textBoxes.clear();
          ASSERT_EQ(s.Render(), 0);
          ASSERT_EQ(standin::TextPorts::Get().textBoxes.size(), 1u);
          const std::string& shown = standin::TextPorts::Get().textBoxes[0].text;
          const std::string expected = LibavutilString(rate.units, n + start);
          if (shown != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "time " << time << " start " << start << ": shown " << shown << ", libavutil "
                          << expected;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

}  // namespace
