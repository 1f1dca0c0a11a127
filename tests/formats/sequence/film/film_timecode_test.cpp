// The Filmstrip labels' time codes on their own, in every form the time base chooses.
#include "film_timecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const unsigned char* counted) { return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]); }

TEST(FilmTimecodeTest, EveryTimeBaseHasItsForm) {
  struct Case {
    int32_t frame;
    int16_t timeBase;
    const char* text;
  } cases[] = {
      {35, 30, "00:01:05"},
      {1800, 29, "01;00;02"},        // drop frame: two numbers skipped at the minute
      {1799, 29, "00;59;29"},
      {17982, 29, "10;00;00"},       // the tenth minute skips none
      {15, 15, "----"},
      {37, 16, "2+05"},              // feet and frames
      {-37, 40, "-0+37"},
      {123, 1, "123"},
      {-7, 1, "-7"},
      {-5, 30, "-00:00:05"},
      {90061, 25, "00:02:11"},       // 1:00:02:11 without hours: mm:ss:ff
      {25 * 3600 + 26, 25 | 0x1000, "1:00:01:01"},
      {25 * 36000, 25 | 0x3000, "10:00:00:00"},
      {2501, 25 | 0x800, "40:01"},
      {601, 600, "00:01:001"},       // three frame digits above 100
      {6199, 100, "01:01:99"},       // a time base of 100 itself keeps two
      {7, 100, "00:00:07"},
      {48, 24 | 0x400, "00:02:00"},  // bits above the low 10 are not the time base
  };
  for (const Case& c : cases) {
    CountedString text;
    FormatTimeCode(c.frame, c.timeBase, text);
    EXPECT_EQ(Text(text), c.text) << c.frame << " at " << c.timeBase;
  }
}

TEST(FilmTimecodeTest, CountedStringsStopAt255Characters) {
  CountedString text, more;
  text[0] = 250;
  more[0] = 10;
  for (int i = 1; i <= 10; ++i) more[i] = 'x';
  AppendCountedString(text, more);
  EXPECT_EQ(text[0], 255);
  EXPECT_EQ(text[255], 'x');
}

}  // namespace
