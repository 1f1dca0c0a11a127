// The Targa reader on damaged and unsupported files, each answered with its code and
// nothing left behind; footers whose offsets lie; files that end early; every failing
// file call, allocation or cancel of the host; the host's tables and the module's
// globals.
#include "targa_module_fixture.h"
#include "toolbox.h"

#include <algorithm>
#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatImage;
using standin::ShortTransferAt;

// A 4 x 2 image of `depth` bits, its data complete.
TgaFile Small(uint8_t imageType = 2, uint8_t depth = 24) {
  TgaFile f;
  f.imageType = imageType;
  f.depth = depth;
  f.width = 4;
  f.height = 2;
  f.data.assign(size_t(4 * 2 * (depth / 8)), 0x5A);
  return f;
}

TgaFile ColourMapped() {
  TgaFile f = Small(1, 8);
  f.colourMapType = 1;
  f.mapLength = 4;
  f.mapEntryBits = 24;
  f.map.assign(12, 0x33);
  return f;
}

// The file built after `change`, cut to `keep` bytes when that is given.
Bytes Built(TgaFile f, const std::function<void(TgaFile&)>& change, size_t keep = 0) {
  change(f);
  Bytes bytes = f.Build();
  if (keep != 0) bytes.resize(keep);
  return bytes;
}

void Same(TgaFile&) {}

struct Refusal {
  const char* name;
  Bytes bytes;
  int16_t expected;
};

TEST_F(TargaTest, RefusesWhatItCannotReadWithItsCode) {
  const Refusal cases[] = {
      {"17 bytes", Bytes(17, 0), kFormatBadFile},
      {"colour map type 2", Built(Small(), [](TgaFile& f) { f.colourMapType = 2; }), kFormatBadFile},
      {"image type 0", Built(Small(0), Same), kFormatBadFile},
      {"image type 4", Built(Small(4), Same), kFormatBadFile},
      {"image type 8", Built(Small(8), Same), kFormatBadFile},
      {"image type 12", Built(Small(12), Same), kFormatBadFile},
      {"width 0", Built(Small(), [](TgaFile& f) { f.width = 0; }), kFormatBadFile},
      {"height 0", Built(Small(), [](TgaFile& f) { f.height = 0; }), kFormatBadFile},
      {"width 30001", Built(Small(3, 8), [](TgaFile& f) { f.width = 30001; }), kFormatBadFile},
      {"height 65535", Built(Small(3, 8), [](TgaFile& f) { f.height = 65535; }), kFormatBadFile},
      {"rows of 65536 bytes", Built(Small(2, 32), [](TgaFile& f) { f.width = 16384; }), kFormatBadFile},
      {"run-length rows assembled in over 65532 bytes", Built(Small(10, 32), [](TgaFile& f) { f.width = 16380; }),
       kFormatBadFile},
      {"colour-mapped at 16 bits", Built(ColourMapped(), [](TgaFile& f) { f.depth = 16; }), kFormatUnsupported},
      {"colour-mapped without a colour map",
       Built(ColourMapped(), [](TgaFile& f) { f.colourMapType = 0; f.map.clear(); }), kFormatUnsupported},
      {"colour map of 8-bit entries", Built(ColourMapped(), [](TgaFile& f) { f.mapEntryBits = 8; f.map.resize(4); }),
       kFormatBadFile},
      {"colour map first index 32768", Built(ColourMapped(), [](TgaFile& f) { f.mapFirst = 0x8000; }),
       kFormatBadFile},
      {"colour map of length 0", Built(ColourMapped(), [](TgaFile& f) { f.mapLength = 0; f.map.clear(); }),
       kFormatBadFile},
      {"colour map past the end", Built(ColourMapped(), [](TgaFile& f) { f.mapLength = 300; f.data.clear(); }),
       kFormatBadFile},
      {"true colour at 15 bits", Built(Small(2, 15), Same), kFormatUnsupported},
      {"true colour at 8 bits", Built(Small(2, 8), Same), kFormatUnsupported},
      {"black and white at 16 bits", Built(Small(3, 16), Same), kFormatUnsupported},
      {"image ID past the end", Built(Small(), [](TgaFile& f) { f.id.assign(200, 'x'); }, 40), kFormatBadFile},
      {"footer signature without its period", Built(Small(), [](TgaFile& f) {
         f.footer = true;
         f.footerPeriod = '!';
       }),
       kFormatBadFile},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    host().log.Clear();
    FormatImage image;
    EXPECT_EQ(ReadTga(c.bytes, &image), c.expected);
    EXPECT_EQ(host().log.Count("format call 3"), 0) << "refused in ReadSetup";
  }

  // An image kind the host does not take.
  record().acceptedKinds = 0x0F & ~(1 << kImageRgb);
  FormatImage image;
  EXPECT_EQ(ReadTga(Small().Build(), &image), kFormatUnsupported);
}

