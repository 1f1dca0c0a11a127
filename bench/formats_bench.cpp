// The image-file format modules reading and writing a 720 × 486 and a 1920 × 1080 RGB
// frame through the stand-in format host, beside libtiff doing the same on the same
// data in the same run. The files read are made by libtiff before the run, one per
// compression; each benchmark checks its first result (the pixels read, or the file
// written read back by libtiff) against the frame before it is timed.
//
// A new format or compression is one more line in kReadCases or kWriteCases.
#include "bench_frames.h"
#include "format_session.h"
#include "host_state.h"
#include "module_loader.h"
#include "tiff_codecs.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::FrameSize;
using standin::FormatImage;

// Pixels as a file holds them: gradients, a checkerboard and a little noise, so that
// the compressors find runs and repeated strings but not only those.
FormatImage SourceImage(FrameSize size) {
  FormatImage image(kImageRgb, size.width, size.height, 4, 255);
  uint32_t seed = 7;
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.At(x, y, 0) = static_cast<uint8_t>(x * 255 / size.width);
      image.At(x, y, 1) = static_cast<uint8_t>(y * 255 / size.height);
      image.At(x, y, 2) = static_cast<uint8_t>(((x / 16 + y / 16) & 1) * 200 + (seed >> 29));
    }
  }
  return image;
}

const FormatImage& Source(FrameSize size) {
  static std::map<int32_t, FormatImage> images;
  FormatImage& image = images[size.height];
  if (image.width == 0) image = SourceImage(size);
  return image;
}

// The files of this run, removed at its end.
std::vector<std::string> gTempFiles;

std::string TempPath(const std::string& name) {
  const std::string path = "/tmp/kmx_bench_" + std::to_string(getpid()) + "_" + name;
  gTempFiles.push_back(path);
  return path;
}

// libtiff: the frame as 8-bit RGB, strips of libtiff's default size.
bool LibtiffWrite(const std::string& path, const FormatImage& image, uint16_t compression, uint16_t predictor) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(3 * static_cast<size_t>(image.width));
  bool ok = true;
  for (int32_t y = 0; y < image.height && ok; ++y) {
    for (int32_t x = 0; x < image.width; ++x) std::memcpy(&row[3 * x], &image.bytes[4 * (size_t(y) * image.width + x)], 3);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// libtiff: every strip of an 8-bit RGB file decoded into *rgb.
bool LibtiffRead(const std::string& path, std::vector<uint8_t>* rgb) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  rgb->resize(3 * size_t(width) * height);
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  const tmsize_t stripSize = TIFFStripSize(tif);
  bool ok = true;
  size_t offset = 0;
  for (tstrip_t strip = 0; strip < strips && ok; ++strip) {
    const tmsize_t got = TIFFReadEncodedStrip(tif, strip, rgb->data() + offset,
                                              std::min<tmsize_t>(stripSize, rgb->size() - offset));
    ok = got >= 0;
    offset += static_cast<size_t>(got);
  }
  TIFFClose(tif);
  return ok && offset == rgb->size();
}

bool SameRgb(const FormatImage& image, const std::vector<uint8_t>& rgb) {
  if (rgb.size() != 3 * size_t(image.width) * image.height) return false;
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
    if (std::memcmp(&image.bytes[4 * i], &rgb[3 * i], 3) != 0) return false;
  }
  return true;
}

// One format module, loaded once, with its host session.
standin::FormatSession* Session(const char* module, std::string* error) {
  struct Loaded {
    std::unique_ptr<standin::Module> module;
    std::unique_ptr<standin::FormatSession> session;
  };
  static std::map<std::string, Loaded> loaded;
  Loaded& entry = loaded[module];
  if (entry.session) return entry.session.get();
  entry.module = standin::Module::Load(standin::ModulePath(module), error);
  if (!entry.module) return nullptr;
  auto main = reinterpret_cast<FormatEntry>(entry.module->Entry("main"));
  if (main == nullptr) {
    *error = "no entry";
    return nullptr;
  }
  entry.session = std::make_unique<standin::FormatSession>(main, entry.module.get());
  return entry.session.get();
}

// The module's saved options, as its options dialog stores them.
void SetSavedOptions(standin::FormatSession& session, const std::vector<uint8_t>& options) {
  FormatExchange& record = session.record();
  if (record.savedOptions != nullptr) record.releaseHandle(record.savedOptions);
  record.savedOptions = record.allocateHandle(static_cast<int32_t>(options.size()));
  std::memcpy(*record.savedOptions, options.data(), options.size());
}

