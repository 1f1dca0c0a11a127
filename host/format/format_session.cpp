/*
 * Runs one format module through its selector groups and plays the host's side of the exchange
 * record. The constructor fills the record with host callbacks and the handle and buffer tables.
 * Those callbacks take no arguments and find their session through g_current, which Call sets
 * around each entry call. Read, Write, Options and EstimateSize each run one group through
 * RunGroup. Pixels pass between a FormatImage and the module's buffer, described by the record's
 * pixels, area, strides and planes, through MovePiece, which RunGroup calls around the steps and
 * the exchangePixels callback also reaches.
 */
#include "format_session.h"

#include "host_state.h"
#include "platform_state.h"

#include <cstring>
#include <string>
#include <utility>

namespace standin {
namespace {

// The answer for a piece that does not fit, and for exchangePixels called outside a format call.
constexpr int16_t kBadRequest = -50;
// A Step loop that never returns with `pixels` NULL would not end: give up after this
// many calls beyond one per row.
constexpr int kExtraSteps = 64;

// The session whose call is in progress: the record's callbacks take no arguments.
FormatSession* g_current = nullptr;

FormatSession* Current(const char* callback) {
  if (g_current == nullptr) Host::Get().Misuse(std::string(callback) + " called outside a format call");
  return g_current;
}

std::string Number(int64_t value) { return std::to_string(value); }

// The abort answer is the low byte of Enter's result: 0 unless a fault is planned for abortCheck,
// and then that fault cut to eight bits.
uint8_t KMX_CALL AbortCheck() { return static_cast<uint8_t>(Host::Get().Enter("abortCheck") & 0xFF); }

void KMX_CALL ReportProgress(int32_t done, int32_t total) {
  Host::Get().Enter("reportProgress", Number(done) + "/" + Number(total));
}

int16_t KMX_CALL ExchangePixelsCallback() {
  FormatSession* session = Current("exchangePixels");
  return session != nullptr ? session->ExchangePixels() : kBadRequest;
}

Handle AllocateFor(const char* service, int32_t size) {
  if (Host::Get().Enter(service, Number(size)) != 0) return nullptr;
  return Host::Get().handles.Allocate(size);
}

// Enter's result is ignored, so a planned fault never stops a disposal. NULL is logged and
// accepted, while an unknown handle or a resource is reported and left alone.
void DisposeFor(const char* service, Handle handle) {
  Host& host = Host::Get();
  host.Enter(service);
  if (handle == nullptr) return;
  int state = host.handles.State(handle);
  if (state < 0) {
    host.Misuse(std::string(service) + " of an unknown handle");
  } else if (state & HandleMemory::kStateResource) {
    host.Misuse(std::string(service) + " of a resource");
  } else {
    host.handles.Dispose(handle);
  }
}

// An unknown handle is reported and gives NULL. Otherwise the locked bit is added while the
// state's other bits are kept, and the handle's current block pointer is returned.
Ptr LockFor(const char* service, Handle handle, uint8_t moveHigh) {
  Host& host = Host::Get();
  host.Enter(service, Number(moveHigh));
  int state = host.handles.State(handle);
  if (state < 0) {
    host.Misuse(std::string(service) + " of an unknown handle");
    return nullptr;
  }
  // The move comes before the pointer is read, so with moveHigh set the result may differ from a
  // pointer the module held before.
  if (moveHigh != 0) host.handles.Move(handle);
  host.handles.SetState(handle, static_cast<uint8_t>(state | HandleMemory::kStateLocked));
  return *handle;
}

Handle KMX_CALL AllocateHandle(int32_t size) { return AllocateFor("allocateHandle", size); }
void KMX_CALL ReleaseHandle(Handle handle) { DisposeFor("releaseHandle", handle); }

void KMX_CALL EventHook(DialogEvent* event) { Host::Get().Enter("eventHook", "what=" + Number(event->what)); }

Handle KMX_CALL HandleNew(int32_t size) { return AllocateFor("handleNew", size); }
void KMX_CALL HandleDispose(Handle handle) { DisposeFor("handleDispose", handle); }
Ptr KMX_CALL HandleLock(Handle handle, uint8_t moveHigh) { return LockFor("handleLock", handle, moveHigh); }

void KMX_CALL HandleUnlock(Handle handle) {
  Host& host = Host::Get();
  host.Enter("handleUnlock");
  int state = host.handles.State(handle);
  if (state < 0) {
    host.Misuse("handleUnlock of an unknown handle");
    return;
  }
  host.handles.SetState(handle, static_cast<uint8_t>(state & ~HandleMemory::kStateLocked));
}

void KMX_CALL UncalledHandleEntry() { Host::Get().Misuse("a HandleCallbacks entry the modules never call"); }

// *id is cleared before anything else, so the module sees NULL on every failure, including a
// planned fault, whose value is cut to 16 bits. A negative size allocates nothing and gives
// kFormatNoMemory.
int16_t KMX_CALL BufferAllocate(int32_t size, BufferId* id) {
  *id = nullptr;
  if (int32_t fault = Host::Get().Enter("bufferAllocate", Number(size))) return static_cast<int16_t>(fault);
  Handle handle = size >= 0 ? Host::Get().handles.Allocate(size) : nullptr;
  if (handle == nullptr) return kFormatNoMemory;
  *id = reinterpret_cast<BufferId>(handle);
  return kFormatOk;
}

Ptr KMX_CALL BufferLock(BufferId id, uint8_t moveHigh) {
  return LockFor("bufferLock", reinterpret_cast<Handle>(id), moveHigh);
}

void KMX_CALL BufferFree(BufferId id) { DisposeFor("bufferFree", reinterpret_cast<Handle>(id)); }

void KMX_CALL UncalledBufferEntry() { Host::Get().Misuse("a BufferCallbacks entry the modules never call"); }

int32_t PlanesFor(int16_t kind) { return kind == kImageRgb ? 4 : 1; }

// The image a read fills: every byte 0, except RGB images' alpha, 255. An RGB image's
// first row is made and the others are copied from it, over whatever the storage held.
void MakeReadImage(FormatImage* image, int16_t kind, int32_t width, int32_t height) {
  if (kind != kImageRgb) {
    image->Reset(kind, width, height, PlanesFor(kind), 0);
    return;
  }
  // The fields are set and bytes resized rather than rebuilt through Reset, so the storage that
  // Read swapped in is reused. Only the first row is written: width 3 gives rowBytes 12 holding
  // 0,0,0,255 three times, and each later row is a copy of it.
  image->kind = kind;
  image->width = width;
  image->height = height;
  image->planes = 4;
  const int32_t rows = height > 0 ? height : 0;
  const size_t rowBytes = static_cast<size_t>(width > 0 ? width : 0) * 4;
  image->bytes.resize(rowBytes * static_cast<size_t>(rows));
  // With width above 0 but no rows, rowBytes is nonzero while the buffer is empty; returning here
  // keeps the first-row loop from writing past it.
  if (image->bytes.empty()) return;
  uint8_t* first = image->bytes.data();
  for (size_t i = 0; i < rowBytes; i += 4) {
    first[i] = first[i + 1] = first[i + 2] = 0;
    first[i + 3] = 255;
  }
  for (int32_t y = 1; y < rows; ++y) std::memcpy(first + y * rowBytes, first, rowBytes);
}

// One row of a bitmap piece: bit 7 of the first byte is the leftmost pixel, 1 = black.
void MoveBitRow(uint8_t* row, uint8_t* held, int32_t planes, int32_t width, bool writing) {
  for (int32_t x = 0; x < width; ++x, held += planes) {
    // Pixel x is bit 7 − x mod 8 of byte x / 8: x = 10 is byte 1, mask 0x20.
    uint8_t* byte = row + (x >> 3);
    uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    // Writing sets or clears only this pixel's bit and keeps its neighbours' bits. Reading stores
    // 1 for a set bit and 0 otherwise into the pixel's plane 0.
    if (writing) {
      *byte = static_cast<uint8_t>(held[0] ? (*byte | mask) : (*byte & ~mask));
    } else {
      held[0] = (*byte & mask) ? 1 : 0;
    }
  }
}

// One row of interleaved pixels (planes one byte apart) with kCount planes: byte i of
// each module pixel is the image's plane plane[i]. Writing, a plane the image lacks
// (its alpha) is given as 255.
template <int32_t kCount>
void MoveInterleavedRow(uint8_t* pixel, ptrdiff_t pixelStride, uint8_t* held, int32_t planes,
                        const int32_t* plane, int32_t width, bool writing) {
  int32_t at[kCount];
  bool opaque[kCount];
  for (int32_t i = 0; i < kCount; ++i) {
    // A plane at or beyond the image's plane count is one the image lacks. at[i] is then 0 only to
    // keep the index in range, because MovePiece lets such a plane through only when writing,
    // where it becomes 255.
    opaque[i] = plane[i] >= planes;
    at[i] = opaque[i] ? 0 : plane[i];
  }
  if (writing) {
    for (int32_t x = 0; x < width; ++x, pixel += pixelStride, held += planes) {
      for (int32_t i = 0; i < kCount; ++i) pixel[i] = opaque[i] ? 255 : held[at[i]];
    }
  } else {
    for (int32_t x = 0; x < width; ++x, pixel += pixelStride, held += planes) {
      for (int32_t i = 0; i < kCount; ++i) held[at[i]] = pixel[i];
    }
  }
}

// One row of a piece between the module's buffer and the image, for any strides.
void MoveRow(uint8_t* row, int32_t pixelStride, int32_t planeStride, uint8_t* held, int32_t planes,
             const int32_t* plane, int32_t count, int32_t width, bool writing) {
  // This holds for the same planes in the same order, with pixels packed with no gap and planes
  // one byte apart. An RGB image moved as four planes with pixelStride 4, planeStride 1 and
  // planeOrder 0..3 is one such case.
  bool identity = count == planes && pixelStride == planes && planeStride == 1;
  for (int32_t i = 0; identity && i < count; ++i) identity = plane[i] == i;
  if (identity) {
    // The module's row is laid out as the image's: one copy.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(planes);
    if (writing) {
      std::memcpy(row, held, bytes);
    } else {
      std::memcpy(held, row, bytes);
    }
    return;
  }
  if (planeStride == 1) {
    switch (count) {
      case 1: return MoveInterleavedRow<1>(row, pixelStride, held, planes, plane, width, writing);
      case 2: return MoveInterleavedRow<2>(row, pixelStride, held, planes, plane, width, writing);
      case 3: return MoveInterleavedRow<3>(row, pixelStride, held, planes, plane, width, writing);
      case 4: return MoveInterleavedRow<4>(row, pixelStride, held, planes, plane, width, writing);
      default: break;
    }
  }
  // The general case, for any pixel and plane strides: plane i of a pixel sits at pixel +
  // i·planeStride, and writing a plane the image lacks gives 255.
  for (int32_t x = 0; x < width; ++x, held += planes) {
    uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * pixelStride;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* byte = pixel + static_cast<ptrdiff_t>(i) * planeStride;
      if (!writing) {
        held[plane[i]] = *byte;
      } else {
        *byte = plane[i] < planes ? held[plane[i]] : 255;
      }
    }
  }
}

}  // namespace

