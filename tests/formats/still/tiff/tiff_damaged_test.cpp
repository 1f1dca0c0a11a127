// Files the TIFF reader must survive: damaged and hostile files refused with their
// codes and nothing read or written outside a buffer (the sanitizers watch the native
// build), SHORT values of 32768 and more, strips shorter or longer than their rows,
// PackBits strips beyond 32767 bytes, the low-memory path, and faults of every file
// call and allocation.
#include "tiff_build.h"
#include "tiff_codecs.h"
#include "tiff_module_fixture.h"

#include <functional>

namespace {

using standin::FailFileCallAt;
using standin::FormatImage;
using standin::ShortTransferAt;
using tiffbuild::kLong;
using tiffbuild::kRational;
using tiffbuild::kShort;
using tiffbuild::RawImage;
using tiffbuild::TiffBuilder;
using Bytes = std::vector<uint8_t>;

Bytes Ramp(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 13 + i / 256 + 1);
  return bytes;
}

// LZW codes, most significant bit first, of the given widths.
Bytes Codes(std::initializer_list<std::pair<int, int>> codes) {
  Bytes bytes;
  size_t bit = 0;
  for (auto [code, width] : codes) {
    for (int i = width - 1; i >= 0; --i, ++bit) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((code >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit % 8));
    }
  }
  return bytes;
}

