// The image-file format modules reading and writing a 720 × 486 and a 1920 × 1080 RGB
// frame through the stand-in format host, beside a peer library doing the same on the
// same data in the same run: libtiff for TIFF, ffmpeg's libavcodec for Targa, its
// libavformat and libavcodec for FLC/FLI (ffmpeg has no FLC encoder: the module's
// writing stands alone); Filmstrip has no peer. The TIFF and Targa files read are made
// by the peer before the run, one per compression; the FLC and Filmstrip files by the
// modules' writers. Each benchmark checks its first result (the pixels read, or the file
// written read back by the peer or the module) against the frame before it is timed.
//
// A new TIFF compression is one more line in kReadCases or kWriteCases, a Targa one in
// kTargaCases.
#include "bench_frames.h"
#include "format_session.h"
#include "libav_peer.h"
#include "sequence_session.h"
#include "host_state.h"
#include "module_loader.h"
#include "tiff_codecs.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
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

// ----- Targa, beside libavcodec -----

struct TargaCase {
  const char* compression;  // in the benchmark's name
  uint8_t runLength;        // the module's option and libavcodec's "rle"
};
const TargaCase kTargaCases[] = {{"raw", 0}, {"run_length", 1}};

// The module's saved options: 24 bits per pixel, run-length or not, signed 'Kelb'.
std::vector<uint8_t> TargaOptions(uint8_t runLength) {
  std::vector<uint8_t> options(54, 0);
  options[47] = 24;
  std::memcpy(&options[48], "bleK", 4);
  options[52] = runLength;
  return options;
}

std::vector<uint8_t> BgrOf(const FormatImage& image) {
  std::vector<uint8_t> bgr(3 * size_t(image.width) * image.height);
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
    for (int c = 0; c < 3; ++c) bgr[3 * i + c] = image.bytes[4 * i + 2 - c];
  }
  return bgr;
}

// A BGR24 frame decoded by libavcodec holds the image's pixels.
bool SameAsFrame(const FormatImage& image, const AVFrame* frame) {
  if (frame == nullptr || frame->format != AV_PIX_FMT_BGR24 || frame->width != image.width ||
      frame->height != image.height) {
    return false;
  }
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    for (int32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (row[3 * x + c] != image.At(x, y, 2 - c)) return false;
      }
    }
  }
  return true;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
  }
  return bytes;
}

bool PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// The Targa file libavcodec made for a case at a frame size.
std::string TargaFile(const TargaCase& c, FrameSize size) {
  const std::string path = TempPath(std::string("libav_") + c.compression + "_" + std::to_string(size.height) + ".tga");
  static std::map<std::string, bool> made;
  if (!made.count(path)) {
    bench::LibavCodec encoder =
        bench::LibavCodec::Encoder(AV_CODEC_ID_TARGA, size.width, size.height, "rle", c.runLength);
    std::vector<uint8_t> file;
    made[path] = encoder.ok() && encoder.Encode(BgrOf(Source(size)), &file) && PutFile(path, file);
  }
  return made[path] ? path : std::string();
}

// The RGB planes of two images agree (a Targa read gives alpha of its own).
bool SameRgbPlanes(const FormatImage& a, const FormatImage& b) {
  if (a.width != b.width || a.height != b.height || a.planes < 3 || b.planes < 3) return false;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (a.At(x, y, c) != b.At(x, y, c)) return false;
      }
    }
  }
  return true;
}

void TargaModuleRead(benchmark::State& state, const TargaCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::FormatSession* session = Session("TGA", &error);
  const std::string path = TargaFile(c, size);
  FormatImage image;
  if (session == nullptr || path.empty() || session->Read(path, &image) != kFormatOk ||
      !SameRgbPlanes(image, Source(size))) {
    state.SkipWithError(session == nullptr ? error.c_str() : "the pixels read differ from the frame");
    return;
  }
  for (auto _ : state) {
    if (session->Read(path, &image) != kFormatOk) state.SkipWithError("the read failed");
    standin::Host::Get().log.Clear();
  }
  bench::ReportMegapixels(state, size);
}