// Negative sizes count as 0 for the buffer, while the fields keep the values given; every byte
// starts as fill.
FormatImage::FormatImage(int16_t kind, int32_t width, int32_t height, int32_t planes, uint8_t fill)
    : kind(kind),
      width(width),
      height(height),
      planes(planes),
      bytes(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * (planes > 0 ? planes : 0),
            fill) {}

void FormatImage::Reset(int16_t kind, int32_t width, int32_t height, int32_t planes, uint8_t fill) {
  this->kind = kind;
  this->width = width;
  this->height = height;
  this->planes = planes;
  bytes.assign(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * (planes > 0 ? planes : 0),
               fill);
}

// Pixels are stored row by row with planes interleaved, and there is no bounds check. With width 4
// and 4 planes, (1, 2, 3) is byte (2·4 + 1)·4 + 3 = 39.
uint8_t& FormatImage::At(int32_t x, int32_t y, int32_t plane) {
  return bytes[(static_cast<size_t>(y) * width + x) * planes + plane];
}

uint8_t FormatImage::At(int32_t x, int32_t y, int32_t plane) const {
  return bytes[(static_cast<size_t>(y) * width + x) * planes + plane];
}

bool FormatImage::operator==(const FormatImage& other) const {
  return kind == other.kind && width == other.width && height == other.height && planes == other.planes &&
         bytes == other.bytes;
}

