// RM Arbitrary Map, loaded and driven as the host would: its per-instance block through
// the set-up, reset-up and shut-down commands, map files chosen in the scripted open-file
// dialog, and the render through the phase table and the five curves.
#include "param_checks.h"
#include "platform_state.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fixtures::ImageBuilder;
using standin::EffectSession;
using standin::Image;
using standin::Platform;

// The block holds five curves of 256 bytes each. Curve 0, at bytes 0..255, is the master; red,
// green, blue and alpha follow at 256, 512, 768 and 1024, as the expected pixels in the render
// tests show.
constexpr int32_t kBlockBytes = 1280;
// These are the command numbers that Send passes to the effect's entry.
enum Command { kSetUp = 5, kReSetUp = 6, kShutDownInstance = 8, kOptions = 9 };
enum Param { kPhase = 1, kPhaseAlpha = 2 };

// Every curve maps each level to itself, because byte n holds n % 256.
std::vector<uint8_t> Identity() {
  std::vector<uint8_t> block(kBlockBytes);
  for (int32_t n = 0; n < kBlockBytes; ++n) block[n] = static_cast<uint8_t>(n % 256);
  return block;
}

class CurvemapTest : public param_checks::ConstantsTest {
 protected:
  // The map files are removed before the base teardown, whatever the test's outcome.
  void TearDown() override {
    for (const std::string& path : files_) std::remove(path.c_str());
    EffectTest::TearDown();
  }
  // A map file of `bytes`, in the test's working directory.
  std::string MapFile(const std::vector<uint8_t>& bytes) {
    // The process id and a running count make each name unique per run and per file.
    std::string path = "curvemap_" + std::to_string(getpid()) + "_" + std::to_string(files_.size()) + ".amp";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    // An empty vector writes nothing and leaves a zero-length file.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    files_.push_back(path);
    return path;
  }
  // Started, with its block made.
  EffectSession& StartInstance() {
    EffectSession& s = Start("curvemap");
    EXPECT_EQ(s.Send(kSetUp), 0);
    return s;
  }
  static std::vector<uint8_t> Block(EffectSession& s) {
    // This copies the block's 1280 bytes out through the instance handle.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*s.instanceData);
    return std::vector<uint8_t>(bytes, bytes + kBlockBytes);
  }
  // Loads a map file through the options command.
  int32_t LoadMap(EffectSession& s, const std::vector<uint8_t>& bytes) {
    // The answer is queued first, so the open-file dialog started by the options command returns
    // this path.
    Platform::Get().QueueOpenFileAnswer(MapFile(bytes));
    return s.Send(kOptions);
  }

  std::vector<std::string> files_;
};

// The effect's constants are its about sentence, version, texts and two parameter descriptions: an
// angle and a checkbox, both defaulting to 0.
TEST_F(CurvemapTest, Constants) {
  ExpectConstants("curvemap", "Apply Rastermill arbitrary maps to an image.", "1.6",
                  {"Phase", "Apply Phase Map To Alpha", "Arbitrary Map effect invoked without lookup table",
                   "RM Arbitrary Map (*.amp)", "All File Formats (*.*)"},
                  3, [](const std::vector<ParamRecord>& d) {
                    param_checks::ExpectAngle(d[0], "Phase", 0);
                    EXPECT_EQ(d[0].u.angle.value, 0);
                    param_checks::ExpectCheckbox(d[1], "Apply Phase Map To Alpha", 0);
                  });
}

