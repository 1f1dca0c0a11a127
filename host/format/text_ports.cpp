/*
 * Implements the text-drawing state: a singleton TextPorts owns the screen port, the set of
 * registered ports, and the current port and device, and is restored through a host reset hook.
 * WorldDrawing builds a port, a device and a block, each reached through a master pointer, so that
 * a World's drawingPort handle leads to them. It also registers the port so that Find accepts it.
 * DrawTextBox clips the box, paints the background, then renders each carriage-return-separated
 * line with BitmapFont, with every glyph cell scaled to a square of pixels.
 */
#include "text_ports.h"

#include "host_state.h"
#include "toolbox_state.h"

#include <algorithm>
#include <cstring>

namespace standin {
namespace {

// Glyph rows, bit 4 the leftmost of five cells.
struct Glyph {
  char c;
  uint8_t rows[BitmapFont::kGlyphHeight];
};
// Looked up by a linear scan, where the first entry with a matching character wins.
const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
// The rows for any character missing from kGlyphs.
const uint8_t kMissingGlyph[BitmapFont::kGlyphHeight] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

constexpr int16_t kDefaultSize = 12;
constexpr int16_t kModeSrcOr = 1;
constexpr int16_t kMonaco = 4;

// Keeps the high byte of a 16-bit channel: 0xFFFF gives 0xFF, and 0x8000 gives 0x80.
uint8_t Component(uint16_t c) { return static_cast<uint8_t>(c >> 8); }

// Sets the colour bytes of the pixels of `area` (already clipped to the port).
void Paint(const DrawingPort& port, int32_t top, int32_t left, int32_t bottom, int32_t right, RGBColor colour) {
  for (int32_t y = top; y < bottom; ++y) {
    // The row stride in pixels is rowBytes / 4. Only red, green and blue are written, and alpha is
    // left as it was.
    ArgbPixel* row = port.pixels + static_cast<intptr_t>(port.rowBytes / 4) * y;
    for (int32_t x = left; x < right; ++x) {
      row[x].red = Component(colour.red);
      row[x].green = Component(colour.green);
      row[x].blue = Component(colour.blue);
    }
  }
}

}  // namespace

// For example, size 12 gives 1, 16 gives 2 and 24 gives 3. A size of 0 or below falls back to 12,
// and size 7 gives 0, which is raised to 1.
int BitmapFont::Scale(int16_t size) {
  int32_t points = size > 0 ? size : kDefaultSize;
  return std::max<int32_t>(1, points / 8);
}

// `row` must lie in 0 to 6.
uint8_t BitmapFont::GlyphRow(char c, int row) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.c == c) return glyph.rows[row];
  }
  return kMissingGlyph[row];
}

WorldDrawing::WorldDrawing() {
  // The port has no pixels until Attach, so it draws nothing before then.
  TextPorts::InitPort(&port, nullptr);
  std::memset(&device_, 0, sizeof device_);
  deviceMaster_ = reinterpret_cast<char*>(&device_);
  std::memset(&block_, 0, sizeof block_);
  block_.port = &port.record;
  block_.device = &deviceMaster_;
  blockMaster_ = reinterpret_cast<char*>(&block_);
  // Registering makes Find and Current accept this port.
  TextPorts::Get().Register(&port);
}

// If this port was current, the current port falls back to the screen.
WorldDrawing::~WorldDrawing() { TextPorts::Get().Unregister(&port); }

void WorldDrawing::Attach(World* world) {
  port.pixels = world->data;
  port.rowBytes = world->rowBytes;
  port.width = world->width;
  port.height = world->height;
  // Bounds are top, left, bottom, right, so a 640 x 480 World gives {0, 0, 480, 640}. The values
  // are truncated to int16_t.
  device_.bounds = Rect{0, 0, static_cast<int16_t>(world->height), static_cast<int16_t>(world->width)};
  world->drawingPort = &blockMaster_;
}

TextPorts& TextPorts::Get() {
  static TextPorts ports;
  return ports;
}

TextPorts::TextPorts() {
  InitPort(&screen_, nullptr);
  Reset();
  // Each host reset restores the screen port and device and clears the log.
  Host::Get().AddResetHook([this] { Reset(); });
}