// PackBits of literal packets only.
Bytes PackLiterals(const Bytes& data) {
  Bytes packed;
  for (size_t at = 0; at < data.size(); at += 128) {
    size_t n = std::min<size_t>(128, data.size() - at);
    packed.push_back(uint8_t(n - 1));
    packed.insert(packed.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  return packed;
}

// A grey image of 6 x 5 in strips of 2 rows.
TiffBuilder SmallGrey() { return RawImage(6, 5, 1, 2, Ramp(30)); }

// One strip of compressed bytes for a 1-row image of `width` pixels.
TiffBuilder CompressedRow(int32_t width, uint16_t compression, const Bytes& strip, uint16_t bits = 8) {
  TiffBuilder tiff = RawImage(width, 1, 1, 1, Bytes(size_t(width), 0));
  tiff.Set(258, kShort, {bits}).Set(259, kShort, {compression}).Strips({strip});
  return tiff;
}

uint32_t DirectoryOffset(const Bytes& file) { return uint32_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24); }

TEST_F(TiffTest, DamagedFilesAreRefusedCleanly) {
  const Bytes good = SmallGrey().Bytes();
  const uint32_t size = uint32_t(good.size());
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
    return file;
  };
  const uint32_t directory = DirectoryOffset(good);
  // The next directory's offset follows the entries; only the first directory is read.
  const uint32_t nextDirectory = directory + 2 + 12 * uint32_t(good[directory] | good[directory + 1] << 8);
  const Bytes pillowFile = ReadFixtureBytes("palette_256.tif");  // directory first, strip last

  const struct {
    const char* name;
    Bytes file;
    int16_t expected;
  } cases[] = {
      {"intact", good, kFormatOk},
      {"empty", {}, kFormatBadFile},
      {"header only", Bytes(good.begin(), good.begin() + 8), kFormatBadFile},
      {"no byte-order mark", patched(0, {'I', 'M'}), kFormatBadFile},
      {"version 43", patched(2, {43}), kFormatBadFile},
      {"directory past the end", patched(4, {0x00, 0xFF, 0xFF, 0xFF}), kFormatBadFile},
      {"directory at the last byte", patched(4, {uint8_t(size - 1), uint8_t((size - 1) >> 8), 0, 0}), kFormatBadFile},
      {"more entries than the file holds", patched(directory, {0x00, 0x10}), kFormatBadFile},
      {"next directory looping back onto the first",
       patched(nextDirectory, {uint8_t(directory), uint8_t(directory >> 8), 0, 0}), kFormatOk},
      {"next directory past the end", patched(nextDirectory, {0xF0, 0xFF, 0xFF, 0xFF}), kFormatOk},
      {"truncated strip (file cut short)", Bytes(pillowFile.begin(), pillowFile.end() - 40), kFormatBadFile},
      {"strip offset past the end", SmallGrey().Set(273, kLong, {8, 14, size + 100}).Bytes(), kFormatBadFile},
      {"strip running past the end", SmallGrey().Set(279, kLong, {12, 12, size}).Bytes(), kFormatBadFile},
      {"offset table shorter than the strips", SmallGrey().Set(273, kLong, {8, 20}).Bytes(), kFormatBadFile},
      {"count table shorter than the strips", SmallGrey().Set(279, kLong, {12, 12}).Bytes(), kFormatBadFile},
      {"one byte count for three strips", SmallGrey().Set(279, kLong, {12}).Bytes(), kFormatBadFile},
      {"no strip offsets at all", SmallGrey().SetRaw(273, kLong, 0, 8).Bytes(), kFormatBadFile},
      {"offset table past the end", SmallGrey().SetRaw(273, kLong, 3, 0xFFFFFFF0u).Bytes(), kFormatBadFile},
      {"offset table of 2^30 entries", SmallGrey().SetRaw(273, kLong, 0x40000000u, 8).Bytes(), kFormatBadFile},
      {"BitsPerSample values past the end", SmallGrey().SetRaw(258, kShort, 3, 0xFFFFFF00u).Bytes(), kFormatBadFile},
      {"resolution past the end", SmallGrey().SetRaw(282, kRational, 1, 0xFFFFFFF0u).Bytes(), kFormatBadFile},
      {"resolution at the last bytes", SmallGrey().SetRaw(282, kRational, 1, size + 8).Bytes(), kFormatBadFile},
      {"colour map past the end", SmallGrey().Set(262, kShort, {3}).SetRaw(320, kShort, 768, 100).Bytes(),
       kFormatBadFile},
      {"width 0", SmallGrey().Set(256, kLong, {0}).Bytes(), kFormatBadFile},
      {"height 0", SmallGrey().Set(257, kLong, {0}).Bytes(), kFormatBadFile},
      {"width 4001", SmallGrey().Set(256, kLong, {4001}).Bytes(), kFormatBadFile},
      {"height 4001", SmallGrey().Set(257, kLong, {4001}).Bytes(), kFormatBadFile},
      {"width 2^31", SmallGrey().Set(256, kLong, {0x80000000u}).Bytes(), kFormatBadFile},
      {"height 2^32 - 1", SmallGrey().Set(257, kLong, {0xFFFFFFFFu}).Bytes(), kFormatBadFile},
      {"both 65535 as SHORT", SmallGrey().Set(256, kShort, {65535}).Set(257, kShort, {65535}).Bytes(),
       kFormatBadFile},
      {"grey with 2 samples", SmallGrey().Set(277, kShort, {2}).Bytes(), kFormatBadFile},
      {"grey with 0 samples", SmallGrey().Set(277, kShort, {0}).Bytes(), kFormatBadFile},
      {"RGB with 2 samples", SmallGrey().Set(262, kShort, {2}).Set(277, kShort, {2}).Bytes(), kFormatBadFile},
      {"palette with 3 samples", SmallGrey().Set(262, kShort, {3}).Set(277, kShort, {3}).Bytes(), kFormatBadFile},
      {"LZW code beyond the next free entry", CompressedRow(4, 5, Codes({{256, 9}, {65, 9}, {259, 9}})).Bytes(),
       -16024},
      {"LZW first code 300", CompressedRow(4, 5, Codes({{256, 9}, {300, 9}})).Bytes(), -16024},
      {"LZW strip ends before its row", CompressedRow(4, 5, Codes({{256, 9}, {65, 9}, {66, 9}})).Bytes(), -16024},
      {"PackBits strip ends before its row", CompressedRow(4, 32773, {2, 1, 2}).Bytes(), kFormatBadFile},
      {"PackBits run header without its byte", CompressedRow(4, 32773, {0xFD}).Bytes(), kFormatBadFile},
      {"CCITT strip ends before its row", CompressedRow(16, 2, {0x98}, 1).Bytes(), -16026},
      {"CCITT empty strip", CompressedRow(8, 2, {}, 1).Bytes(), -16026},
      {"CCITT run past the row", CompressedRow(4, 2, {0x98}, 1).Bytes(), -16026},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormatImage image;
    EXPECT_EQ(ReadTiff(c.file, &image), c.expected);
  }
}

