// The engine's images (WorldHandles): made, re-sized, locked and disposed of; copied
// between; and drawn from device-independent bitmaps. Pixels are 4 bytes, alpha first.
// Unlocked pixels move (a pointer kept across an unlock goes stale where the address
// sanitizer sees it), and the record shows the pixel address only while they are
// locked.
#include "composition_engine.h"
#include "engine_state.h"

#include "general_host.h"
#include "host_state.h"
#include "world_access.h"

#include <cstring>

namespace standin {
namespace {

// This is the smallest header length accepted: the 40-byte Windows BITMAPINFOHEADER.
constexpr int32_t kDibHeaderBytes = 40;

// Bytes are assembled little-endian, whatever the machine's byte order.
int32_t ReadLe32(const uint8_t* bytes) {
  return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}
int16_t ReadLe16(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] | (bytes[1] << 8)); }

int32_t RectWidth(const Rect& r) { return r.right - r.left; }
int32_t RectHeight(const Rect& r) { return r.bottom - r.top; }

// The rectangle must be non-empty and lie entirely within a width × height image.
bool Inside(const Rect& r, int32_t width, int32_t height) {
  return r.top >= 0 && r.left >= 0 && r.bottom <= height && r.right <= width && r.bottom > r.top && r.right > r.left;
}

}  // namespace

Composer::ImageData* Composer::FindWorld(WorldHandle world) const {
  auto found = worlds_.find(world);
  return found != worlds_.end() ? found->second.get() : nullptr;
}

bool Composer::IsWorld(WorldHandle world) const { return FindWorld(world) != nullptr; }

// Each composition with an image owns one entry in worlds_, which is subtracted here so only
// module-made images count.
int Composer::LiveWorlds() const {
  // Composition images belong to their compositions.
  int live = static_cast<int>(worlds_.size());
  for (const auto& item : items_) live -= item.second->image != nullptr ? 1 : 0;
  return live;
}

int32_t Composer::WorldWidth(WorldHandle world) const {
  const ImageData* image = FindWorld(world);
  return image != nullptr ? image->width : 0;
}

int32_t Composer::WorldHeight(WorldHandle world) const {
  const ImageData* image = FindWorld(world);
  return image != nullptr ? image->height : 0;
}

int32_t Composer::WorldRowBytes(WorldHandle world) const {
  const ImageData* image = FindWorld(world);
  return image != nullptr ? image->rowBytes : 0;
}

const uint8_t* Composer::WorldPixels(WorldHandle world) const {
  const ImageData* image = FindWorld(world);
  // This does not check for a lock; it is the host's own view of the pixels.
  return image != nullptr ? image->pixels->data() : nullptr;
}

void Composer::SetWorldAddress(WorldHandle world) {
  ImageData* image = FindWorld(world);
  // The world must be known here, since image is dereferenced without a check. Sizes are narrowed
  // to int16, which MakeWorld and UpdateWorld keep in range.
  WorldRecord* record = reinterpret_cast<WorldRecord*>(*world);
  record->width = static_cast<int16_t>(image->width);
  record->height = static_cast<int16_t>(image->height);
  record->rowBytes = static_cast<int16_t>(image->rowBytes);
  // The address is published only while the pixels are locked and recordShowsPixelAddress is set.
  // Otherwise it is NULL and a module must call PixelAddress.
  record->pixels = image->locks > 0 && recordShowsPixelAddress ? image->pixels->data() : nullptr;
}

int32_t Composer::MakeWorld(int32_t width, int32_t height, WorldHandle* world) {
  // Row bytes include worldRowPadPixels of padding and are computed in 64 bits. Requests too large
  // for the int16 rowBytes field, or beyond kMaxCompSide rows, are refused as no memory.
  int64_t rowBytes = (static_cast<int64_t>(width) + worldRowPadPixels) * 4;
  if (width < 0 || height < 0 || height > kMaxCompSide || rowBytes > INT16_MAX) return kEngineNoMemory;
  WorldHandle handle = Host::Get().handles.Allocate(sizeof(WorldRecord));
  // Zeroing the block leaves every reserved field of the record at 0.
  std::memset(*handle, 0, sizeof(WorldRecord));
  auto image = std::make_unique<ImageData>();
  image->Allocate(width, height, worldRowPadPixels);
  worlds_[handle] = std::move(image);
  SetWorldAddress(handle);
  *world = handle;
  return 0;
}