// The block is zeroed first, so every field not set below is 0 or NULL; the resolutions are 72
// shifted into the upper 16 bits.
FormatSession::FormatSession(FormatEntry entry, const Module* module) : entry_(entry) {
  std::memset(&block_, 0, sizeof block_);
  FormatExchange& r = block_.record;
  r.abortCheck = AbortCheck;
  r.reportProgress = ReportProgress;
  r.memoryBudget = 16 * 1024 * 1024;
  r.resolutionH = r.resolutionV = 72 << 16;
  for (int16_t i = 0; i < 4; ++i) r.planeOrder[i] = i;
  r.hostCreator = kCreatorKinemix;
  r.acceptedKinds = 0x0F;
  r.allocateHandle = AllocateHandle;
  r.releaseHandle = ReleaseHandle;
  r.eventHook = EventHook;
  r.exchangePixels = ExchangePixelsCallback;

  handleTable.version = 1;
  // count matches the six entries set below; the third and fourth only report misuse if called.
  handleTable.count = 6;
  handleTable.handleNew = HandleNew;
  handleTable.handleDispose = HandleDispose;
  handleTable.thirdEntry = UncalledHandleEntry;
  handleTable.fourthEntry = UncalledHandleEntry;
  handleTable.handleLock = HandleLock;
  handleTable.handleUnlock = HandleUnlock;
  r.handleCallbacks = &handleTable;

  bufferTable.version = 2;
  bufferTable.count = 5;
  bufferTable.bufferAllocate = BufferAllocate;
  bufferTable.bufferLock = BufferLock;
  bufferTable.thirdEntry = UncalledBufferEntry;
  bufferTable.bufferFree = BufferFree;
  bufferTable.fifthEntry = UncalledBufferEntry;
  r.bufferCallbacks = &bufferTable;

  if (module != nullptr) {
    resources_.AddTable(static_cast<const KmxModuleResource*>(module->Entry(KMX_MODULE_RESOURCES_SYMBOL)));
  }
  Toolbox::Get().UseModuleResources(&resources_);
}

