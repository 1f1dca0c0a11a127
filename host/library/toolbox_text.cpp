// The host library's ports, colours and text routines, drawing with the stand-in's
// bitmap font into the port's pixels; every call is logged, every TextBox call kept.
#include "toolbox.h"

#include "host_state.h"
#include "text_ports.h"

#include <string>

namespace {

using standin::DrawingPort;
using standin::Host;
using standin::TextPorts;

// Prints red, green, blue as decimal 16-bit values.
std::string ColourText(const RGBColor& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The current port; a port that is not live is a misuse, and then the screen's.
DrawingPort* CurrentPort() {
  TextPorts& ports = TextPorts::Get();
  DrawingPort* port = ports.Current();
  if (port == nullptr) {
    Host::Get().Misuse("drawing into a port that no longer exists");
    // Switching to the screen port means later calls do not report the same misuse again.
    ports.currentPort = ports.ScreenPort();
    port = ports.Current();
  }
  return port;
}

}  // namespace

void KMX_CALL GetGWorld(CGrafPtr* port, GDHandle* device) {
  Host::Get().Enter("GetGWorld");
  *port = TextPorts::Get().currentPort;
  *device = TextPorts::Get().currentDevice;
}

void KMX_CALL SetGWorld(CGrafPtr port, GDHandle device) {
  Host::Get().Enter("SetGWorld");
  TextPorts& ports = TextPorts::Get();
  // An unknown port is rejected, and both the port and the device stay as they were.
  if (ports.Find(port) == nullptr) {
    Host::Get().Misuse("SetGWorld to an unknown port");
    return;
  }
  ports.currentPort = port;
  ports.currentDevice = device;
}

void KMX_CALL GetForeColor(RGBColor* colour) {
  Host::Get().Enter("GetForeColor");
  *colour = CurrentPort()->fore;
}

void KMX_CALL GetBackColor(RGBColor* colour) {
  Host::Get().Enter("GetBackColor");
  *colour = CurrentPort()->back;
}

void KMX_CALL RGBForeColor(const RGBColor* colour) {
  Host::Get().Enter("RGBForeColor", ColourText(*colour));
  // Colours are per port, so changing the port switches the colours in use.
  CurrentPort()->fore = *colour;
}

void KMX_CALL RGBBackColor(const RGBColor* colour) {
  Host::Get().Enter("RGBBackColor", ColourText(*colour));
  CurrentPort()->back = *colour;
}

void KMX_CALL GetFNum(const unsigned char* name, int16_t* number) {
  // name is a Pascal string: a length byte followed by that many characters, with no terminator
  // read.
  std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
  Host::Get().Enter("GetFNum", text);
  *number = TextPorts::Get().FontNumber(text);
}

void KMX_CALL TextFont(int16_t font) {
  Host::Get().Enter("TextFont", std::to_string(font));
  CurrentPort()->record.txFont = font;
}

void KMX_CALL TextSize(int16_t size) {
  Host::Get().Enter("TextSize", std::to_string(size));
  CurrentPort()->record.txSize = size;
}

void KMX_CALL TextFace(int16_t face) {
  Host::Get().Enter("TextFace", std::to_string(face));
  // The face is kept as a byte, so bits above the low eight are dropped.
  CurrentPort()->record.txFace = static_cast<uint8_t>(face);
}

void KMX_CALL TextMode(int16_t mode) {
  Host::Get().Enter("TextMode", std::to_string(mode));
  CurrentPort()->record.txMode = mode;
}

void KMX_CALL FontMetrics(FMetricRec* metrics) {
  Host::Get().Enter("FontMetrics");
  // Every metric is the bitmap font's constant times the scale for the text size, written as 16.16
  // fixed point. Leading is 0 and no width table is given.
  const int32_t scale = standin::BitmapFont::Scale(CurrentPort()->record.txSize);
  metrics->ascent = standin::BitmapFont::kAscent * scale * 65536;
  metrics->descent = standin::BitmapFont::kDescent * scale * 65536;
  metrics->leading = 0;
  metrics->widMax = standin::BitmapFont::kAdvance * scale * 65536;
  metrics->wTabHandle = nullptr;
}

int16_t KMX_CALL TextWidth(const void* text, int16_t first, int16_t count) {
  // Text starts at offset first. A count of zero or less logs empty text and measures 0.
  Host::Get().Enter("TextWidth", std::string(static_cast<const char*>(text) + first, count > 0 ? count : 0));
  if (count <= 0) return 0;
  const int32_t scale = standin::BitmapFont::Scale(CurrentPort()->record.txSize);
  // The font has a fixed advance, so the width is count × kAdvance × scale, truncated to int16.
  return static_cast<int16_t>(count * standin::BitmapFont::kAdvance * scale);
}

void KMX_CALL TextBox(const void* text, int32_t length, const Rect* box, int16_t justification) {
  const char* chars = static_cast<const char*>(text);
  // A negative length is treated as empty.
  std::string content(chars, length > 0 ? length : 0);
  Host::Get().Enter("TextBox", content + " " + std::to_string(box->top) + "," + std::to_string(box->left) + "," +
                                   std::to_string(box->bottom) + "," + std::to_string(box->right));
  TextPorts& ports = TextPorts::Get();
  DrawingPort* port = CurrentPort();
  // The call is recorded, with the port's font, size, face, mode and colours at that moment,
  // before drawing. This lets a test check what was asked for independently of the pixels.
  ports.textBoxes.push_back(standin::TextBoxCall{content, *box, justification, ports.currentPort, port->record.txFont,
                                                 port->record.txSize, port->record.txFace, port->record.txMode,
                                                 port->fore, port->back});
  // content.size() is used rather than length, so a negative length draws nothing.
  ports.DrawTextBox(chars, static_cast<int32_t>(content.size()), *box, justification);
}