int32_t Composer::NewWorld(const Rect* bounds, WorldHandle* world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BM_NewWorld", RectText(bounds));
  if (fault != 0) return fault;
  // Inverted rectangles are misuse, while an empty (zero-sized) rectangle is allowed.
  if (bounds == nullptr || RectWidth(*bounds) < 0 || RectHeight(*bounds) < 0) {
    host.Misuse("BM_NewWorld of an inverted rectangle");
    return kEngineBadParameter;
  }
  return MakeWorld(RectWidth(*bounds), RectHeight(*bounds), world);
}

int32_t Composer::UpdateWorld(const Rect* bounds, WorldHandle world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BM_UpdateWorld", RectText(bounds));
  if (fault != 0) return fault;
  ImageData* image = FindWorld(world);
  if (image == nullptr || bounds == nullptr || RectWidth(*bounds) < 0 || RectHeight(*bounds) < 0) {
    host.Misuse("BM_UpdateWorld of an unknown image or an inverted rectangle");
    return kEngineBadParameter;
  }
  // A locked image cannot be resized, because Allocate moves its pixels.
  if (image->locks > 0) {
    host.Misuse("BM_UpdateWorld of an image whose pixels are locked");
    return kEngineBadParameter;
  }
  int64_t rowBytes = (static_cast<int64_t>(RectWidth(*bounds)) + worldRowPadPixels) * 4;
  // The same limits as MakeWorld apply.
  if (RectHeight(*bounds) > kMaxCompSide || rowBytes > INT16_MAX) return kEngineNoMemory;
  image->Allocate(RectWidth(*bounds), RectHeight(*bounds), worldRowPadPixels);
  SetWorldAddress(world);
  return 0;
}

int32_t Composer::LockPixels(WorldHandle world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BM_LoadLockPixels");
  if (fault != 0) return fault;
  ImageData* image = FindWorld(world);
  if (image == nullptr) {
    host.Misuse("BM_LoadLockPixels of an unknown image");
    return kEngineBadParameter;
  }
  // Locks nest: each LockPixels needs its own UnlockPixels before the address is hidden again.
  ++image->locks;
  SetWorldAddress(world);
  return 0;
}

int32_t Composer::UnlockPixels(WorldHandle world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BM_UnlockPixels");
  if (fault != 0) return fault;
  ImageData* image = FindWorld(world);
  if (image == nullptr || image->locks == 0) {
    host.Misuse("BM_UnlockPixels of an unknown image or of pixels that are not locked");
    return kEngineBadParameter;
  }
  image->Unlock();
  SetWorldAddress(world);
  return 0;
}

int32_t Composer::DisposeWorld(WorldHandle world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BM_DisposeWorld");
  if (fault != 0) return fault;
  ImageData* image = FindWorld(world);
  bool owned = false;
  // Images belonging to compositions are disposed of with their compositions, never here.
  for (const auto& item : items_) owned = owned || item.second->image == world;
  if (image == nullptr || owned) {
    host.Misuse("BM_DisposeWorld of an unknown image or of a composition's image");
    return kEngineBadParameter;
  }
  // Disposing of a locked image is reported but still carried out.
  if (image->locks > 0) host.Misuse("BM_DisposeWorld of an image whose pixels are locked");
  worlds_.erase(world);
  host.handles.Dispose(world);
  return 0;
}

uint8_t* Composer::PixelAddress(WorldHandle world) {
  Host& host = Host::Get();
  // The result of Enter is not checked here; only an unknown or unlocked image yields NULL.
  GeneralHost::Get().Enter("BMp_GetPixBaseAddr");
  ImageData* image = FindWorld(world);
  if (image == nullptr || image->locks == 0) {
    host.Misuse("BMp_GetPixBaseAddr of an unknown image or of pixels that are not locked");
    return nullptr;
  }
  return image->pixels->data();
}

