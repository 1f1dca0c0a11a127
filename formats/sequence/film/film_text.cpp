// The label text on a one-bit bitmap of a memory device context, in the system font:
// white background, black text.
#include "film_text.h"

#include "kmx_win32.h"

bool DrawLabelText(int32_t columns, const char* timeCode, const WinRect* box, uint8_t* bits, int32_t stride) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return false;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  HBITMAP bitmap = CreateBitmap(columns, 13, 1, 1, nullptr);
  if (bitmap == nullptr) {
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  FillRect(dc, reinterpret_cast<const RECT*>(box), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutA(dc, 6, 0, timeCode, lstrlenA(timeCode));
  char number[16];
  wsprintfA(number, "%06d", 0);
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, number, 6, &size);
  TextOutA(dc, columns - size.cx - 6, 0, number, 6);
  GetBitmapBits(bitmap, 13 * stride, bits);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return true;
}