// A footer whose offsets lie: areas outside the file, inside the header, or in an
// order that makes a size negative. The footer then counts as absent and the image is
// read; a tag whose data lies past the end, or a directory that does, is refused.
TEST_F(TargaTest, AFooterThatLiesIsIgnoredOrRefused) {
  const TgaFile base = [] {
    TgaFile f = Small();
    f.footer = true;
    f.trailer.assign(40, 0);  // room for the areas the offsets below point at
    return f;
  }();
  const uint32_t trailer = base.TrailerOffset();
  const uint32_t footerAt = trailer + 40;
  const struct {
    const char* name;
    uint32_t extension;
    uint32_t developer;
  } ignored[] = {
      {"extension area past the footer", footerAt + 1, 0},
      {"extension area far past the end", 0xFFFFFFF0u, 0},
      {"developer directory inside the header", 0, 5},
      {"developer directory past the end", 0, 0x7FFFFFFFu},
      {"developer directory after the extension area", trailer, trailer + 20},
  };
  for (const auto& c : ignored) {
    SCOPED_TRACE(c.name);
    TgaFile f = base;
    f.extensionOffset = c.extension;
    f.developerOffset = c.developer;
    FormatImage image;
    ASSERT_EQ(ReadTga(f.Build(), &image), kFormatOk);
    EXPECT_EQ(image.At(3, 1, 0), 0x5A);
    const FileInfoView info = Info();
    EXPECT_EQ(info.footerOffset, -1);
    EXPECT_EQ(info.developerSize, 0);
    EXPECT_EQ(info.extensionSize, 0);
  }

  const struct {
    const char* name;
    uint16_t tags;
    uint32_t dataOffset;
    uint32_t dataSize;
  } refused[] = {
      {"tag 20 data past the end", 1, trailer, 1000},
      {"tag 20 data of size 2^32 - 1", 1, trailer, 0xFFFFFFFFu},
      {"more tags than the file holds", 60000, trailer, 1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    TgaFile f = base;
    f.trailer.clear();
    PutLe16(&f.trailer, c.tags);
    PutLe16(&f.trailer, 20);
    PutLe32(&f.trailer, c.dataOffset);
    PutLe32(&f.trailer, c.dataSize);
    f.developerOffset = trailer;
    FormatImage image;
    EXPECT_EQ(ReadTga(f.Build(), &image), kFormatBadFile);
  }
}

// Files whose data ends before the image does: the read fails with -19 and never
// decodes bytes that are not in the file.
TEST_F(TargaTest, DataThatEndsEarlyFailsTheRead) {
  const struct {
    const char* name;
    TgaFile file;
    size_t cut;  // bytes removed from the end of the data
  } cases[] = {
      {"24-bit, read at once", Small(2, 24), 1},
      {"16-bit rows", Small(2, 16), 3},
      {"colour-mapped rows", ColourMapped(), 1},
      {"right to left", [] {
         TgaFile f = Small();
         f.descriptor = 0x30;
         return f;
       }(), 2},
      {"run-length, in a packet", [] {
         TgaFile f = Small(10, 24);
         f.data = {0x83, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         return f;
       }(), 4},
      {"run-length, between packets", [] {
         TgaFile f = Small(10, 24);
         f.data = {0x83, 1, 2, 3, 0x83, 4, 5, 6};
         return f;
       }(), 4},
      {"run-length data longer than one read buffer", [] {
         // 100 rows of 1000 grey pixels in raw packets: 100800 bytes, read in two
         // pieces, the second one short of a full buffer.
         TgaFile f = Small(11, 8);
         f.width = 1000;
         f.height = 100;
         f.data.clear();
         for (int row = 0; row < 100; ++row) {
           for (int packet = 0; packet < 8; ++packet) {
             const int pixels = packet < 7 ? 128 : 104;
             f.data.push_back(uint8_t(pixels - 1));
             for (int i = 0; i < pixels; ++i) f.data.push_back(uint8_t(row + i));
           }
         }
         return f;
       }(), 500},
      {"30000 columns, one row of two", [] {
         TgaFile f = Small(3, 8);
         f.width = 30000;
         f.data.assign(30000, 7);
         return f;
       }(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TgaFile f = c.file;
    f.data.resize(f.data.size() - c.cut);
    FormatImage image;
    EXPECT_EQ(ReadTga(f.Build(), &image), kFormatNothingLeft);
    // The same bytes followed by a footer: the footer is not image data either.
    f.footer = true;
    EXPECT_EQ(ReadTga(f.Build(), &image), kFormatNothingLeft);
  }
}

// Every call of a service that a clean read makes, failed in turn: the read ends with
// a code the service's failure explains, and nothing stays behind.
TEST_F(TargaTest, EveryFailingFileCallAllocationOrCancelEndsTheRead) {
  const struct {
    const char* service;
    std::function<void(int)> plan;
    std::vector<int16_t> allowed;  // in ReadSetup a failed read is a damaged file
  } faults[] = {
      {"ReadFile", [](int n) { FailFileCallAt("ReadFile", n); }, {kFormatSystemCallFailed, kFormatBadFile}},
      {"ReadFile", [](int n) { ShortTransferAt("ReadFile", n, 1); }, {kFormatEndOfFile, kFormatBadFile}},
      {"SetFilePointer", [](int n) { FailFileCallAt("SetFilePointer", n); }, {kFormatBadFile}},
      {"GetFileSize", [](int n) { FailFileCallAt("GetFileSize", n); }, {kFormatBadFile}},
      {"bufferAllocate", [](int n) { standin::Host::Get().faults.FailAt("bufferAllocate", n, -108); },
       {kFormatNoMemory}},
      {"handleNew", [](int n) { standin::Host::Get().faults.FailAt("handleNew", n, -108); }, {kFormatNoMemory}},
      {"abortCheck", [](int n) { standin::Host::Get().faults.FailAt("abortCheck", n, 1); }, {kFormatCancelled}},
  };
  const TgaFile withDeveloperData = [] {
    TgaFile f = Small();
    f.footer = true;
    const uint32_t at = f.TrailerOffset();
    f.trailer = {9, 8, 7};
    f.developerOffset = at + 3;
    PutLe16(&f.trailer, 1);
    PutLe16(&f.trailer, 20);
    PutLe32(&f.trailer, at);
    PutLe32(&f.trailer, 3);
    return f;
  }();
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"pil_rgb24.tga", ReadFileBytes(TargaFixturePath("pil_rgb24.tga"))},
      {"pil_rgba32_rle.tga", ReadFileBytes(TargaFixturePath("pil_rgba32_rle.tga"))},
      {"ff_rgb16.tga", ReadFileBytes(TargaFixturePath("ff_rgb16.tga"))},
      {"im_palette.tga", ReadFileBytes(TargaFixturePath("im_palette.tga"))},
      {"developer data", withDeveloperData.Build()},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = WriteTempFile("fault.tga", file.bytes);
    FormatImage expected;
    for (const auto& fault : faults) {
      ForgetSaved();
      host().faults.Clear();
      ASSERT_EQ(ReadFile(path, &expected), kFormatOk);
      const int calls = host().faults.Calls(fault.service);
      ASSERT_GT(calls, 0) << fault.service;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(fault.service) + " call " + std::to_string(n));
        ForgetSaved();  // so that making the record is among the calls
        host().faults.Clear();
        fault.plan(n);
        FormatImage image;
        const int16_t result = ReadFile(path, &image);
        EXPECT_NE(std::find(fault.allowed.begin(), fault.allowed.end(), result), fault.allowed.end()) << result;
      }
      ForgetSaved();
    }
  }
}

