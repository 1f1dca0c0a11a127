// The stand-in host library's ports, colours and text routines: metrics of the bitmap
// font by size, what TextBox paints and where it stops, and the rules of the current
// port.
#include "effect_fixture.h"
#include "text_ports.h"
#include "toolbox.h"

#include <cstring>
#include <string>

namespace {

using fixtures::ImageBuilder;
using standin::Image;
using standin::TextPorts;
using standin::WorldDrawing;

class TextDrawingTest : public EffectTest {
 protected:
  // A port drawing into `image`, made current.
  void Use(WorldDrawing* drawing, Image* image) {
    drawing->Attach(&image->world);
    const DrawingPortBlock* block = reinterpret_cast<const DrawingPortBlock*>(*image->world.drawingPort);
    SetGWorld(block->port, block->device);
  }
};

TEST_F(TextDrawingTest, MetricsGrowWithTheSizeInWholeCells) {
  Image image(4, 4);
  WorldDrawing drawing;
  Use(&drawing, &image);
  struct SizeCase {
    int16_t size;
    int cell;  // pixels a glyph cell
  };
  for (const SizeCase& c : {SizeCase{0, 1}, SizeCase{8, 1}, SizeCase{15, 1}, SizeCase{16, 2}, SizeCase{36, 4},
                            SizeCase{128, 16}}) {
    SCOPED_TRACE(c.size);
    TextSize(c.size);
    FMetricRec metrics;
    FontMetrics(&metrics);
    EXPECT_EQ(metrics.ascent, 8 * c.cell * 65536);
    EXPECT_EQ(metrics.descent, 2 * c.cell * 65536);
    EXPECT_EQ(metrics.leading, 0);
    EXPECT_EQ(TextWidth("12:34", 1, 3), 3 * 6 * c.cell);
    EXPECT_EQ(TextWidth("12:34", 0, 0), 0);
  }
  int16_t number = -1;
  const unsigned char monaco[] = "\x06monaco";
  GetFNum(monaco, &number);
  EXPECT_EQ(number, 4);
  const unsigned char other[] = "\x05other";
  GetFNum(other, &number);
  EXPECT_EQ(number, 0);
}

TEST_F(TextDrawingTest, TextBoxPaintsTheBoxAndGlyphsInsideItAndThePortOnly) {
  // A 10 × 20 port; a box hanging over its right and bottom edges, two lines ("-", "1").
  std::unique_ptr<Image> image = ImageBuilder(10, 20).Fill(ArgbPixel{7, 100, 100, 100}).Build();
  WorldDrawing drawing;
  Use(&drawing, image.get());
  TextSize(8);
  const RGBColor red = {0xFFFF, 0, 0}, blue = {0, 0, 0xFFFF};
  RGBForeColor(&red);
  RGBBackColor(&blue);
  const Rect box = {1, 4, 22, 16};
  TextBox("-\r1", 3, &box, kJustLeft);

  const ArgbPixel grey = {7, 100, 100, 100}, paintedBlue = {7, 0, 0, 255}, paintedRed = {7, 255, 0, 0};
  int wrong = 0;
  for (int32_t v = 0; v < 20; ++v) {
    for (int32_t h = 0; h < 10; ++h) {
      ArgbPixel want = grey;
      if (v >= 1 && h >= 4) {
        want = paintedBlue;
        // Line 1 from row 1, line 2 ten rows lower; glyph rows start one cell down.
        const int32_t line = (v - 1) / 10, row = (v - 1) % 10 - 1, cell = h - 4;
        const char c = line == 0 ? '-' : '1';
        if (row >= 0 && row < 7 && cell < 5 && (standin::BitmapFont::GlyphRow(c, row) & (0x10 >> cell))) {
          want = paintedRed;
        }
      }
      wrong += image->At(h, v) != want;  // alpha is never touched
    }
  }
  EXPECT_EQ(wrong, 0) << fixtures::DumpPam("text_box", image->world);
  ASSERT_EQ(TextPorts::Get().textBoxes.size(), 1u);
  EXPECT_EQ(TextPorts::Get().textBoxes[0].text, "-\r1");
  EXPECT_EQ(TextPorts::Get().textBoxes[0].fore.red, 0xFFFF);
  EXPECT_EQ(TextPorts::Get().textBoxes[0].back.blue, 0xFFFF);
}

TEST_F(TextDrawingTest, CentredAndRightJustifiedLinesSitInTheBox) {
  for (int16_t justification : {kJustCenter, kJustRight}) {
    SCOPED_TRACE(justification);
    Image image(30, 10);
    WorldDrawing drawing;
    Use(&drawing, &image);
    TextSize(8);
    const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, black = {0, 0, 0};
    RGBForeColor(&white);
    RGBBackColor(&black);
    const Rect box = {0, 0, 10, 30};
    TextBox("-", 1, &box, justification);
    // "-" is one glyph 6 cells wide: its bar spans cells 0..4 of row 3 of the glyph.
    const int32_t left = justification == kJustCenter ? 12 : 24;
    for (int32_t h = 0; h < 30; ++h) {
      EXPECT_EQ(image.At(h, 4).red, h >= left && h < left + 5 ? 255 : 0) << h;
    }
  }
}

TEST_F(TextDrawingTest, SettingsBelongToThePortAndAnUnknownPortIsRefused) {
  Image image(4, 4);
  CGrafPtr screen;
  GDHandle device;
  GetGWorld(&screen, &device);
  {
    WorldDrawing drawing;
    Use(&drawing, &image);
    TextFont(4);
    TextFace(1);
    TextMode(0);
    EXPECT_EQ(drawing.port.record.txFont, 4);
    EXPECT_EQ(drawing.port.record.txFace, 1);
    EXPECT_EQ(drawing.port.record.txMode, 0);
    CGrafPtr current;
    GetGWorld(&current, &device);
    EXPECT_EQ(current, &drawing.port.record);
    EXPECT_EQ(device, drawing.device());
  }
  // A port that is gone is no longer current, and cannot be made current.
  CGrafPtr current;
  GetGWorld(&current, &device);
  EXPECT_EQ(current, screen);
  GrafPort stranger;
  std::memset(&stranger, 0, sizeof stranger);
  SetGWorld(&stranger, device);
  ASSERT_EQ(host().Misuses().size(), 1u);
  EXPECT_EQ(host().Misuses()[0], "SetGWorld to an unknown port");
  host().ForgetMisuses();
  GetGWorld(&current, &device);
  EXPECT_EQ(current, screen);
}

}  // namespace
