// The host library's utilities: Gestalt answers, a tick clock that Delay advances
// without sleeping, the beep, PackBits decoding and number texts.
#include "toolbox.h"

#include "host_state.h"
#include "toolbox_state.h"

#include <cstring>
#include <string>

namespace {

using standin::Host;
using standin::Toolbox;

}  // namespace

OSErr KMX_CALL Gestalt(OSType selector, int32_t* response) {
  Host::Get().Enter("Gestalt", standin::FourCharText(selector));
  if (Toolbox::Get().GestaltValue(selector, response)) return kToolboxNoError;
  *response = 0;
  return kToolboxUndefinedSelector;
}

void KMX_CALL Delay(int32_t ticks, int32_t* finalTicks) {
  Host::Get().Enter("Delay", std::to_string(ticks));
  Toolbox& toolbox = Toolbox::Get();
  if (ticks > 0) toolbox.ticks += ticks;
  if (finalTicks != nullptr) *finalTicks = toolbox.ticks;
}

void KMX_CALL SysBeep(int16_t duration) { Host::Get().Enter("SysBeep", std::to_string(duration)); }

// PackBits: a header byte n of 0..127 is followed by n + 1 literal bytes, -1..-127 by
// one byte repeated 1 - n times; -128 is skipped. Writing stops after `count` bytes even
// inside a packet (whose source bytes are then consumed whole), so the destination is
// never overrun.
void KMX_CALL UnpackBits(Ptr* source, Ptr* destination, int16_t count) {
  Host::Get().Enter("UnpackBits", std::to_string(count));
  const int8_t* in = reinterpret_cast<const int8_t*>(*source);
  char* out = *destination;
  int32_t left = count;
  while (left > 0) {
    int32_t header = *in++;
    if (header == -128) continue;
    if (header >= 0) {
      int32_t run = header + 1;
      int32_t copied = run < left ? run : left;
      std::memcpy(out, in, copied);
      in += run;
      out += copied;
      left -= copied;
    } else {
      int32_t run = 1 - header;
      int32_t filled = run < left ? run : left;
      std::memset(out, *in++, filled);
      out += filled;
      left -= filled;
    }
  }
  *source = reinterpret_cast<Ptr>(const_cast<int8_t*>(in));
  *destination = out;
}

void KMX_CALL NumToString(int32_t number, unsigned char* text) {
  std::string digits = std::to_string(number);
  text[0] = static_cast<unsigned char>(digits.size());
  std::memcpy(text + 1, digits.data(), digits.size());
}

char* KMX_CALL p2cstr(unsigned char* text) {
  size_t length = text[0];
  std::memmove(text, text + 1, length);
  text[length] = '\0';
  return reinterpret_cast<char*>(text);
}