struct ReadCase {
  const char* compression;  // in the benchmark's name
  uint16_t tag, predictor;  // the file's Compression and Predictor
  const char* module;
};
const ReadCase kReadCases[] = {
    {"raw", COMPRESSION_NONE, 1, "TIFF"},
    {"lzw", COMPRESSION_LZW, 1, "TIFF"},
    {"lzw_predictor", COMPRESSION_LZW, 2, "TIFF"},
    {"packbits", COMPRESSION_PACKBITS, 1, "TIFF"},
};

struct WriteCase {
  const char* compression;
  std::vector<uint8_t> options;  // the module's saved options
  uint16_t tag;                  // the same compression in libtiff
  const char* module;
};
// The TIFF options: 'Vorq', channels 3, big-endian, LZW flag.
const WriteCase kWriteCases[] = {
    {"raw", {'q', 'r', 'o', 'V', 3, 0, 0, 0}, COMPRESSION_NONE, "TIFF"},
    {"lzw", {'q', 'r', 'o', 'V', 3, 0, 0, 1}, COMPRESSION_LZW, "TIFF"},
};

FrameSize SizeOf(int64_t height) {
  for (const FrameSize& size : bench::kFrameSizes) {
    if (size.height == height) return size;
  }
  std::exit(1);
}

// The file libtiff made for a read case at a frame size.
std::string ReadFile(const ReadCase& c, FrameSize size) {
  const std::string path =
      TempPath(std::string(c.compression) + "_" + std::to_string(size.height) + ".tif");
  static std::map<std::string, bool> made;
  if (!made[path]) made[path] = LibtiffWrite(path, Source(size), c.tag, c.predictor);
  return made[path] ? path : std::string();
}

void ModuleRead(benchmark::State& state, const ReadCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::FormatSession* session = Session(c.module, &error);
  const std::string path = ReadFile(c, size);
  if (session == nullptr || path.empty()) {
    state.SkipWithError(path.empty() ? "libtiff could not write the file" : error.c_str());
    return;
  }
  FormatImage image;
  if (session->Read(path, &image) != kFormatOk || !(image == Source(size))) {
    state.SkipWithError("the pixels read differ from the frame");
    return;
  }
  for (auto _ : state) {
    if (session->Read(path, &image) != kFormatOk) state.SkipWithError("the read failed");
    standin::Host::Get().log.Clear();  // the stand-in logs every piece moved
  }
  bench::ReportMegapixels(state, size);
}

void LibtiffReadCase(benchmark::State& state, const ReadCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  const std::string path = ReadFile(c, size);
  std::vector<uint8_t> rgb;
  if (path.empty() || !LibtiffRead(path, &rgb) || !SameRgb(Source(size), rgb)) {
    state.SkipWithError("libtiff's pixels differ from the frame");
    return;
  }
  for (auto _ : state) {
    if (!LibtiffRead(path, &rgb)) state.SkipWithError("the read failed");
  }
  bench::ReportMegapixels(state, size);
}

void ModuleWrite(benchmark::State& state, const WriteCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::FormatSession* session = Session(c.module, &error);
  if (session == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string path = TempPath(std::string("ours_") + c.compression + ".tif");
  SetSavedOptions(*session, c.options);
  std::vector<uint8_t> rgb;
  if (session->Write(path, Source(size)) != kFormatOk || !LibtiffRead(path, &rgb) || !SameRgb(Source(size), rgb)) {
    state.SkipWithError("libtiff reads other pixels from the file written");
    return;
  }
  for (auto _ : state) {
    if (session->Write(path, Source(size)) != kFormatOk) state.SkipWithError("the write failed");
    standin::Host::Get().log.Clear();
  }
  bench::ReportMegapixels(state, size);
}

void LibtiffWriteCase(benchmark::State& state, const WriteCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  const std::string path = TempPath(std::string("libtiff_") + c.compression + ".tif");
  std::vector<uint8_t> rgb;
  if (!LibtiffWrite(path, Source(size), c.tag, 1) || !LibtiffRead(path, &rgb) || !SameRgb(Source(size), rgb)) {
    state.SkipWithError("libtiff's own file reads back other pixels");
    return;
  }
  for (auto _ : state) {
    if (!LibtiffWrite(path, Source(size), c.tag, 1)) state.SkipWithError("the write failed");
  }
  bench::ReportMegapixels(state, size);
}

// The strips of a libtiff-made file, as stored and as decoded sizes.
struct Strips {
  std::vector<std::vector<uint8_t>> stored;
  std::vector<int32_t> decodedBytes;
};

bool StripsOf(const std::string& path, Strips* strips) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
    std::vector<uint8_t> bytes(counts[strip]);
    TIFFReadRawStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(bytes.size()));
    strips->stored.push_back(bytes);
    const uint32_t rows = std::min(rowsPerStrip, height - strip * rowsPerStrip);
    strips->decodedBytes.push_back(static_cast<int32_t>(TIFFVStripSize(tif, rows)));
  }
  TIFFClose(tif);
  return true;
}

