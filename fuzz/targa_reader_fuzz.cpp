// The Targa module's reader on any bytes: the built module loaded by the stand-in host,
// the input in the file the host opens, and the read phases as the host runs them
// (ReadPlan, ReadSetup, ReadStep until pixels is NULL, ReadEnd). The host takes every
// chunk by reading each byte the record describes, so that a chunk larger than its
// buffer shows (AddressSanitizer); the image itself is not kept, which lets a header of
// 30000 x 30000 run without the host's memory for it. A misuse the host sees, a chunk
// outside the image or a block left behind ends the run as a crash.
#include "format_session.h"
#include "fuzz_module.h"
#include "host_state.h"

namespace {

using fuzz::Fail;

volatile uint8_t g_sink;

// What the host does with a chunk: checks where it goes and reads it.
void TakeChunk(const FormatExchange& r) {
  const Rect& a = r.area;
  if (a.top < 0 || a.left != 0 || a.top >= a.bottom || a.bottom > r.rows || a.right != r.columns) {
    Fail("a chunk outside the image");
  }
  const int32_t pixelBytes = (r.lastPlane - r.firstPlane) * r.planeStride + 1;
  if (r.pixelStride < pixelBytes || r.rowStride < int32_t(r.columns) * r.pixelStride) Fail("a chunk's layout");
  const uint8_t* pixels = static_cast<const uint8_t*>(r.pixels);
  uint8_t sum = 0;
  for (int32_t y = 0; y < a.bottom - a.top; ++y) {
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * r.rowStride;
    for (int32_t x = 0; x < r.columns; ++x) {
      for (int32_t i = 0; i < pixelBytes; ++i) sum ^= row[x * r.pixelStride + i];
    }
  }
  g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadModule("TGA");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::WriteInput(data, size, ".tga");
  standin::Host& host = standin::Host::Get();
  host.Reset();
  {
    const standin::Module& module = fuzz::LoadModule("TGA");
    standin::FormatSession session(reinterpret_cast<FormatEntry>(module.Entry("main")), &module);
    FormatExchange& r = session.record();
    if (!session.OpenFile(path, false)) std::abort();
    int16_t result = session.Call(kReadPlan);
    if (result == 0) result = session.Call(kReadSetup);
    if (result == 0) {
      if (r.auxData != nullptr && r.auxDataSize > 0) {
        if (!host.handles.IsLive(r.auxData) || host.handles.Size(r.auxData) < r.auxDataSize) Fail("auxData");
        g_sink = static_cast<uint8_t>((*r.auxData)[r.auxDataSize - 1]);
      }
      for (int32_t steps = 0; result == 0; ++steps) {
        if (steps > r.rows + 64) Fail("the Step phase never ended");
        result = session.Call(kReadStep);
        if (result != 0 || r.pixels == nullptr) break;
        TakeChunk(r);
      }
      session.Call(kReadEnd);
    }
    session.CloseFile();
    // The host drops the module's slot with the module.
    if (session.slot != 0) host.handles.Dispose(reinterpret_cast<Handle>(session.slot));
    session.slot = 0;
  }
  fuzz::CheckHostAtRest();
  return 0;
}