// libavcodec reading the same file: its bytes from the file, then decoded.
void TargaLibavRead(benchmark::State& state, const TargaCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  const std::string path = TargaFile(c, size);
  bench::LibavCodec decoder = bench::LibavCodec::Decoder(AV_CODEC_ID_TARGA);
  if (path.empty() || !decoder.ok() || !SameAsFrame(Source(size), decoder.Decode(FileBytes(path)))) {
    state.SkipWithError("libavcodec's pixels differ from the frame");
    return;
  }
  for (auto _ : state) {
    if (decoder.Decode(FileBytes(path)) == nullptr) state.SkipWithError("the decode failed");
  }
  bench::ReportMegapixels(state, size);
}

void TargaModuleWrite(benchmark::State& state, const TargaCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::FormatSession* session = Session("TGA", &error);
  if (session == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string path = TempPath(std::string("ours_") + c.compression + ".tga");
  SetSavedOptions(*session, TargaOptions(c.runLength));
  bench::LibavCodec decoder = bench::LibavCodec::Decoder(AV_CODEC_ID_TARGA);
  if (session->Write(path, Source(size)) != kFormatOk || !decoder.ok() ||
      !SameAsFrame(Source(size), decoder.Decode(FileBytes(path)))) {
    state.SkipWithError("libavcodec reads other pixels from the file written");
    return;
  }
  for (auto _ : state) {
    if (session->Write(path, Source(size)) != kFormatOk) state.SkipWithError("the write failed");
    standin::Host::Get().log.Clear();
  }
  bench::ReportMegapixels(state, size);
}

// libavcodec writing the same frame: from the host's RGBA layout to its BGR24, encoded,
// and the file stored.
void TargaLibavWrite(benchmark::State& state, const TargaCase& c) {
  const FrameSize size = SizeOf(state.range(0));
  const std::string path = TempPath(std::string("libav_out_") + c.compression + ".tga");
  bench::LibavCodec encoder =
      bench::LibavCodec::Encoder(AV_CODEC_ID_TARGA, size.width, size.height, "rle", c.runLength);
  bench::LibavCodec decoder = bench::LibavCodec::Decoder(AV_CODEC_ID_TARGA);
  std::vector<uint8_t> file;
  if (!encoder.ok() || !encoder.Encode(BgrOf(Source(size)), &file) || !decoder.ok() ||
      !SameAsFrame(Source(size), decoder.Decode(file))) {
    state.SkipWithError("libavcodec's own file reads back other pixels");
    return;
  }
  for (auto _ : state) {
    if (!encoder.Encode(BgrOf(Source(size)), &file) || !PutFile(path, file)) state.SkipWithError("the write failed");
  }
  bench::ReportMegapixels(state, size);
}

// ----- Sequence formats: FLC beside libavformat and libavcodec, Filmstrip alone -----

constexpr int32_t kAnimationFrames = 8;  // the frames of every animation
constexpr Fixed kAnimationRate = 25 << 16;

// Frame k of the animation: the frame moved 8 k pixels to the right, so that every
// frame after the first is a change of the one before.
FormatImage AnimationFrame(FrameSize size, int32_t k) {
  const FormatImage& source = Source(size);
  FormatImage frame(kImageRgb, size.width, size.height, 4, 255);
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      const int32_t from = (x + size.width - 8 * k % size.width) % size.width;
      for (int c = 0; c < 3; ++c) frame.At(x, y, c) = source.At(from, y, c);
    }
  }
  return frame;
}

std::vector<FormatImage> AnimationFrames(FrameSize size) {
  std::vector<FormatImage> frames;
  for (int32_t k = 0; k < kAnimationFrames; ++k) frames.push_back(AnimationFrame(size, k));
  return frames;
}