TEST_F(TiffTest, TheLargestImagesThePropertyListAllows) {
  for (auto [width, height] : {std::pair<int32_t, int32_t>{4000, 2}, {2, 4000}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bytes pixels = Ramp(size_t(width) * height * 3);
    FormatImage image;
    ASSERT_EQ(ReadTiff(RawImage(width, height, 3, 1, pixels).Bytes(), &image), kFormatOk);
    ASSERT_EQ(image.width, width);
    EXPECT_EQ(image.At(width - 1, height - 1, 2), pixels.back());
  }
}

TEST_F(TiffTest, ShortValuesOf32768AndMoreAreUnsigned) {
  // One strip of 40000 bytes at an offset above 32767, both given as SHORT values in
  // their entries, as common writers store them.
  const Bytes pixels = Ramp(200 * 200);
  TiffBuilder tiff = RawImage(200, 200, 1, 200, Bytes(40000, 0xEE));
  uint32_t offset = tiff.Append(pixels);
  ASSERT_GT(offset, 32767u);
  tiff.SetRaw(273, kShort, 1, offset, true).SetRaw(279, kShort, 1, 40000, true);
  tiff.Set(256, kShort, {200}).Set(257, kShort, {200}).Set(278, kShort, {200});
  FormatImage image;
  ASSERT_EQ(ReadTiff(tiff.Bytes(), &image), kFormatOk);
  EXPECT_EQ(image.bytes, pixels);

  // Two strips whose byte counts are a pair of SHORT values in the entry.
  const Bytes tall = Ramp(200 * 400);
  TiffBuilder pair = RawImage(200, 400, 1, 200, tall);
  pair.Set(279, kShort, {40000, 40000});
  FormatImage twoStrips;
  ASSERT_EQ(ReadTiff(pair.Bytes(), &twoStrips), kFormatOk);
  EXPECT_EQ(twoStrips.bytes, tall);

  // And 40000 as an SSHORT is negative: a byte count past the end of the file.
  pair.SetRaw(279, tiffbuild::kSShort, 1, 40000, true).Set(273, kLong, {8});
  pair.Set(278, kLong, {400});
  FormatImage negative;
  EXPECT_EQ(ReadTiff(pair.Bytes(), &negative), kFormatOk) << "one strip: the count is limited to the image's bytes";
  EXPECT_EQ(negative.bytes, tall);
}

// The whole image's bytes in the file's layout, the strip shortened, and the image the
// host must then hold.
struct ShortStripCase {
  const char* name;
  std::function<TiffBuilder(const Bytes&)> make;  // from the file's bytes of all rows (all planes)
  size_t imageBytes;
  size_t cutFrom, cutTo;                          // bytes of the data that the short strip lacks
  std::function<FormatImage(const Bytes&)> host;  // the host's image of the file's bytes
};

TEST_F(TiffTest, StripsShorterThanTheirRowsAreZeroFilled) {
  // 10 x 4 images in strips of 2 rows; the second strip lacks all but its first bytes,
  // and the first strip's rows must not show through.
  auto grey = [](const Bytes& data) {
    FormatImage image(kImageGrey, 10, 4, 1);
    image.bytes = data;
    return image;
  };
  auto rgb = [](const Bytes& data) {
    FormatImage image(kImageRgb, 10, 4, 4, 255);
    for (size_t i = 0; i < 40; ++i) std::copy(&data[3 * i], &data[3 * i + 3], &image.bytes[4 * i]);
    return image;
  };
  const ShortStripCase cases[] = {
      {"grey", [](const Bytes& d) { return RawImage(10, 4, 1, 2, d).Set(279, kLong, {20, 3}); }, 40, 23, 40, grey},
      {"bilevel, black is zero",
       [](const Bytes& d) {
         TiffBuilder t = RawImage(10, 4, 1, 2, d).Set(258, kShort, {1});
         return t.Strips({Bytes(d.begin(), d.begin() + 4), Bytes(d.begin() + 4, d.begin() + 5)});
       },
       8, 5, 8,
       [](const Bytes& d) {
         FormatImage image(kImageBitmap, 10, 4, 1);
         for (int y = 0; y < 4; ++y) {
           for (int x = 0; x < 10; ++x) image.At(x, y, 0) = (d[size_t(y * 2 + x / 8)] >> (7 - x % 8)) & 1 ? 0 : 1;
         }
         return image;
       }},
      {"RGB", [](const Bytes& d) { return RawImage(10, 4, 3, 2, d).Set(279, kLong, {60, 7}); }, 120, 67, 120, rgb},
      {"planar RGB",
       [](const Bytes& d) {
         TiffBuilder t = RawImage(10, 4, 3, 2, d).Set(284, kShort, {2});
         std::vector<Bytes> strips;
         for (int plane = 0; plane < 3; ++plane) {
           for (int s = 0; s < 2; ++s) {
             Bytes strip;
             for (int i = s * 20; i < s * 20 + 20; ++i) strip.push_back(d[size_t(3 * i + plane)]);
             if (plane == 1 && s == 1) strip.resize(4);
             strips.push_back(strip);
           }
         }
         return t.Strips(strips);
       },
       120, 0, 0,
       [&rgb](const Bytes& d) {
         Bytes cut = d;
         for (int i = 24; i < 40; ++i) cut[size_t(3 * i + 1)] = 0;  // green of the second strip after 4 pixels
         return rgb(cut);
       }},
      {"palette",
       [](const Bytes& d) {
         std::vector<uint32_t> map(768);
         for (uint32_t i = 0; i < 768; ++i) map[i] = (i * 7 % 256) << 8;
         return RawImage(10, 4, 1, 2, d).Set(262, kShort, {3}).Set(320, kShort, map).Set(279, kLong, {20, 1});
       },
       40, 21, 40,
       [](const Bytes& d) {
         FormatImage image(kImageRgb, 10, 4, 4, 255);
         for (size_t i = 0; i < 40; ++i) {
           for (uint32_t c = 0; c < 3; ++c) image.bytes[4 * i + c] = uint8_t((c * 256 + d[i]) * 7 % 256);
         }
         return image;
       }},
  };
  for (const ShortStripCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = Ramp(c.imageBytes);
    Bytes zeroed = data;
    std::fill(zeroed.begin() + long(c.cutFrom), zeroed.begin() + long(c.cutTo), 0);
    FormatImage image;
    ASSERT_EQ(ReadTiff(c.make(data).Bytes(), &image), kFormatOk);
    EXPECT_TRUE(image == c.host(zeroed));
  }

  // A byte count above the rows' bytes reads only the rows' bytes.
  const Bytes data = Ramp(40);
  FormatImage image;
  ASSERT_EQ(ReadTiff(RawImage(10, 4, 1, 2, data).Set(279, kLong, {24, 20}).Bytes(), &image), kFormatOk);
  EXPECT_EQ(image.bytes, data);
}

TEST_F(TiffTest, OneCompressedStripLargerThanTheImageDecodes) {
  // PackBits of 200 x 200 literal bytes takes 40313 bytes: more than the image's 40000
  // and more than the host library's UnpackBits can count (16 bits); the module decodes
  // with its own bounded routine. LZW of noise grows by half.
  const Bytes pixels = Ramp(200 * 200);
  const Bytes noise = NoiseBytes(200 * 200, 7);
  Bytes table(kLzwTableBytes);
  Bytes lzw(size_t(LzwEncodedBound(int32_t(noise.size()))));
  int32_t lzwLength = 0;
  LzwEncodeBuffer(noise.data(), int32_t(noise.size()), lzw.data(), &lzwLength, table.data());
  lzw.resize(size_t(lzwLength));
  ASSERT_GT(lzw.size(), noise.size());
  const struct {
    const char* name;
    uint16_t compression;
    Bytes strip;
    const Bytes& expected;
  } cases[] = {
      {"PackBits", 32773, PackLiterals(pixels), pixels},
      {"LZW", 5, lzw, noise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder tiff = RawImage(200, 200, 1, 200, c.expected);
    tiff.Set(259, kShort, {c.compression}).Strips({c.strip});
    FormatImage image;
    ASSERT_EQ(ReadTiff(tiff.Bytes(), &image), kFormatOk);
    EXPECT_EQ(image.bytes, c.expected);
  }
  EXPECT_EQ(host().log.Count("UnpackBits"), 0);
}

// The ordinal (among all NewPtr calls of a read) of the first ReadStep allocation of
// `size` bytes, found by a read without faults.
int NewPtrCallOf(TiffTest* test, const std::string& path, int32_t size, const std::function<void()>& read) {
  standin::Host& host = standin::Host::Get();
  host.log.Clear();
  host.faults.Clear();
  read();
  int calls = 0;
  bool stepping = false;
  for (const std::string& entry : host.log.Entries()) {
    if (entry == "format call 3") stepping = true;
    if (entry.compare(0, 7, "NewPtr ") != 0) continue;
    ++calls;
    if (stepping && entry == "NewPtr " + std::to_string(size)) return calls;
  }
  ADD_FAILURE() << "no NewPtr " << size << " in ReadStep of " << path;
  return 0;
}

TEST_F(TiffTest, LowMemoryReadsInRowChunks) {
  const Bytes pixels = Ramp(400 * 200);
  const Bytes oneStrip = RawImage(400, 200, 1, 200, pixels).Bytes();
  const Bytes shortStrip = RawImage(400, 200, 1, 200, pixels).Set(279, kLong, {30000}).Bytes();
  Bytes shortPixels = pixels;
  std::fill(shortPixels.begin() + 30000, shortPixels.end(), 0);
  const Bytes manyStrips = RawImage(400, 200, 1, 50, pixels).Bytes();
  const struct {
    const char* name;
    const Bytes& file;
    int extraFailures;  // allocations that fail after the first (the trial of a chunk)
    size_t pieces;
    const Bytes& expected;
  } cases[] = {
      // 30720 / 400 = 76 rows per chunk.
      {"one strip in chunks of 76 rows", oneStrip, 0, 3, pixels},
      {"one strip, no room for 76 rows: single rows", oneStrip, 1, 200, pixels},
      {"a short strip in chunks", shortStrip, 0, 3, shortPixels},
      {"several strips: single rows", manyStrips, 0, 200, pixels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WriteTempFile("low.tif", c.file);
    FormatImage image;
    int call = NewPtrCallOf(this, path, int32_t(c.file == manyStrips ? 50 * 400 : 200 * 400),
                            [&] { ReadFile(path, &image); });
    host().faults.Clear();
    host().log.Clear();
    for (int i = 0; i <= c.extraFailures; ++i) host().faults.FailAt("NewPtr", call + i, kFormatNoMemory);
    ASSERT_EQ(ReadFile(path, &image), kFormatOk);
    EXPECT_EQ(image.bytes, c.expected);
    EXPECT_EQ(session().exchangeCalls > 0 ? Logged("exchangePixels").size() : 0u, c.pieces);
    if (c.pieces == 3) {
      std::vector<std::string> areas;
      for (const std::string& entry : Logged("piece")) areas.push_back(entry.substr(entry.find(' ', 6) + 1));
      EXPECT_EQ(areas, (std::vector<std::string>{"0,0,76,400 planes 0-0", "76,0,152,400 planes 0-0",
                                                 "152,0,200,400 planes 0-0"}));
    }
  }

  // Planar files get one table entry per plane and chunk.
  for (const char* file : {"rgb_planar_raw.tif", "rgba_planar_raw.tif"}) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    FormatImage image;
    const uint32_t stripBytes = std::min(tiff.rowsPerStrip, tiff.height) * 37 * (tiff.samplesPerPixel > 3 ? 4 : 3);
    int call = NewPtrCallOf(this, file, int32_t(stripBytes), [&] { ReadFile(TiffFixturePath(file), &image); });
    host().faults.Clear();
    host().log.Clear();
    host().faults.FailAt("NewPtr", call, kFormatNoMemory);
    ASSERT_EQ(ReadFile(TiffFixturePath(file), &image), kFormatOk);
    EXPECT_TRUE(image == HostImageOf(pam));
    EXPECT_EQ(Logged("exchangePixels").size(), 23u) << "single rows";
  }
  const Bytes planes = [&] {
    TiffBuilder t = RawImage(400, 100, 3, 100, Ramp(400 * 100 * 3)).Set(284, kShort, {2});
    const Bytes all = Ramp(400 * 100 * 3);
    std::vector<Bytes> strips(3);
    for (size_t i = 0; i < 400 * 100; ++i) {
      for (int p = 0; p < 3; ++p) strips[size_t(p)].push_back(all[3 * i + size_t(p)]);
    }
    return t.Strips(strips).Bytes();
  }();
  std::string path = WriteTempFile("planes.tif", planes);
  FormatImage whole, chunked;
  int call = NewPtrCallOf(this, path, 100 * 400 * 3, [&] { ReadFile(path, &whole); });
  host().faults.Clear();
  host().log.Clear();
  host().faults.FailAt("NewPtr", call, kFormatNoMemory);
  ASSERT_EQ(ReadFile(path, &chunked), kFormatOk);
  EXPECT_EQ(Logged("exchangePixels").size(), 2u) << "one-strip planes in chunks of 76 rows";
  EXPECT_TRUE(chunked == whole);

  // Without room even for single rows the read ends with -108.
  host().faults.Clear();
  host().faults.FailFrom("NewPtr", call, kFormatNoMemory);
  EXPECT_EQ(ReadFile(path, &chunked), kFormatNoMemory);
}

// Every call of `service` that a clean read makes, failed in turn.
struct ReadFault {
  const char* service;
  std::function<void(int)> plan;
  std::vector<int16_t> allowed;
};

TEST_F(TiffTest, EveryFailingFileCallOrAllocationEndsTheRead) {
  const ReadFault faults[] = {
      {"ReadFile", [](int n) { FailFileCallAt("ReadFile", n); }, {kFormatSystemCallFailed}},
      {"ReadFile", [](int n) { ShortTransferAt("ReadFile", n, 1); }, {kFormatEndOfFile}},
      {"SetFilePointer", [](int n) { FailFileCallAt("SetFilePointer", n); }, {kFormatSystemCallFailed}},
      {"GetFileSize", [](int n) { FailFileCallAt("GetFileSize", n); }, {kFormatNoFileLength}},
      // The low-memory path may still read the file when a strip buffer cannot be had.
      {"NewPtr", [](int n) { standin::Host::Get().faults.FailAt("NewPtr", n, -108); }, {kFormatNoMemory, kFormatOk}},
  };
  for (const char* file : {"rgb_raw_one_strip.tif", "rgb_lzw_predictor_be.tif", "rgba_planar_raw.tif",
                           "palette_257_packbits_be.tif", "ccitt_fill2.tif"}) {
    SCOPED_TRACE(file);
    TiffStrips tiff;
    PamImage pam;
    std::string error;
    ASSERT_TRUE(ReadTiffAndPixels(file, &tiff, &pam, &error)) << error;
    const FormatImage expected = HostImageOf(pam);
    for (const ReadFault& fault : faults) {
      host().faults.Clear();
      FormatImage image;
      ASSERT_EQ(ReadFile(TiffFixturePath(file), &image), kFormatOk);
      const int calls = host().faults.Calls(fault.service);
      ASSERT_GT(calls, 0) << fault.service;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(fault.service) + " call " + std::to_string(n));
        host().faults.Clear();
        fault.plan(n);
        int16_t result = ReadFile(TiffFixturePath(file), &image);
        EXPECT_NE(std::find(fault.allowed.begin(), fault.allowed.end(), result), fault.allowed.end()) << result;
        if (result == kFormatOk) {
          EXPECT_TRUE(image == expected);
        }
      }
    }
  }
}

}  // namespace
