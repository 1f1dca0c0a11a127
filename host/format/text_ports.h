// The state behind the stand-in host library's text drawing: the current port and
// device, the ports that exist, a small bitmap font of our own, and a log of every
// TextBox call. Ports draw into the pixels of a World, straight into its red, green and
// blue bytes; alpha is left as it is.
#pragma once

#include "effect_host.h"
#include "toolbox_types.h"

#include <set>
#include <string>
#include <vector>

namespace standin {

// A port of the stand-in: the record the modules see first, then where it draws.
struct DrawingPort {
  GrafPort record;
  RGBColor fore;
  RGBColor back;
  ArgbPixel* pixels;  // NULL: a port that draws nowhere (the screen)
  int32_t rowBytes;
  int32_t width;
  int32_t height;
};

// What one TextBox call drew, with the port's settings at that moment.
struct TextBoxCall {
  std::string text;
  Rect box;
  int16_t justification;
  CGrafPtr port;
  int16_t font;
  int16_t size;
  uint8_t face;
  int16_t mode;
  RGBColor fore;
  RGBColor back;
};

// The font that every font number draws with: glyphs of 5 x 7 cells, each cell a square
// of Scale(size) pixels, on an advance of 6 cells; ascent 8 cells, descent 2, no leading.
struct BitmapFont {
  static constexpr int kGlyphWidth = 5;
  static constexpr int kGlyphHeight = 7;
  static constexpr int kAdvance = 6;
  static constexpr int kAscent = 8;
  static constexpr int kDescent = 2;
  // Pixels per cell: size / 8, at least 1 (size 0 is the port's default, 12).
  static int Scale(int16_t size);
  // Row r (0 at the top) of a character's glyph, bit 4 the leftmost cell. Characters
  // without a glyph of their own draw a hollow box; a blank draws nothing.
  static uint8_t GlyphRow(char c, int row);
};

// The drawing port of a World as the host hands it to an effect: the World's drawingPort
// handle leads to a block holding the port at byte 32 and the device at byte 36. The
// port keeps its text settings and colours from one World to the next.
class WorldDrawing {
 public:
  WorldDrawing();
  ~WorldDrawing();
  WorldDrawing(const WorldDrawing&) = delete;
  WorldDrawing& operator=(const WorldDrawing&) = delete;
  // Points the port at `world`'s pixels and world->drawingPort at the block.
  void Attach(World* world);
  DrawingPort port;
  GDHandle device() { return &deviceMaster_; }

 private:
  DeviceRecord device_;
  char* deviceMaster_;
  DrawingPortBlock block_;
  char* blockMaster_;
};

class TextPorts {
 public:
  static TextPorts& Get();

  // The port a World's drawingPort leads to; drawing goes into `world`'s pixels.
  // The record starts with the Toolbox's defaults (font 0, size 0, face 0, mode 1,
  // black on white).
  static void InitPort(DrawingPort* port, const World* world);
  void Register(DrawingPort* port);
  void Unregister(DrawingPort* port);
  // NULL when `port` is not a live port.
  DrawingPort* Find(CGrafPtr port);

  // The current port and device (GetGWorld, SetGWorld); the screen port and the main
  // device after every reset.
  CGrafPtr currentPort = nullptr;
  GDHandle currentDevice = nullptr;
  DrawingPort* Current();
  CGrafPtr ScreenPort() { return &screen_.record; }

  // Font numbers by name (GetFNum): "monaco" is 4; an unknown name gives 0, the system
  // font.
  int16_t FontNumber(const std::string& name) const;

  std::vector<TextBoxCall> textBoxes;

  // Draws a TextBox call into the current port: the box filled with the back colour,
  // the text's lines (separated by carriage returns) in the fore colour, all clipped to
  // the box and the port.
  void DrawTextBox(const char* text, int32_t length, const Rect& box, int16_t justification);

  void Reset();

 private:
  TextPorts();
  DrawingPort screen_;
  std::set<GrafPort*> ports_;
};

}  // namespace standin