// A sequence format module, loaded once, with its host session.
standin::SequenceSession* SequenceSessionOf(const char* module, std::string* error) {
  struct Loaded {
    std::unique_ptr<standin::Module> module;
    std::unique_ptr<standin::SequenceSession> session;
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
  entry.session = std::make_unique<standin::SequenceSession>(main, entry.module.get());
  return entry.session.get();
}
standin::SequenceSession* FlcSession(std::string* error) { return SequenceSessionOf("flc", error); }

bool SequenceWrite(standin::SequenceSession& session, const std::string& path, const std::vector<FormatImage>& frames) {
  const int16_t columns = int16_t(frames[0].width), rows = int16_t(frames[0].height);
  bool ok = session.OpenForWriting(path, columns, rows, kAnimationRate) == kFormatOk;
  for (size_t k = 0; k < frames.size() && ok; ++k) ok = session.WriteFrame(frames[k]) == kFormatOk;
  return session.CloseWriting() == kFormatOk && ok;
}

// Every frame of the file read by the module; `each` sees each indexed frame.
template <class Each>
bool SequenceRead(standin::SequenceSession& session, const std::string& path, Each each) {
  bool ok = session.OpenForReading(path) == kFormatOk;
  FormatImage frame;
  for (int32_t k = 0; k < kAnimationFrames && ok; ++k) {
    ok = session.ReadFrame(k * 40000, 1000000, &frame) == kFormatOk;
    if (ok) each(frame);
  }
  return session.CloseReading() == kFormatOk && ok;
}

// An 8-bit frame with its palette from libavcodec, as RGB.
FormatImage RgbOfPaletted(const AVFrame& frame) {
  FormatImage image(kImageRgb, frame.width, frame.height, 4, 255);
  const uint32_t* palette = reinterpret_cast<const uint32_t*>(frame.data[1]);
  for (int32_t y = 0; y < frame.height; ++y) {
    for (int32_t x = 0; x < frame.width; ++x) {
      const uint32_t colour = palette[frame.data[0][static_cast<ptrdiff_t>(y) * frame.linesize[0] + x]];
      for (int c = 0; c < 3; ++c) image.At(x, y, c) = uint8_t(colour >> (16 - 8 * c));
    }
  }
  return image;
}

// The file the module wrote for a frame size, checked once: the module and libavformat
// read the same frames from it (libavformat also hands over the ring frame at the end,
// which takes the animation back to its first frame).
std::string FlcFile(FrameSize size) {
  static std::map<int32_t, std::string> made;
  if (made.count(size.height)) return made[size.height];
  std::string error, path = TempPath("ours_" + std::to_string(size.height) + ".flc");
  standin::SequenceSession* session = FlcSession(&error);
  const std::vector<FormatImage> frames = AnimationFrames(size);
  std::vector<FormatImage> ours, theirs;
  const bool ok = session != nullptr && SequenceWrite(*session, path, frames) &&
                  SequenceRead(*session, path, [&](const FormatImage& f) { ours.push_back(session->ToRgb(f)); }) &&
                  bench::LibavDecodeFile(path, [&](const AVFrame& f) { theirs.push_back(RgbOfPaletted(f)); }) &&
                  ours.size() == size_t(kAnimationFrames) && theirs.size() >= ours.size() &&
                  std::equal(ours.begin(), ours.end(), theirs.begin(), SameRgbPlanes);
  return made[size.height] = ok ? path : std::string();
}

// The figures count the pixels of every frame of the animation.
void ReportAnimationMegapixels(benchmark::State& state, FrameSize size) {
  bench::ReportMegapixels(state, FrameSize{size.width, size.height * kAnimationFrames});
}

void FlcModuleRead(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::SequenceSession* session = FlcSession(&error);
  const std::string path = FlcFile(size);
  if (session == nullptr || path.empty()) {
    state.SkipWithError(session == nullptr ? error.c_str() : "the module and libavformat read other frames");
    return;
  }
  for (auto _ : state) {
    if (!SequenceRead(*session, path, [](const FormatImage&) {})) state.SkipWithError("the read failed");
    standin::Host::Get().log.Clear();
  }
  ReportAnimationMegapixels(state, size);
}

void FlcLibavRead(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  const std::string path = FlcFile(size);
  if (path.empty()) {
    state.SkipWithError("the module and libavformat read other frames");
    return;
  }
  for (auto _ : state) {
    int32_t frames = 0;
    if (!bench::LibavDecodeFile(path, [&](const AVFrame&) { ++frames; }) || frames < kAnimationFrames) {
      state.SkipWithError("the decode failed");
    }
  }
  ReportAnimationMegapixels(state, size);
}

// The module writing the animation; FlcFile checked what it writes.
void FlcModuleWrite(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::SequenceSession* session = FlcSession(&error);
  if (session == nullptr || FlcFile(size).empty()) {
    state.SkipWithError(session == nullptr ? error.c_str() : "the module and libavformat read other frames");
    return;
  }
  const std::vector<FormatImage> frames = AnimationFrames(size);
  const std::string path = TempPath("ours_out.flc");
  for (auto _ : state) {
    if (!SequenceWrite(*session, path, frames)) state.SkipWithError("the write failed");
    standin::Host::Get().log.Clear();
  }
  ReportAnimationMegapixels(state, size);
}

// The Filmstrip file the module wrote for a frame size (the same eight frames), checked
// once: every frame reads back as written. No other program reads or writes the format.
std::string FilmFile(FrameSize size) {
  static std::map<int32_t, std::string> made;
  if (made.count(size.height)) return made[size.height];
  std::string error, path = TempPath("ours_" + std::to_string(size.height) + ".flm");
  standin::SequenceSession* session = SequenceSessionOf("Film", &error);
  const std::vector<FormatImage> frames = AnimationFrames(size);
  std::vector<FormatImage> read;
  const bool ok = session != nullptr && SequenceWrite(*session, path, frames) &&
                  SequenceRead(*session, path, [&](const FormatImage& f) { read.push_back(f); }) && read == frames;
  return made[size.height] = ok ? path : std::string();
}

void FilmModuleRead(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::SequenceSession* session = SequenceSessionOf("Film", &error);
  const std::string path = FilmFile(size);
  if (session == nullptr || path.empty()) {
    state.SkipWithError(session == nullptr ? error.c_str() : "the frames read differ from those written");
    return;
  }
  for (auto _ : state) {
    if (!SequenceRead(*session, path, [](const FormatImage&) {})) state.SkipWithError("the read failed");
    standin::Host::Get().log.Clear();
  }
  ReportAnimationMegapixels(state, size);
}

void FilmModuleWrite(benchmark::State& state) {
  const FrameSize size = SizeOf(state.range(0));
  std::string error;
  standin::SequenceSession* session = SequenceSessionOf("Film", &error);
  if (session == nullptr || FilmFile(size).empty()) {
    state.SkipWithError(session == nullptr ? error.c_str() : "the frames read differ from those written");
    return;
  }
  const std::vector<FormatImage> frames = AnimationFrames(size);
  const std::string path = TempPath("ours_out.flm");
  for (auto _ : state) {
    if (!SequenceWrite(*session, path, frames)) state.SkipWithError("the write failed");
    standin::Host::Get().log.Clear();
  }
  ReportAnimationMegapixels(state, size);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("height");
  for (const FrameSize& size : bench::kFrameSizes) b->Arg(size.height);
  b->MinTime(0.2)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Frame-sized blocks stay with the process once it has them: otherwise whether a
  // benchmark pays the system's page faults for fresh memory on every call depends on
  // what the benchmarks before it left in the allocator, not on the code measured.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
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
  for (const TargaCase& c : kTargaCases) {
    const std::string name = std::string("/TGA/") + c.compression;
    benchmark::RegisterBenchmark(("Read" + name).c_str(), TargaModuleRead, c)->Apply(Sizes);
    benchmark::RegisterBenchmark(("Read/libavcodec" + name).c_str(), TargaLibavRead, c)->Apply(Sizes);
    benchmark::RegisterBenchmark(("Write" + name).c_str(), TargaModuleWrite, c)->Apply(Sizes);
    benchmark::RegisterBenchmark(("Write/libavcodec" + name).c_str(), TargaLibavWrite, c)->Apply(Sizes);
  }
  benchmark::RegisterBenchmark("Read/flc/8_frames", FlcModuleRead)->Apply(Sizes);
  benchmark::RegisterBenchmark("Read/libavformat/flc/8_frames", FlcLibavRead)->Apply(Sizes);
  benchmark::RegisterBenchmark("Write/flc/8_frames", FlcModuleWrite)->Apply(Sizes);
  benchmark::RegisterBenchmark("Read/Film/8_frames", FilmModuleRead)->Apply(Sizes);
  benchmark::RegisterBenchmark("Write/Film/8_frames", FilmModuleWrite)->Apply(Sizes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const std::string& path : gTempFiles) std::remove(path.c_str());
  benchmark::Shutdown();
  return 0;
}