int32_t Composer::WorldCopy(WorldHandle source, WorldHandle destination, const Rect* from, const Rect* to) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("PF_WorldCopy", RectText(from) + " " + RectText(to));
  if (fault != 0) return fault;
  ImageData* src = FindWorld(source);
  ImageData* dst = FindWorld(destination);
  if (src == nullptr || dst == nullptr || src->locks == 0 || dst->locks == 0) {
    host.Misuse("PF_WorldCopy of an unknown image or of pixels that are not locked");
    return kEngineBadParameter;
  }
  // A null rectangle stands for the whole image, here and for the destination below.
  Rect whole = {0, 0, static_cast<int16_t>(src->height), static_cast<int16_t>(src->width)};
  Rect a = from != nullptr ? *from : whole;
  Rect b = to != nullptr ? *to : Rect{0, 0, static_cast<int16_t>(dst->height), static_cast<int16_t>(dst->width)};
  if (!Inside(a, src->width, src->height) || !Inside(b, dst->width, dst->height)) {
    host.Misuse("PF_WorldCopy of a rectangle outside its image: " + RectText(&a) + " to " + RectText(&b));
    return kEngineBadParameter;
  }
  // Reading from a snapshot lets a copy within one image see the original pixels even where the
  // rectangles overlap.
  std::vector<uint8_t> copy(*src->pixels);  // source and destination may be one image
  for (int32_t y = b.top; y < b.bottom; ++y) {
    // Rows are scaled nearest-neighbour: with a 10-row source and a 5-row destination, destination
    // row offset 2 reads source row offset 4.
    int32_t sy = a.top + static_cast<int32_t>(static_cast<int64_t>(y - b.top) * RectHeight(a) / RectHeight(b));
    for (int32_t x = b.left; x < b.right; ++x) {
      int32_t sx = a.left + static_cast<int32_t>(static_cast<int64_t>(x - b.left) * RectWidth(a) / RectWidth(b));
      std::memcpy(dst->pixels->data() + static_cast<size_t>(y) * dst->rowBytes + x * 4,
                  copy.data() + static_cast<size_t>(sy) * src->rowBytes + sx * 4, 4);
    }
  }
  return 0;
}

int32_t Composer::DrawDib(const void* bitmap, WorldHandle world) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("PIN_DIB2BM");
  if (fault != 0) return fault;
  ImageData* image = FindWorld(world);
  if (image == nullptr || image->locks == 0 || bitmap == nullptr) {
    host.Misuse("PIN_DIB2BM into an unknown image or pixels that are not locked");
    return kEngineBadParameter;
  }
  const uint8_t* header = static_cast<const uint8_t*>(bitmap);
  // The fields are read at their BITMAPINFOHEADER offsets: size, width, height, planes, bit count,
  // compression and, at 32, colours used.
  int32_t headerBytes = ReadLe32(header);
  int32_t width = ReadLe32(header + 4);
  int32_t height = ReadLe32(header + 8);
  int16_t planes = ReadLe16(header + 12);
  int16_t bits = ReadLe16(header + 14);
  int32_t compression = ReadLe32(header + 16);
  int32_t coloursUsed = ReadLe32(header + 32);
  bool paletted = bits == 1 || bits == 8;
  // A colours-used count of 0 means the full palette for the bit depth, 2 for 1 bit and 256 for 8
  // bits.
  int32_t colours = paletted ? (coloursUsed > 0 ? coloursUsed : 1 << bits) : 0;
  // Only uncompressed single-plane bitmaps of 1, 8, 24 or 32 bits with a sane header and size are
  // accepted. Anything else fails without a misuse report.
  if (headerBytes < kDibHeaderBytes || headerBytes > 1024 || width < 1 || width > INT16_MAX || height == 0 ||
      height < -INT16_MAX || height > INT16_MAX || planes != 1 || compression != 0 ||
      (bits != 1 && bits != 8 && bits != 24 && bits != 32) || colours > 256 || colours < 0) {
    return kEngineBadParameter;
  }
  const uint8_t* palette = header + headerBytes;
  const uint8_t* rows = palette + colours * 4;
  // DIB rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take (72 + 31) / 32 · 4 = 12
  // bytes.
  int32_t rowBytes = ((width * bits + 31) / 32) * 4;
  int32_t rowsCount = height > 0 ? height : -height;
  // The copy is clipped to both the bitmap and the image; image pixels beyond the bitmap keep
  // their values.
  for (int32_t y = 0; y < rowsCount && y < image->height; ++y) {
    // Rows are stored bottom-up unless the height is negative.
    const uint8_t* row = rows + static_cast<size_t>(height > 0 ? rowsCount - 1 - y : y) * rowBytes;
    uint8_t* out = image->pixels->data() + static_cast<size_t>(y) * image->rowBytes;
    for (int32_t x = 0; x < width && x < image->width; ++x) {
      const uint8_t* bgr;
      if (paletted) {
        // In 1-bit rows the most significant bit is the leftmost pixel. An index past the palette
        // falls back to colour 0.
        int32_t index = bits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
        if (index >= colours) index = 0;
        bgr = palette + index * 4;
      } else {
        // Direct pixels are stored blue, green, red; a 32-bit pixel's fourth byte is skipped.
        bgr = row + x * (bits / 8);
      }
      // Each pixel is made fully opaque and its blue, green and red are reordered after the alpha
      // into the image's layout.
      out[x * 4] = 255;
      out[x * 4 + 1] = bgr[2];
      out[x * 4 + 2] = bgr[1];
      out[x * 4 + 3] = bgr[0];
    }
  }
  return 0;
}

}  // namespace standin