TEST_F(CurvemapTest, PerInstanceCommandsMakeKeepAndDisposeOfTheBlock) {
  EffectSession& s = Start("curvemap");
  const int handles = host().handles.Live();

  // Set-up makes an identity block of 1280 bytes, left unlocked.
  ASSERT_EQ(s.Send(kSetUp), 0);
  ASSERT_NE(s.instanceData, nullptr);
  EXPECT_EQ(s.out.sequenceDataSize, kBlockBytes);
  EXPECT_EQ(host().handles.Size(s.instanceData), kBlockBytes);
  // The block is left unlocked between commands.
  EXPECT_EQ(host().handles.LockCount(s.instanceData), 0);
  EXPECT_EQ(Block(s), Identity());
  EXPECT_EQ(host().handles.Live(), handles + 1);

  // Reset-up keeps a block the host has, and makes one when it has none.
  Handle kept = s.instanceData;
  ASSERT_EQ(s.Send(kReSetUp), 0);
  EXPECT_EQ(s.instanceData, kept);
  EXPECT_EQ(host().handles.Live(), handles + 1);

  // Shut-down disposes of it; without a block it does nothing.
  ASSERT_EQ(s.Send(kShutDownInstance), 0);
  EXPECT_EQ(s.instanceData, nullptr);
  EXPECT_EQ(host().handles.Live(), handles);
  // A second shut-down without a block must neither fail nor change the number of live handles.
  ASSERT_EQ(s.Send(kShutDownInstance), 0);
  EXPECT_EQ(host().handles.Live(), handles);

  ASSERT_EQ(s.Send(kReSetUp), 0);
  ASSERT_NE(s.instanceData, nullptr);
  EXPECT_EQ(Block(s), Identity());
  ASSERT_EQ(s.Send(kShutDownInstance), 0);

  // Without memory: -108 and no block, from set-up and from reset-up alike.
  for (int command : {kSetUp, kReSetUp}) {
    SCOPED_TRACE(command);
    // Counting existing calls makes exactly the next newHandle fail, however many came before.
    host().faults.FailAt("newHandle", host().faults.Calls("newHandle") + 1, -108);
    EXPECT_EQ(s.Send(command), -108);
    EXPECT_EQ(s.instanceData, nullptr);
    EXPECT_EQ(host().handles.Live(), handles);
  }

  // The options command without a block asks for no file.
  EXPECT_EQ(s.Send(kOptions), 0);
  EXPECT_TRUE(Platform::Get().openFileRequests.empty());
  EXPECT_EQ(s.ShutDown(), 0);
}

