// The time codes of the Filmstrip labels: frame numbers, feet and frames, clock time
// and drop-frame clock time, built as counted strings.
#include "film_timecode.h"

#include "toolbox.h"

#include <cstring>

namespace {

// Ten minutes at 30 frames a second is 18,000 frame numbers; skipping 2 in each of 9 minutes
// leaves 18,000 − 18 = 17,982 frames.
constexpr int32_t kDropFrameBlock = 17982;  // frames in ten minutes of 29.97 drop-frame time code

// Wraps a NUL-terminated string as a counted string, so AppendCountedString does the clipping at
// 255; the callers here pass a sign, a separator or at most 24 digits.
void AppendText(unsigned char* text, const char* append) {
  CountedString counted;
  size_t length = std::strlen(append);
  counted[0] = static_cast<unsigned char>(length);
  std::memcpy(counted + 1, append, length);
  AppendCountedString(text, counted);
}

// NumToString writes the decimal text as a counted string, which is appended as it is.
void AppendNumber(unsigned char* text, int32_t number) {
  CountedString digits;
  NumToString(number, digits);
  AppendCountedString(text, digits);
}

// `number` with at least `width` digits.
void AppendDigits(unsigned char* text, int64_t number, int width) {
  // Digits are gathered least significant first and then reversed; the do-loop writes at least one
  // digit, so 0 gives "0". For 7 at width 2: "7", "0", then "07".
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 || count < width);
  char ordered[24];
  for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  ordered[count] = 0;
  AppendText(text, ordered);
}

}  // namespace

// Clips rather than overflows: 250 characters plus 10 keeps 5, giving 255.
void AppendCountedString(unsigned char* text, const unsigned char* append) {
  int32_t length = text[0], more = append[0];
  if (length + more > 255) more = 255 - length;
  std::memcpy(text + 1 + length, append + 1, static_cast<size_t>(more));
  text[0] = static_cast<unsigned char>(length + more);
}

void FormatClockTime(int32_t frame, int16_t rate, int16_t flags, char separator, unsigned char* out) {
  out[0] = 0;
  // Kept in 64 bits so that negating the most negative int32_t cannot overflow.
  int64_t magnitude = frame;
  if (magnitude < 0) {
    AppendText(out, "-");
    magnitude = -magnitude;
  }
  const char separatorText[2] = {separator, 0};
  // Frame 90061 at rate 25 with flag 0x1000: ff 11, ss 3602 % 60 = 2, mm 60 % 60 = 0, hh 1, giving
  // "1:00:02:11".
  int64_t ff = magnitude % rate;
  int64_t ss = magnitude / rate % 60;
  int64_t mm = magnitude / (60 * rate) % 60;
  int64_t hh = magnitude / (3600 * int64_t{rate}) % 60;
  if ((flags & 0x800) == 0) {
    if ((flags & 0x2000) != 0) AppendDigits(out, hh / 10, 1);
    if ((flags & 0x1000) != 0) {
      AppendDigits(out, hh % 10, 1);
      AppendText(out, separatorText);
    }
    AppendDigits(out, mm, 2);
    AppendText(out, separatorText);
  }
  AppendDigits(out, ss, 2);
  AppendText(out, separatorText);
  // Rates above 100 (here 600) reach frame 599, so they need three digits.
  AppendDigits(out, ff, rate > 100 ? 3 : 2);
}

void FormatTimeCode(int32_t frame, int16_t timeBase, unsigned char* out) {
  out[0] = 0;
  // The bits above the low 10 go on to FormatClockTime as its 0x800, 0x1000 and 0x2000 flags.
  switch (timeBase & 0x3FF) {
    case 1:
      AppendNumber(out, frame);
      break;
    case 16:
    case 40: {  // feet of film and frames
      int64_t magnitude = frame;
      if (magnitude < 0) {
        AppendText(out, "-");
        magnitude = -magnitude;
      }
      int32_t perFoot = timeBase & 0x3FF;
      // Frame 35 at 16 frames a foot gives "2+03".
      AppendDigits(out, magnitude / perFoot, 1);
      AppendText(out, "+");
      AppendDigits(out, magnitude % perFoot, 2);
      break;
    }
    case 24:
    case 25:
    case 30:
    case 100:
    case 600:
      FormatClockTime(frame, static_cast<int16_t>(timeBase & 0x3FF), timeBase, ':', out);
      break;
    case 29: {  // drop frame: two frame numbers skipped every minute but the tenth
      int32_t r = frame % kDropFrameBlock;
      // Frame 1800 (r = 1800) becomes 1802, shown as minute 1, second 0, frame 2; frame 17982 (r =
      // 0) becomes 18000, exactly ten minutes.
      int32_t adjusted = frame + 18 * (frame / kDropFrameBlock) + (r >= 1800 ? 2 + 2 * ((r - 1800) / 1798) : 0);
      FormatClockTime(adjusted, 30, timeBase, ';', out);
      break;
    }
    default:
      AppendText(out, "----");
      break;
  }
}