// The LZW decoder alone on a file's strips, beside libtiff decoding the same strips from
// the open file: the decoder's own speed, without the file and host around it.
void LzwDecoder(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  Strips strips;
  std::vector<uint8_t> table(kLzwTableBytes);
  std::vector<uint8_t> rgb(3 * size_t(size.width) * size.height);
  auto decodeAll = [&] {
    size_t offset = 0;
    bool ok = true;
    for (size_t i = 0; i < strips.stored.size(); ++i) {
      ok = LzwDecodeBuffer(strips.stored[i].data(), rgb.data() + offset, int32_t(strips.stored[i].size()),
                           strips.decodedBytes[i], table.data()) && ok;
      offset += size_t(strips.decodedBytes[i]);
    }
    return ok;
  };
  if (!StripsOf(ReadFile(kReadCases[1], size), &strips) || !decodeAll() || !SameRgb(Source(size), rgb)) {
    state.SkipWithError("the decoded strips differ from the frame");
    return;
  }
  for (auto _ : state) {
    if (!decodeAll()) state.SkipWithError("a strip did not decode");
  }
  bench::ReportMegapixels(state, size);
}

void LibtiffLzwDecoder(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  TIFF* tif = TIFFOpen(ReadFile(kReadCases[1], size).c_str(), "r");
  if (tif == nullptr) {
    state.SkipWithError("libtiff cannot open the file");
    return;
  }
  std::vector<uint8_t> rgb(3 * size_t(size.width) * size.height);
  auto decodeAll = [&] {
    size_t offset = 0;
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
      const tmsize_t got = TIFFReadEncodedStrip(tif, strip, rgb.data() + offset, -1);
      if (got < 0) return false;
      offset += size_t(got);
    }
    return offset == rgb.size();
  };
  if (!decodeAll() || !SameRgb(Source(size), rgb)) {
    state.SkipWithError("libtiff's strips differ from the frame");
  } else {
    for (auto _ : state) {
      if (!decodeAll()) state.SkipWithError("a strip did not decode");
    }
    bench::ReportMegapixels(state, size);
  }
  TIFFClose(tif);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("height");
  for (const FrameSize& size : bench::kFrameSizes) b->Arg(size.height);
  b->MinTime(0.2)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  standin::Host::Get().Reset();
  for (const ReadCase& c : kReadCases) {
    benchmark::RegisterBenchmark((std::string("Read/") + c.module + "/" + c.compression).c_str(), ModuleRead, c)
        ->Apply(Sizes);
    benchmark::RegisterBenchmark((std::string("Read/libtiff/") + c.compression).c_str(), LibtiffReadCase, c)
        ->Apply(Sizes);
  }
  benchmark::RegisterBenchmark("LzwDecoder/TIFF", LzwDecoder)->Apply(Sizes);
  benchmark::RegisterBenchmark("LzwDecoder/libtiff", LibtiffLzwDecoder)->Apply(Sizes);
  for (const WriteCase& c : kWriteCases) {
    benchmark::RegisterBenchmark((std::string("Write/") + c.module + "/" + c.compression).c_str(), ModuleWrite, c)
        ->Apply(Sizes);
    benchmark::RegisterBenchmark((std::string("Write/libtiff/") + c.compression).c_str(), LibtiffWriteCase, c)
        ->Apply(Sizes);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const std::string& path : gTempFiles) std::remove(path.c_str());
  benchmark::Shutdown();
  return 0;
}