// The file and the resources are closed, a saved-options record still live in the handle memory is
// disposed of, and g_current is cleared if it still names this session.
FormatSession::~FormatSession() {
  CloseFile();
  Toolbox::Get().CloseResources(&resources_);
  // The saved-options record is the host's to keep; it goes with the session.
  Handle options = block_.record.savedOptions;
  if (options != nullptr && Host::Get().handles.IsLive(options)) Host::Get().handles.Dispose(options);
  if (g_current == this) g_current = nullptr;
}

// 0x7EEE is preset to catch an entry that stores no result. Saving and restoring g_current makes
// an outer session current again once a nested call returns.
int16_t FormatSession::Call(int16_t selector) {
  int16_t result = 0x7EEE;  // a value no handler answers: the module must store its result
  FormatSession* previous = g_current;
  g_current = this;
  Host::Get().log.Add("format call " + Number(selector));
  entry_(selector, &block_.record, &slot, &result);
  g_current = previous;
  if (result == 0x7EEE) Host::Get().Misuse("selector " + Number(selector) + " left the result unset");
  return result;
}

bool FormatSession::OpenFile(const std::string& path, bool forWriting) {
  CloseFile();
  void* file = Platform::Get().Open(path, forWriting ? Platform::kOpenWrite : Platform::kOpenRead);
  if (file == nullptr) {
    Host::Get().Misuse("the host cannot open " + path);
    return false;
  }
  block_.record.fileHandle = file;
  return true;
}

