// GDI and USER text calls on a one-bit bitmap, for the Linux builds: memory device
// contexts, stock objects, monochrome bitmaps (rows padded to 16 bits, the most
// significant bit leftmost, 1 white), a white fill, and text in the stand-in's bitmap
// font (digits and the time-code signs; other characters are drawn as a box). Each call
// is logged and can be made to fail.
#include "kmx_win32.h"

#include "host_state.h"
#include "text_ports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct OpaqueGdiObject {
  enum Kind { kDeviceContext, kBitmap, kFont, kBrush };
  Kind kind;
  // Bitmaps.
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;
  // Device contexts: what is selected.
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
};

namespace {

using standin::BitmapFont;
using standin::Host;

// The system font: the stand-in's bitmap font at one pixel per cell, in lines 13 pixels
// high with the glyphs' top row 3 pixels down.
constexpr int kCellHeight = 13;
constexpr int kGlyphTop = 3;

OpaqueGdiObject g_systemFont{OpaqueGdiObject::kFont};
OpaqueGdiObject g_whiteBrush{OpaqueGdiObject::kBrush};

bool Fails(const char* call, const std::string& detail = std::string()) { return Host::Get().Enter(call, detail) != 0; }

// The bitmap selected into a device context, or NULL.
OpaqueGdiObject* SelectedBitmap(HDC dc) {
  if (dc == nullptr || dc->kind != OpaqueGdiObject::kDeviceContext || dc->bitmap == nullptr) return nullptr;
  return dc->bitmap;
}

void SetPixel(OpaqueGdiObject* bitmap, int x, int y, bool white) {
  if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return;
  uint8_t& byte = bitmap->bits[static_cast<size_t>(y) * bitmap->stride + x / 8];
  uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  byte = static_cast<uint8_t>(white ? byte | mask : byte & ~mask);
}

}  // namespace

HDC WINAPI CreateCompatibleDC(HDC) {
  if (Fails("CreateCompatibleDC")) return nullptr;
  return new OpaqueGdiObject{OpaqueGdiObject::kDeviceContext};
}

HGDIOBJ WINAPI GetStockObject(int object) {
  Host::Get().Enter("GetStockObject", std::to_string(object));
  if (object == SYSTEM_FONT) return &g_systemFont;
  if (object == WHITE_BRUSH) return &g_whiteBrush;
  return nullptr;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  Host::Get().Enter("SelectObject");
  if (dc == nullptr || object == nullptr || dc->kind != OpaqueGdiObject::kDeviceContext) return nullptr;
  HGDIOBJ* slot = object->kind == OpaqueGdiObject::kBitmap ? &dc->bitmap : object->kind == OpaqueGdiObject::kFont ? &dc->font : nullptr;
  if (slot == nullptr) return nullptr;
  HGDIOBJ previous = *slot;
  *slot = object;
  // A device context starts with the system font and a placeholder bitmap of its own.
  return previous != nullptr ? previous : object->kind == OpaqueGdiObject::kFont ? &g_systemFont : dc;
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (Fails("CreateBitmap", std::to_string(width) + "x" + std::to_string(height)) || width <= 0 || height <= 0 ||
      planes != 1 || bitsPerPixel != 1) {
    return nullptr;
  }
  auto* bitmap = new OpaqueGdiObject{OpaqueGdiObject::kBitmap};
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = ((width - 1) / 16 + 1) * 2;
  bitmap->bits.assign(static_cast<size_t>(bitmap->stride) * height, 0);
  if (bits != nullptr) std::memcpy(bitmap->bits.data(), bits, bitmap->bits.size());
  return bitmap;
}

int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Host::Get().Enter("FillRect", std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                                    std::to_string(rect->right) + "," + std::to_string(rect->bottom));
  OpaqueGdiObject* bitmap = SelectedBitmap(dc);
  if (bitmap == nullptr || brush != &g_whiteBrush) return 0;
  for (LONG y = rect->top; y < rect->bottom; ++y) {
    for (LONG x = rect->left; x < rect->right; ++x) SetPixel(bitmap, int(x), int(y), true);
  }
  return 1;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  Host::Get().Enter("TextOutA", std::to_string(x) + "," + std::to_string(y) + " " + std::string(text, size_t(count)));
  OpaqueGdiObject* bitmap = SelectedBitmap(dc);
  if (bitmap == nullptr) return FALSE;
  for (int i = 0; i < count; ++i) {
    for (int row = 0; row < BitmapFont::kGlyphHeight; ++row) {
      const uint8_t bits = BitmapFont::GlyphRow(text[i], row);
      for (int column = 0; column < BitmapFont::kGlyphWidth; ++column) {
        if (bits & (0x10 >> column)) SetPixel(bitmap, x + i * BitmapFont::kAdvance + column, y + kGlyphTop + row, false);
      }
    }
  }
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  Host::Get().Enter("GetTextExtentPoint32A", std::string(text, size_t(count)));
  size->cx = count * BitmapFont::kAdvance;
  size->cy = kCellHeight;
  return dc != nullptr ? TRUE : FALSE;
}

LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  Host::Get().Enter("GetBitmapBits", std::to_string(bytes));
  if (bitmap == nullptr || bitmap->kind != OpaqueGdiObject::kBitmap || bytes <= 0) return 0;
  LONG copied = bytes < LONG(bitmap->bits.size()) ? bytes : LONG(bitmap->bits.size());
  std::memcpy(bits, bitmap->bits.data(), size_t(copied));
  return copied;
}

BOOL WINAPI DeleteDC(HDC dc) {
  Host::Get().Enter("DeleteDC");
  if (dc == nullptr || dc->kind != OpaqueGdiObject::kDeviceContext) return FALSE;
  delete dc;
  return TRUE;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  Host::Get().Enter("DeleteObject");
  if (object == nullptr || object == &g_systemFont || object == &g_whiteBrush ||
      object->kind == OpaqueGdiObject::kDeviceContext) {
    return FALSE;
  }
  delete object;
  return TRUE;
}

int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Windows limits the output to 1024 characters.
  int written = std::vsnprintf(out, 1025, format, arguments);
  va_end(arguments);
  return written;
}

int WINAPI lstrlenA(LPCSTR text) { return text != nullptr ? static_cast<int>(std::strlen(text)) : 0; }