void TextPorts::InitPort(DrawingPort* port, const World* world) {
  std::memset(port, 0, sizeof *port);
  port->record.txMode = kModeSrcOr;
  port->fore = RGBColor{0, 0, 0};
  port->back = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  if (world != nullptr) {
    port->pixels = world->data;
    port->rowBytes = world->rowBytes;
    port->width = world->width;
    port->height = world->height;
  }
}

void TextPorts::Register(DrawingPort* port) { ports_.insert(&port->record); }

void TextPorts::Unregister(DrawingPort* port) {
  ports_.erase(&port->record);
  // Keeps currentPort from pointing at a port that no longer exists.
  if (currentPort == &port->record) currentPort = ScreenPort();
}

DrawingPort* TextPorts::Find(CGrafPtr port) {
  if (port == &screen_.record) return &screen_;
  if (ports_.count(port) == 0) return nullptr;
  // This is valid only because `record` is the first member of DrawingPort, and only for pointers
  // that were registered.
  return reinterpret_cast<DrawingPort*>(port);  // the record is the port's first member
}

DrawingPort* TextPorts::Current() { return Find(currentPort); }

int16_t TextPorts::FontNumber(const std::string& name) const { return name == "monaco" ? kMonaco : 0; }

void TextPorts::DrawTextBox(const char* text, int32_t length, const Rect& box, int16_t justification) {
  DrawingPort* port = Current();
  // Nothing is drawn when there is no current port or it has no pixels, as with the screen.
  if (port == nullptr || port->pixels == nullptr) return;
  const int32_t top = std::max<int32_t>(box.top, 0), left = std::max<int32_t>(box.left, 0);
  const int32_t bottom = std::min<int32_t>(box.bottom, port->height), right = std::min<int32_t>(box.right, port->width);
  // A box that lies wholly outside the port draws nothing, background included.
  if (top >= bottom || left >= right) return;
  Paint(*port, top, left, bottom, right, port->back);

  const int scale = BitmapFont::Scale(port->record.txSize);
  const int32_t lineHeight = (BitmapFont::kAscent + BitmapFont::kDescent) * scale;
  int32_t lineTop = box.top;
  int32_t start = 0;
  // `<=` makes a trailing carriage return produce one more, empty line. Lines below the box are
  // still walked but clipped away.
  while (start <= length) {
    int32_t end = start;
    while (end < length && text[end] != '\r') ++end;
    // The width includes each glyph's full advance: "12" at scale 1 is 2 * 6 = 12 pixels. Centred
    // in a box 100 wide, it starts at left + 44.
    const int32_t width = (end - start) * BitmapFont::kAdvance * scale;
    int32_t x = box.left;
    if (justification == 1) x = box.left + (box.right - box.left - width) / 2;
    if (justification == -1) x = box.right - width;
    // Glyphs stand on the baseline, ascent cells below the line's top; their top cell
    // row is one cell below the ascent.
    const int32_t glyphTop = lineTop + (BitmapFont::kAscent - BitmapFont::kGlyphHeight) * scale;
    for (int32_t i = start; i < end; ++i, x += BitmapFont::kAdvance * scale) {
      for (int row = 0; row < BitmapFont::kGlyphHeight; ++row) {
        const uint8_t bits = BitmapFont::GlyphRow(text[i], row);
        for (int cell = 0; cell < BitmapFont::kGlyphWidth; ++cell) {
          // Cell 0 tests bit 0x10 and cell 4 tests bit 0x01.
          if ((bits & (0x10 >> cell)) == 0) continue;
          // Each set cell is a scale x scale square, clipped to the already clipped box.
          const int32_t y0 = std::max(glyphTop + row * scale, top), y1 = std::min(glyphTop + (row + 1) * scale, bottom);
          const int32_t x0 = std::max(x + cell * scale, left), x1 = std::min(x + (cell + 1) * scale, right);
          if (y0 < y1 && x0 < x1) Paint(*port, y0, x0, y1, x1, port->fore);
        }
      }
    }
    lineTop += lineHeight;
    // Skips the carriage return itself.
    start = end + 1;
  }
}

// Registered ports stay in ports_, and only the screen port's settings are reinitialised.
void TextPorts::Reset() {
  InitPort(&screen_, nullptr);
  currentPort = ScreenPort();
  currentDevice = Toolbox::Get().MainDevice();
  textBoxes.clear();
}

}  // namespace standin