void FormatSession::CloseFile() {
  if (block_.record.fileHandle != nullptr) Platform::Get().Close(block_.record.fileHandle);
  block_.record.fileHandle = nullptr;
}

// plan and plan + 1 run once each, and a nonzero result from either is returned without calling
// plan + 3. plan + 2 then runs once; with loopSteps it runs again after each moved piece, until it
// or a piece fails or it leaves pixels NULL. plan + 3 always follows, and its result counts only
// when everything before it succeeded.
int16_t FormatSession::RunGroup(int16_t plan, bool loopSteps) {
  FormatExchange& r = block_.record;
  int16_t result = Call(plan);
  if (result != 0) return result;
  result = Call(static_cast<int16_t>(plan + 1));
  if (result != 0) return result;
  // The module's extra data is copied from its handle, never more than the handle holds:
  // auxDataSize 100 on a 60-byte handle copies 60 bytes.
  if (plan == kReadPlan && r.auxData != nullptr && r.auxDataSize > 0 && Host::Get().handles.IsLive(r.auxData)) {
    int32_t size = Host::Get().handles.Size(r.auxData);
    int32_t take = r.auxDataSize < size ? r.auxDataSize : size;
    auxData.assign(*r.auxData, *r.auxData + take);
  }
  if (plan == kReadPlan) {
    MakeReadImage(&readImage_, r.imageKind, r.columns, r.rows);
    image = &readImage_;
  }
  if (writing && r.pixels != nullptr) result = MovePiece("fill after WriteSetup");
  int steps = 0;
  // Ends a step loop that never stops: with 100 rows, the 165th step is reported and the loop is
  // left.
  int limit = (r.rows > 0 ? r.rows : 0) + kExtraSteps;
  while (result == 0) {
    result = Call(static_cast<int16_t>(plan + 2));
    if (result != 0 || !loopSteps || r.pixels == nullptr) break;
    // When writing, the piece is filled for the module; when reading, the piece the step delivered
    // is taken into the image.
    result = MovePiece(writing ? "fill before WriteStep" : "take after ReadStep");
    if (++steps > limit) {
      Host::Get().Misuse("the Step phase never ended");
      break;
    }
  }
  int16_t end = Call(static_cast<int16_t>(plan + 3));
  return result != 0 ? result : end;
}

// A file that will not open gives kFormatIoError and leaves *out untouched. Otherwise *out
// receives whatever image was built, whatever RunGroup returns, and the file is closed.
int16_t FormatSession::Read(const std::string& path, FormatImage* out) {
  FormatExchange& r = block_.record;
  if (!OpenFile(path, false)) return kFormatIoError;
  writing = false;
  auxData.clear();
  r.pixels = nullptr;
  r.area = Rect{0, 0, 0, 0};
  r.auxData = nullptr;
  r.auxDataSize = 0;
  for (int16_t i = 0; i < 4; ++i) r.planeOrder[i] = i;
  // The image is made in the storage of *out, which the caller often reads into again.
  readImage_ = FormatImage();
  // readImage_ takes over the storage of out's bytes and clears it, so the old pixels are dropped
  // but the capacity stays for MakeReadImage's resize.
  readImage_.bytes.swap(out->bytes);
  readImage_.bytes.clear();
  int16_t result = RunGroup(kReadPlan, true);
  *out = std::move(readImage_);
  image = nullptr;
  CloseFile();
  return result;
}

int16_t FormatSession::Options() {
  writing = false;
  return RunGroup(kOptionsPlan, false);
}

int16_t FormatSession::EstimateSize() {
  writing = false;
  return RunGroup(kSizePlan, false);
}