// The fill of 0x5A lets the check below show that no output pixel was written.
TEST_F(CurvemapTest, RenderWithoutABlockShowsTheMessageAndAnswers512) {
  Image input(4, 2);
  EffectSession& s = Start("curvemap");
  s.SetInput(&input);
  s.outputFill = 0x5A;
  EXPECT_EQ(s.Render(), 512);
  EXPECT_STREQ(s.out.message, "Arbitrary Map effect invoked without lookup table");
  EXPECT_NE(s.out.flags & kFlagShowMessage, 0u);
  EXPECT_EQ(s.output()->At(0, 0), (ArgbPixel{0x5A, 0x5A, 0x5A, 0x5A}));  // not written
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(CurvemapTest, AMapFileFillsTheCurvesAsFarAsItGoes) {
  struct SizeCase {
    size_t size;
    int32_t firstByte;  // where the file's bytes go in the block
    size_t taken;       // how many of them
  };
  // A 768-byte file fills only the red, green and blue curves (bytes 256..1023). Every other size
  // starts at byte 0, and a file longer than 1280 bytes is cut to 1280.
  const SizeCase cases[] = {{0, 0, 0},       {256, 0, 256},   {300, 0, 300},     {768, 256, 768},
                            {1024, 0, 1024}, {1280, 0, 1280}, {2000, 0, 1280}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    host().Reset();
    EffectSession& s = StartInstance();
    // Curves already loaded are replaced whole: an empty file brings back the identity.
    std::vector<uint8_t> earlier(kBlockBytes, 0x11);
    ASSERT_EQ(LoadMap(s, earlier), 0);
    std::vector<uint8_t> bytes(c.size);
    for (size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_EQ(LoadMap(s, bytes), 0);
    std::vector<uint8_t> expected = Identity();
    // The expectation is the identity block with the file's bytes laid over the range that the
    // case names.
    for (size_t i = 0; i < c.taken; ++i) expected[c.firstByte + i] = bytes[i];
    EXPECT_EQ(Block(s), expected);
    EXPECT_EQ(Platform::Get().OpenFiles(), 0);  // closed again
    // Loading unlocks the block again after writing the curves.
    EXPECT_EQ(host().handles.LockCount(s.instanceData), 0);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(CurvemapTest, AFileThatCannotBeUsedLeavesTheCurvesAndAnswers516) {
  std::vector<uint8_t> curves(kBlockBytes);
  // These inverted curves differ from the identity, so any change made by a failed load would
  // show.
  for (int32_t i = 0; i < kBlockBytes; ++i) curves[i] = static_cast<uint8_t>(255 - i % 256);
  struct FailureCase {
    const char* what;
    int32_t result;
  };
  // Size, read and missing-file failures answer 516. A cancel, a failed owner query or a failed
  // dialog answers 0. In every case the curves stay unchanged.
  for (const FailureCase& c : {FailureCase{"size", 516}, FailureCase{"read", 516}, FailureCase{"missing", 516},
                               FailureCase{"cancel", 0}, FailureCase{"owner", 0}, FailureCase{"dialog", 0}}) {
    SCOPED_TRACE(c.what);
    host().Reset();
    EffectSession& s = StartInstance();
    ASSERT_EQ(LoadMap(s, curves), 0);
    const std::string what = c.what;
    if (what == "size") standin::FailFileCallAt("GetFileSize", host().faults.Calls("GetFileSize") + 1);
    if (what == "read") standin::FailFileCallAt("ReadFile", host().faults.Calls("ReadFile") + 1);
    if (what == "owner") host().faults.FailAt("getDialogOwner", 1, 1);
    // Call 1 was the dialog of the earlier load, so call 2 is this command's dialog.
    if (what == "dialog") host().faults.FailAt("GetOpenFileNameA", 2, 1);
    if (what == "missing") {
      Platform::Get().QueueOpenFileAnswer("no_such_directory/map.amp");
    } else if (what == "cancel") {
      Platform::Get().QueueOpenFileCancel();
    } else if (what != "owner") {
      Platform::Get().QueueOpenFileAnswer(MapFile(std::vector<uint8_t>(kBlockBytes, 0x22)));
    }
    EXPECT_EQ(s.Send(kOptions), c.result);
    EXPECT_EQ(Block(s), curves);
    EXPECT_EQ(Platform::Get().OpenFiles(), 0);
    // A file that could not be opened has no handle to close (a close of the invalid
    // handle would be a misuse, which the fixture reports).
    EXPECT_EQ(host().log.Count("CloseHandle"), what == "size" || what == "read" ? 2 : 1);
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

TEST_F(CurvemapTest, AShortReadKeepsIdentityBeyondWhatCame) {
  EffectSession& s = StartInstance();
  // The first read delivers only 100 bytes.
  standin::ShortTransferAt("ReadFile", 1, 100);
  ASSERT_EQ(LoadMap(s, std::vector<uint8_t>(kBlockBytes, 0x33)), 0);
  std::vector<uint8_t> expected = Identity();
  for (int i = 0; i < 100; ++i) expected[i] = 0x33;
  EXPECT_EQ(Block(s), expected);
  EXPECT_EQ(s.ShutDown(), 0);
}

TEST_F(CurvemapTest, TheDialogIsAskedWithTheFilterFlagsAndBuffer) {
  EffectSession& s = StartInstance();
  ASSERT_EQ(LoadMap(s, std::vector<uint8_t>(10, 1)), 0);
  ASSERT_EQ(Platform::Get().openFileRequests.size(), 1u);
  const Platform::OpenFileRequest& r = Platform::Get().openFileRequests[0];
  EXPECT_EQ(r.structSize, 76u);
  EXPECT_NE(r.owner, nullptr);
  // sizeof includes the literal's own terminator, so the compared string ends in the double NUL
  // that the filter list needs.
  const char filter[] = "RM Arbitrary Map (*.amp)\0*.AMP\0All File Formats (*.*)\0*.*\0";
  EXPECT_EQ(r.filter, std::string(filter, sizeof filter));
  EXPECT_EQ(r.filterIndex, 1u);
  EXPECT_EQ(r.maxFile, 512u);
  EXPECT_EQ(r.flags, 0x29100Cu);
  EXPECT_EQ(r.initialFile, "");
  // The map file is opened once per load, and the check below pins its access, share, disposition
  // and flag arguments.
  const std::vector<std::string> opens = host().log.EntriesOf("CreateFileA");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_NE(opens[0].find(" access=0x80000000 share=0x1 disposition=3 flags=0x8000000"), std::string::npos)
      << opens[0];
  EXPECT_EQ(s.ShutDown(), 0);
}

// Every level once in each channel: pixel x holds x in red, 255 - x in green, x * 5 in
// blue and x * 3 in alpha (both modulo 256).
std::unique_ptr<Image> AllLevels() {
  // One padding byte per row lets the later PaddingIntact check show that the input was never
  // written.
  std::unique_ptr<Image> image = ImageBuilder(256, 1).Pad(1).Build();
  for (int32_t x = 0; x < 256; ++x) {
    image->At(x, 0) = ArgbPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x),
                                static_cast<uint8_t>(x * 5)};
  }
  return image;
}

// The phase adds degrees × 256 / 360 to each level, truncates toward zero and wraps to 0..255.
TEST_F(CurvemapTest, ThePhaseRotatesTheLevelsTowardZero) {
  struct PhaseCase {
    double degrees;
    int shift0, shift1, shift255;  // T[0], T[1], T[255]
  };
  // 45° adds 32, so T[255] = 287 % 256 = 31. −45° gives −32 + 256 = 224. 720.5° adds 512.35,
  // giving 0 again. −1° adds −0.71: trunc(−0.71) = 0 and trunc(0.29) = 0, but trunc(254.29) = 254.
  const PhaseCase cases[] = {{0, 0, 1, 255},     {45, 32, 33, 31},    {-45, 224, 225, 223},
                             {360, 0, 1, 255},   {720.5, 0, 1, 255},  {-1, 0, 0, 254}};
  std::unique_ptr<Image> input = AllLevels();
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    host().Reset();
    EffectSession& s = StartInstance();
    s.SetInput(input.get());
    // The angle is 16.16 fixed point, so degrees are scaled by 65536.
    s.Value(kPhase).u.angle.value = static_cast<Fixed>(c.degrees * 65536);
    // The checkbox decides whether alpha passes through the phase table. The colour channels
    // always do.
    for (int alpha : {0, 1}) {
      s.Value(kPhaseAlpha).u.checkbox.value = alpha;
      ASSERT_EQ(s.Render(), 0);
      const Image& out = *s.output();
      EXPECT_EQ(out.At(0, 0).red, c.shift0);
      EXPECT_EQ(out.At(1, 0).red, c.shift1);
      EXPECT_EQ(out.At(255, 0).red, c.shift255);
      for (int32_t x = 0; x < 256; ++x) {
        // The table in whole degrees: (i + degrees × 256 / 360) toward zero, modulo 256.
        auto T = [&](int i) {
          const long level = static_cast<long>(std::trunc(i + c.degrees * 256.0 / 360.0));
          return static_cast<uint8_t>(((level % 256) + 256) % 256);
        };
        const ArgbPixel in = input->At(x, 0);
        ASSERT_EQ(out.At(x, 0), (ArgbPixel{alpha ? T(in.alpha) : in.alpha, T(in.red), T(in.green), T(in.blue)}))
            << "level " << x;
      }
    }
    // The input is read-only, so its padding must stay as built.
    EXPECT_TRUE(fixtures::PaddingIntact(*input));
    EXPECT_EQ(s.ShutDown(), 0);
  }
}

// Five distinct permutations of the levels.
std::vector<uint8_t> PermutedCurves() {
  std::vector<uint8_t> curves(kBlockBytes);
  const int multipliers[] = {3, 5, 7, 11, 13};
  for (int curve = 0; curve < 5; ++curve) {
    for (int i = 0; i < 256; ++i) curves[curve * 256 + i] = static_cast<uint8_t>(i * multipliers[curve] + curve * 17);
  }
  return curves;
}

TEST_F(CurvemapTest, ColourGoesThroughPhaseThenItsCurveThenTheMaster) {
  const std::vector<uint8_t> c = PermutedCurves();
  std::unique_ptr<Image> input = AllLevels();
  EffectSession& s = StartInstance();
  s.SetInput(input.get());
  ASSERT_EQ(LoadMap(s, c), 0);
  // 90 × 256 / 360 = 64.
  s.Value(kPhase).u.angle.value = 90 << 16;  // T[i] = i + 64
  for (int phaseAlpha : {0, 1}) {
    s.Value(kPhaseAlpha).u.checkbox.value = phaseAlpha;
    ASSERT_EQ(s.Render(), 0);
    int wrong = 0;
    for (int32_t x = 0; x < 256; ++x) {
      const ArgbPixel in = input->At(x, 0);
      auto T = [](uint8_t v) { return static_cast<uint8_t>(v + 64); };
      // Alpha takes its curve at 1024, after the phase only when the checkbox is set. Each colour
      // channel takes the phase, then its own curve, then the master curve at 0..255.
      const ArgbPixel want = {c[1024 + (phaseAlpha ? T(in.alpha) : in.alpha)], c[c[256 + T(in.red)]],
                              c[c[512 + T(in.green)]], c[c[768 + T(in.blue)]]};
      // Mismatches are counted so that one failure reports the total and not 256 separate lines.
      wrong += s.output()->At(x, 0) != want;
    }
    EXPECT_EQ(wrong, 0) << phaseAlpha;
  }
  // After renders that succeed, the block is unlocked.
  EXPECT_EQ(host().handles.LockCount(s.instanceData), 0);

  // A user stop during the iteration is passed up, and the block is unlocked again.
  host().faults.FailAt("progress", host().faults.Calls("progress") + 1, 517);
  EXPECT_EQ(s.Render(), 517);
  EXPECT_EQ(host().handles.LockCount(s.instanceData), 0);
  EXPECT_EQ(s.ShutDown(), 0);
}

// Both the interpreter and an importable PIL are needed, or the test is skipped.
bool HavePillow() {
  return access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

TEST_F(CurvemapTest, PillowsPointWithTheComposedTableGivesTheSamePixels) {
  if (!HavePillow()) GTEST_SKIP() << "needs /usr/bin/python3 with PIL (python3-pil)";
  const std::vector<uint8_t> curves = PermutedCurves();
  std::unique_ptr<Image> input = ImageBuilder(23, 7).Seeded(5).Build();
  EffectSession& s = StartInstance();
  s.SetInput(input.get());
  // The map goes through MapFile so that TearDown removes it with the other files.
  const std::string map = [&] {
    std::vector<uint8_t> bytes = curves;
    return MapFile(bytes);
  }();
  Platform::Get().QueueOpenFileAnswer(map);
  ASSERT_EQ(s.Send(kOptions), 0);
  // −45° shifts each level by −32, the t table in the script.
  s.Value(kPhase).u.angle.value = -(45 << 16);
  ASSERT_EQ(s.Render(), 0);

  // The input's RGBA bytes and the map file go to Pillow; it composes the four bands'
  // tables from the map itself (phase -45: level - 32) and applies them with point().
  const std::string raw = "curvemap_" + std::to_string(getpid()) + ".rgba";
  const std::string mapped = raw + ".out";
  // Registering the temporary files lets TearDown remove them even when an assertion returns
  // early.
  files_.push_back(raw);
  files_.push_back(mapped);
  FILE* file = std::fopen(raw.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 23; ++x) {
      const ArgbPixel p = input->At(x, y);
      // Pillow's 'RGBA' frombytes expects red, green, blue, alpha per pixel, the reverse of
      // ArgbPixel's field order.
      const uint8_t rgba[] = {p.red, p.green, p.blue, p.alpha};
      std::fwrite(rgba, 1, 4, file);
    }
  }
  std::fclose(file);
  // point() takes 256 entries per band in R, G, B, A order. The colour bands compose the phase,
  // their own curve and the master curve. Alpha gets its curve only, because the alpha checkbox is
  // left at its default of 0.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "m = open(sys.argv[2], 'rb').read()\n"
      "t = [(i - 32) % 256 for i in range(256)]\n"
      "lut = []\n"
      "for band in (1, 2, 3):\n"
      "    lut += [m[m[band * 256 + t[i]]] for i in range(256)]\n"
      "lut += [m[1024 + i] for i in range(256)]\n"
      "im = Image.frombytes('RGBA', (23, 7), open(sys.argv[1], 'rb').read())\n"
      "open(sys.argv[3], 'wb').write(im.point(lut).tobytes())\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + raw + " " + map + " " + mapped;
  ASSERT_EQ(std::system(command.c_str()), 0);
  FILE* result = std::fopen(mapped.c_str(), "rb");
  ASSERT_NE(result, nullptr);
  std::vector<uint8_t> pillow(23 * 7 * 4);
  ASSERT_EQ(std::fread(pillow.data(), 1, pillow.size(), result), pillow.size());
  std::fclose(result);
  Image expected(23, 7);
  for (int32_t i = 0; i < 23 * 7; ++i) {
    // The bytes are mapped back from RGBA to ArgbPixel's alpha-first order before comparing.
    expected.At(i % 23, i / 23) = ArgbPixel{pillow[i * 4 + 3], pillow[i * 4], pillow[i * 4 + 1], pillow[i * 4 + 2]};
  }
  EXPECT_TRUE(fixtures::SameImages(expected.world, s.output()->world, "curvemap_pillow"));
  EXPECT_EQ(s.ShutDown(), 0);
}

}  // namespace