TEST_F(TargaTest, TheHostsTablesDecideWhereMemoryComesFrom) {
  const Bytes bytes = Small().Build();
  FormatImage image;

  // A buffer table of 4 entries is unusable: no buffer, -108.
  session().bufferTable.count = 4;
  EXPECT_EQ(ReadTga(bytes, &image), kFormatNoMemory);
  session().bufferTable.count = 5;

  // A handle table of version 2 counts as absent: the record comes from the host
  // library, and the read works.
  session().handleTable.version = 2;
  ForgetSaved();
  host().log.Clear();
  ASSERT_EQ(ReadTga(bytes, &image), kFormatOk);
  EXPECT_EQ(host().log.Count("handleNew"), 0);
  EXPECT_EQ(Logged("NewHandle"), std::vector<std::string>{"NewHandle 54"});
  EXPECT_EQ(image.At(0, 0, 0), 0x5A);
}

TEST_F(TargaTest, TheGlobalsAreMadeOnceAndSelectorsOutOfRangeRefused) {
  // The first call makes the globals, even for the about box.
  toolbox().QueueEvents({standin::ScriptedEvent::Click(2)});
  EXPECT_EQ(session().About(), kFormatOk);
  const ModuleSlot slot = session().slot;
  ASSERT_NE(slot, 0);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(host().handles.Size(reinterpret_cast<Handle>(slot)), 104);
  }
  EXPECT_EQ(HGetState(reinterpret_cast<Handle>(slot)) & 0x80, 0) << "unlocked between calls";
  for (int16_t selector : {int16_t(-1), int16_t(17), int16_t(-32768), int16_t(32767)}) {
    EXPECT_EQ(session().Call(selector), kFormatUnsupported) << selector;
  }
  EXPECT_EQ(session().slot, slot) << "kept";

  // Without memory for the globals the call answers the memory manager's code.
  host().handles.Dispose(reinterpret_cast<Handle>(session().slot));
  session().slot = 0;
  host().faults.Clear();
  host().faults.FailAt("NewHandleClear", 1, -108);
  EXPECT_EQ(session().Call(kReadPlan), kFormatNoMemory);
  EXPECT_EQ(session().slot, 0);
  EXPECT_EQ(session().Call(kReadPlan), kFormatOk);
  EXPECT_NE(session().slot, 0);
}

TEST_F(TargaTest, PhasesOutOfOrderFreeNothingTwice) {
  TgaFile runs = Small(10, 24);
  runs.data = {0x87, 1, 2, 3};  // one run over the whole image
  const std::string path = WriteTempFile("twice.tga", runs.Build());
  // ReadEnd with nothing read, and twice after a read.
  EXPECT_EQ(session().Call(kReadEnd), kFormatOk);
  FormatImage image;
  ASSERT_EQ(ReadFile(path, &image), kFormatOk);
  EXPECT_EQ(session().Call(kReadEnd), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);

  // A second ReadSetup without a ReadEnd between frees what the first one made.
  ASSERT_TRUE(session().OpenFile(path, false));
  EXPECT_EQ(session().Call(kReadSetup), kFormatOk);
  EXPECT_GT(LeftBehind(), 0);
  EXPECT_EQ(session().Call(kReadSetup), kFormatOk);
  EXPECT_EQ(session().Call(kReadEnd), kFormatOk);
  EXPECT_EQ(LeftBehind(), 0);
  session().CloseFile();
}

}  // namespace