int16_t FormatSession::Write(const std::string& path, const FormatImage& source) {
  FormatExchange& r = block_.record;
  if (!OpenFile(path, true)) return kFormatIoError;
  writing = true;
  r.imageKind = source.kind;
  r.rows = static_cast<int16_t>(source.height);
  r.columns = static_cast<int16_t>(source.width);
  r.planes = static_cast<int16_t>(source.planes);
  r.depth = source.kind == kImageBitmap ? 1 : 8;
  r.pixels = nullptr;
  r.area = Rect{0, 0, 0, 0};
  for (int16_t i = 0; i < 4; ++i) r.planeOrder[i] = i;
  // Writing only reads the image: the pieces are filled from the caller's own.
  image = const_cast<FormatImage*>(&source);
  int16_t result = RunGroup(kWritePlan, true);
  image = nullptr;
  writing = false;
  CloseFile();
  return result;
}

int16_t FormatSession::ExchangePixels() {
  ++exchangeCalls;
  if (int32_t fault = Host::Get().Enter("exchangePixels", writing ? "fill" : "take")) {
    return static_cast<int16_t>(fault);
  }
  return MovePiece("exchangePixels");
}

// Nothing is moved unless pixels and an image are set, the area lies inside the image and is not
// inverted, one to four planes start at firstPlane ≥ 0, and pixelStride is positive for byte
// pieces. Planes 0..3 are mapped through planeOrder and higher ones are kept as they are; a 1-bit
// piece may carry only plane 0. Planes 1..3 in the identity order give 1, 2, 3, and when writing a
// three-plane RGB image, plane 3 passes as an alpha of 255.
int16_t FormatSession::MovePiece(const char* why) {
  Host& host = Host::Get();
  const FormatExchange& r = block_.record;
  const Rect& a = r.area;
  host.log.Add(std::string("piece ") + why + " " + Number(a.top) + "," + Number(a.left) + "," + Number(a.bottom) +
               "," + Number(a.right) + " planes " + Number(r.firstPlane) + "-" + Number(r.lastPlane));
  int32_t count = r.lastPlane - r.firstPlane + 1;
  bool bits = r.depth == 1;
  bool fits = image != nullptr && r.pixels != nullptr && a.top >= 0 && a.left >= 0 && a.top <= a.bottom &&
              a.left <= a.right && a.bottom <= image->height && a.right <= image->width && r.firstPlane >= 0 &&
              count >= 1 && count <= 4 && (bits || r.pixelStride > 0);
  int32_t plane[4] = {0, 0, 0, 0};
  for (int32_t i = 0; fits && i < count; ++i) {
    int32_t index = r.firstPlane + i;
    plane[i] = index < 4 ? r.planeOrder[index] : index;
    // Writing, the host supplies an opaque alpha for an image without one.
    bool missingAlpha = writing && plane[i] == 3 && image->planes == 3 && image->kind == kImageRgb;
    if (plane[i] < 0 || (plane[i] >= image->planes && !missingAlpha)) fits = false;
    if (bits && plane[i] != 0) fits = false;
  }
  if (!fits) {
    host.Misuse(std::string(why) + ": a piece outside the image, or planes it lacks");
    return kBadRequest;
  }
  uint8_t* base = static_cast<uint8_t*>(r.pixels);
  const int32_t planes = image->planes;
  const int32_t width = a.right - a.left;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    // The module's rows are rowStride bytes apart, counted from the area's top row. The image's
    // rows are width·planes bytes apart, starting at column a.left.
    uint8_t* row = base + static_cast<ptrdiff_t>(y - a.top) * r.rowStride;
    // The image's pixels of this row of the piece, `planes` bytes each.
    uint8_t* held = image->bytes.data() + (static_cast<size_t>(y) * image->width + a.left) * planes;
    if (bits) {
      MoveBitRow(row, held, planes, width, writing);
    } else {
      MoveRow(row, r.pixelStride, r.planeStride, held, planes, plane, count, width, writing);
    }
  }
  return kFormatOk;
}

}  // namespace standin
