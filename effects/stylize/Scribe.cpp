// Scribe: paints strokes onto a layer along an animated brush path. For the frame at
// time now, the brush position is sampled every "Brush Spacing" seconds over the last
// "Stroke Length" seconds (or from time 0), and a round soft dab is stamped at each
// position onto a transparent buffer; the strokes are then laid over the layer or left
// on transparency. Size, hardness, opacity and colour can be taken at each dab's time.
#include "effect_frame.h"

#include "kmx_win32.h"
#include "stylize/hypot_table.h"

#include <cstddef>
#include <cstring>

namespace {

enum Texts {
  kTextAbout = 0,
  kTextPosition = 1,
  kTextColor = 2,
  kTextSize = 3,
  kTextHardness = 4,
  kTextOpacity = 5,
  kTextPaintTimeChoices = 6,
  kTextBrushTimeChoices = 7,
  kTextPaintTime = 8,
  kTextBrushTime = 9,
  kTextPaintOn = 10,
  kTextPaintOnChoices = 11,
  kTextLength = 12,
  kTextSpacing = 13,
};

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Scribe", "Paint strokes onto an image"),
    "Brush Position",
    "Color",
    "Brush Size",
    "Brush Hardness",
    "Brush Opacity",
    "None|Opacity|Color",
    "None|Size|Hardness|Size & Hardness",
    "Paint Time Properties",
    "Brush Time Properties",
    "Paint on",
    "Original Image|Transparent",
    "Stroke Length (secs)",
    "Brush Spacing (secs)",
    KMX_END_OF_TEXTS,
};

enum Params {
  kParamPosition = 1,
  kParamPaintColor = 2,
  kParamSize = 3,
  kParamHardness = 4,
  kParamOpacity = 5,
  kParamLength = 6,
  kParamSpacing = 7,
  kParamPaintTime = 8,
  kParamBrushTime = 9,
  kParamPaintOn = 10,
};

enum PaintTimeChoice { kPaintTimeNone = 1, kPaintTimeOpacity = 2, kPaintTimeColor = 3 };
enum BrushTimeChoice { kBrushTimeNone = 1, kBrushTimeSize = 2, kBrushTimeHardness = 3, kBrushTimeBoth = 4 };
enum PaintOnChoice { kPaintOnOriginal = 1, kPaintOnTransparent = 2 };

// The largest brush: radius 50 pixels, mask side 101, padded side 103. Radii are held to
// it, so that no scale of the render makes a mask larger than the buffers.
constexpr double kMaxRadius = 50.0;
constexpr int32_t kMaxPaddedSide = 103;
constexpr int32_t kMaskBytes = kMaxPaddedSide * kMaxPaddedSide;

// The soft ring's falloff: entry k = round(65280 × g(k / 1024)), g(x) = exp(−a·x²) with
// a = ln 510 up to x0 ≈ 0.912068, where the tangent through (1, 0) takes over (entries
// 934..1023 lie on it).
const uint16_t kBrushFalloff[1024] = {
    65280, 65280, 65278, 65277, 65274, 65270, 65266, 65261, 65255, 65249, 65241, 65233, 65224, 65214, 65204, 65193,
    65181, 65168, 65154, 65140, 65125, 65109, 65092, 65075, 65057, 65038, 65018, 64998, 64976, 64954, 64932, 64908,
    64884, 64859, 64833, 64806, 64779, 64751, 64722, 64692, 64662, 64631, 64599, 64566, 64533, 64499, 64464, 64428,
    64392, 64355, 64317, 64278, 64239, 64199, 64158, 64116, 64074, 64031, 63987, 63943, 63898, 63852, 63805, 63758,
    63709, 63661, 63611, 63561, 63510, 63458, 63406, 63352, 63299, 63244, 63189, 63133, 63076, 63019, 62961, 62902,
    62843, 62783, 62722, 62660, 62598, 62535, 62472, 62407, 62342, 62277, 62211, 62144, 62076, 62008, 61939, 61869,
    61799, 61728, 61657, 61585, 61512, 61438, 61364, 61290, 61214, 61138, 61061, 60984, 60906, 60828, 60749, 60669,
    60588, 60507, 60426, 60344, 60261, 60177, 60093, 60009, 59924, 59838, 59751, 59664, 59577, 59489, 59400, 59311,
    59221, 59130, 59039, 58948, 58856, 58763, 58670, 58576, 58482, 58387, 58292, 58196, 58099, 58002, 57905, 57807,
    57708, 57609, 57509, 57409, 57309, 57208, 57106, 57004, 56901, 56798, 56695, 56591, 56486, 56381, 56276, 56170,
    56063, 55956, 55849, 55741, 55633, 55524, 55415, 55305, 55195, 55085, 54974, 54863, 54751, 54639, 54526, 54413,
    54299, 54186, 54071, 53957, 53842, 53726, 53610, 53494, 53378, 53261, 53143, 53026, 52907, 52789, 52670, 52551,
    52431, 52312, 52191, 52071, 51950, 51829, 51707, 51585, 51463, 51340, 51218, 51094, 50971, 50847, 50723, 50599,
    50474, 50349, 50224, 50098, 49972, 49846, 49720, 49593, 49466, 49339, 49211, 49084, 48956, 48828, 48699, 48571,
    48442, 48312, 48183, 48054, 47924, 47794, 47663, 47533, 47402, 47271, 47140, 47009, 46878, 46746, 46614, 46482,
    46350, 46218, 46085, 45952, 45819, 45686, 45553, 45420, 45286, 45153, 45019, 44885, 44751, 44617, 44483, 44348,
    44214, 44079, 43944, 43809, 43674, 43539, 43404, 43269, 43134, 42998, 42863, 42727, 42591, 42455, 42320, 42184,
    42048, 41912, 41776, 41640, 41503, 41367, 41231, 41095, 40958, 40822, 40685, 40549, 40412, 40276, 40139, 40003,
    39866, 39730, 39593, 39457, 39320, 39184, 39047, 38911, 38774, 38638, 38501, 38365, 38229, 38092, 37956, 37820,
    37683, 37547, 37411, 37275, 37139, 37003, 36867, 36731, 36595, 36459, 36324, 36188, 36053, 35917, 35782, 35647,
    35511, 35376, 35241, 35107, 34972, 34837, 34702, 34568, 34434, 34299, 34165, 34031, 33897, 33764, 33630, 33497,
    33363, 33230, 33097, 32964, 32831, 32698, 32566, 32434, 32301, 32169, 32037, 31906, 31774, 31643, 31511, 31380,
    31249, 31119, 30988, 30858, 30728, 30598, 30468, 30338, 30209, 30080, 29951, 29822, 29693, 29565, 29437, 29309,
    29181, 29053, 28926, 28799, 28672, 28545, 28418, 28292, 28166, 28040, 27915, 27789, 27664, 27539, 27415, 27290,
    27166, 27042, 26919, 26795, 26672, 26549, 26426, 26304, 26182, 26060, 25938, 25817, 25696, 25575, 25454, 25334,
    25214, 25094, 24974, 24855, 24736, 24618, 24499, 24381, 24263, 24146, 24028, 23911, 23795, 23678, 23562, 23446,
    23331, 23215, 23100, 22986, 22871, 22757, 22643, 22530, 22417, 22304, 22191, 22079, 21967, 21855, 21744, 21633,
    21522, 21412, 21302, 21192, 21083, 20974, 20865, 20756, 20648, 20540, 20433, 20325, 20218, 20112, 20006, 19900,
    19794, 19689, 19584, 19479, 19375, 19271, 19167, 19064, 18961, 18858, 18756, 18654, 18552, 18451, 18350, 18249,
    18149, 18049, 17950, 17850, 17751, 17653, 17554, 17456, 17359, 17262, 17165, 17068, 16972, 16876, 16780, 16685,
    16590, 16496, 16402, 16308, 16214, 16121, 16028, 15936, 15844, 15752, 15661, 15570, 15479, 15388, 15298, 15209,
    15119, 15030, 14942, 14853, 14765, 14678, 14591, 14504, 14417, 14331, 14245, 14159, 14074, 13989, 13905, 13821,
    13737, 13653, 13570, 13488, 13405, 13323, 13241, 13160, 13079, 12998, 12918, 12838, 12758, 12679, 12600, 12521,
    12443, 12365, 12287, 12210, 12133, 12057, 11980, 11904, 11829, 11754, 11679, 11604, 11530, 11456, 11383, 11309,
    11237, 11164, 11092, 11020, 10948, 10877, 10806, 10736, 10666, 10596, 10526, 10457, 10388, 10320, 10252, 10184,
    10116, 10049, 9982,  9916,  9849,  9784,  9718,  9653,  9588,  9523,  9459,  9395,  9331,  9268,  9205,  9142,
    9080,  9018,  8956,  8895,  8834,  8773,  8713,  8652,  8593,  8533,  8474,  8415,  8356,  8298,  8240,  8183,
    8125,  8068,  8011,  7955,  7899,  7843,  7787,  7732,  7677,  7623,  7568,  7514,  7461,  7407,  7354,  7301,
    7249,  7196,  7144,  7093,  7041,  6990,  6939,  6889,  6839,  6789,  6739,  6690,  6641,  6592,  6543,  6495,
    6447,  6399,  6352,  6305,  6258,  6211,  6165,  6119,  6073,  6028,  5982,  5937,  5893,  5848,  5804,  5760,
    5717,  5673,  5630,  5587,  5545,  5502,  5460,  5418,  5377,  5336,  5295,  5254,  5213,  5173,  5133,  5093,
    5054,  5014,  4975,  4936,  4898,  4859,  4821,  4784,  4746,  4709,  4672,  4635,  4598,  4562,  4525,  4489,
    4454,  4418,  4383,  4348,  4313,  4279,  4244,  4210,  4176,  4143,  4109,  4076,  4043,  4010,  3978,  3945,
    3913,  3881,  3850,  3818,  3787,  3756,  3725,  3694,  3664,  3634,  3604,  3574,  3544,  3515,  3486,  3457,
    3428,  3399,  3371,  3343,  3315,  3287,  3259,  3232,  3205,  3178,  3151,  3124,  3098,  3071,  3045,  3019,
    2994,  2968,  2943,  2918,  2893,  2868,  2843,  2819,  2794,  2770,  2746,  2723,  2699,  2676,  2652,  2629,
    2606,  2584,  2561,  2539,  2517,  2494,  2473,  2451,  2429,  2408,  2387,  2365,  2345,  2324,  2303,  2283,
    2262,  2242,  2222,  2202,  2183,  2163,  2144,  2125,  2105,  2086,  2068,  2049,  2030,  2012,  1994,  1976,
    1958,  1940,  1922,  1905,  1887,  1870,  1853,  1836,  1819,  1802,  1786,  1769,  1753,  1737,  1721,  1705,
    1689,  1673,  1658,  1642,  1627,  1612,  1597,  1582,  1567,  1552,  1538,  1523,  1509,  1495,  1481,  1467,
    1453,  1439,  1425,  1412,  1398,  1385,  1372,  1359,  1346,  1333,  1320,  1308,  1295,  1283,  1270,  1258,
    1246,  1234,  1222,  1210,  1198,  1187,  1175,  1164,  1152,  1141,  1130,  1119,  1108,  1097,  1086,  1076,
    1065,  1055,  1044,  1034,  1024,  1013,  1003,  993,   984,   974,   964,   955,   945,   936,   926,   917,
    908,   899,   890,   881,   872,   863,   854,   846,   837,   829,   820,   812,   804,   795,   787,   779,
    771,   763,   756,   748,   740,   733,   725,   718,   710,   703,   696,   688,   681,   674,   667,   660,
    653,   647,   640,   633,   627,   620,   613,   607,   601,   594,   588,   582,   576,   570,   564,   558,
    552,   546,   540,   534,   529,   523,   518,   512,   507,   501,   496,   490,   485,   480,   475,   470,
    465,   460,   455,   450,   445,   440,   435,   431,   426,   421,   417,   412,   408,   403,   399,   394,
    390,   386,   381,   377,   373,   369,   365,   361,   357,   353,   349,   345,   341,   337,   333,   328,
    324,   320,   316,   312,   308,   304,   300,   296,   292,   288,   284,   280,   276,   272,   268,   264,
    260,   255,   251,   247,   243,   239,   235,   231,   227,   223,   219,   215,   211,   207,   203,   199,
    195,   191,   187,   182,   178,   174,   170,   166,   162,   158,   154,   150,   146,   142,   138,   134,
    130,   126,   122,   118,   114,   109,   105,   101,   97,    93,    89,    85,    81,    77,    73,    69,
    65,    61,    57,    53,    49,    45,    41,    36,    32,    28,    24,    20,    16,    12,    8,     4,
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& record = definer.record;

  StartParam(&definer, kParamPoint, kTextPosition);
  record.u.point.defaultX = 50 << 16;  // per cent of the layer: its centre
  record.u.point.defaultY = 50 << 16;
  int32_t result = AddParam(&definer);
  if (result != 0) return result;

  StartParam(&definer, kParamColor, kTextColor);
  record.u.color.value = ArgbPixel{255, 255, 255, 255};
  record.u.color.defaultValue = ArgbPixel{255, 255, 255, 255};
  if ((result = AddParam(&definer)) != 0) return result;

  struct Slider {
    int32_t nameText;
    Fixed validMin, validMax, sliderMin, sliderMax, defaultValue;
    int16_t precision, displayFlags;
    int32_t paramFlags;
  };
  const Slider sliders[] = {
      {kTextSize, 0, 50 << 16, 0, 25 << 16, 2 << 16, 1, 0, 0},
      {kTextHardness, 0, 62259, 0, 62259, 49152, 0, 1, 0},  // 0.95, 0.75
      {kTextOpacity, 0, 1 << 16, 0, 1 << 16, 1 << 16, 1, 1, 0},
      {kTextLength, 0, 3000 << 16, 0, 20 << 16, 0, 1, 0, 0},
      {kTextSpacing, 66, 3000 << 16, 66, 6554, 655, 3, 0, 4},  // 0.001 .. 0.1, 0.01
  };
  for (const Slider& s : sliders) {
    StartParam(&definer, kParamFixedSlider, s.nameText);
    // The colour and point values above lie where a slider keeps its texts: empty them.
    record.u.slider.text1[0] = '\0';
    record.u.slider.text2[0] = '\0';
    SetSliderRange(&definer, s.validMin, s.validMax, s.sliderMin, s.sliderMax, s.defaultValue);
    record.u.slider.precision = s.precision;
    record.u.slider.displayFlags = s.displayFlags;
    record.paramFlags = s.paramFlags;
    if ((result = AddParam(&definer)) != 0) return result;
  }

  struct Popup {
    int32_t nameText, choicesText;
    int16_t choiceCount, defaultChoice;
  };
  const Popup popups[] = {
      {kTextPaintTime, kTextPaintTimeChoices, 3, kPaintTimeColor},
      {kTextBrushTime, kTextBrushTimeChoices, 4, kBrushTimeNone},
      {kTextPaintOn, kTextPaintOnChoices, 2, kPaintOnOriginal},
  };
  record.paramFlags = 0;
  for (const Popup& p : popups) {
    StartParam(&definer, kParamPopup, p.nameText);
    SetPopup(&definer, p.choicesText, p.choiceCount, p.defaultChoice);
    if ((result = AddParam(&definer)) != 0) return result;
  }
  out->paramCount = definer.registered + 1;
  return 0;
}

// ----- The brush -----

// The mask and its working copies, all of the largest brush's size, and what the mask
// was built from.
struct Brush {
  uint8_t mask[kMaskBytes];     // diam × diam
  uint8_t padded[kMaskBytes];   // (diam + 2) × (diam + 2), a zero border all round
  uint8_t shifted[kMaskBytes];  // rows of the sub-pixel shift
  int32_t diam;
  Fixed size;
  Fixed hardness;
};

// A pseudo-random byte from the C runtime's 15-bit generator, which the effect never
// seeds: its bits 7 to 14.
uint8_t RandomByte() { return static_cast<uint8_t>((CrtRand() >> 7) & 0xFF); }

// Fills rows × columns bytes (row length rowLength) with a round brush centred on the
// corner at (centreRow4, centreColumn4) quarter pixels, of radii radiusH4 and radiusV4
// quarter pixels: 255 in the hard core, the falloff table plus a random dither in the
// soft ring, 0 outside. A radius of 0 quarter pixels gives an empty mask.
void BuildBrushMask(uint8_t* mask, int32_t rows, int32_t columns, int32_t rowLength, int32_t centreRow4,
                    int32_t centreColumn4, int32_t radiusH4, int32_t radiusV4, uint16_t softness) {
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* row = mask + static_cast<ptrdiff_t>(i) * rowLength;
    for (int32_t j = 0; j < columns; ++j) row[j] = 0;
  }
  if (radiusH4 <= 0 || radiusV4 <= 0) return;  // a brush under a quarter pixel paints nothing
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* row = mask + static_cast<ptrdiff_t>(i) * rowLength;
    const int32_t offsetV = 16 * i + 8 - 4 * centreRow4;
    const int32_t dy = (offsetV < 0 ? -offsetV : offsetV) * 16384 / radiusV4;  // 65536 = one radius
    for (int32_t j = 0; j < columns; ++j) {
      const int32_t offsetH = 16 * j + 8 - 4 * centreColumn4;
      const int32_t dx = (offsetH < 0 ? -offsetH : offsetH) * 16384 / radiusH4;
      if (dx > 65535 || dy > 65535) continue;
      const uint32_t hi = static_cast<uint32_t>(dx > dy ? dx : dy);
      const uint32_t lo = static_cast<uint32_t>(dx > dy ? dy : dx);
      if (hi == 0) {
        row[j] = 255;
        continue;
      }
      const uint32_t distance = hi * kHypotRatios[lo * 256 / hi];
      if (distance > 0x3FFFFFFFu) continue;  // one radius or more
      const uint32_t d = distance >> 14;     // fraction of the radius, 16.16
      const uint32_t u = softness == 0 ? 0x10000u : ((65536u - d) * 65536u) / softness;
      if (u > 65535) {
        row[j] = 255;  // the hard core
        continue;
      }
      const uint32_t f = (65536u - u) >> 6;  // 0..1023 across the soft ring
      row[j] = static_cast<uint8_t>((kBrushFalloff[f] + RandomByte()) >> 8);
    }
  }
}

// The brush radius in buffer pixels for a "Brush Size": the size scaled by the mean of
// the two downsample factors, held to 0..50.
double BrushRadius(const EffectInput* in, Fixed size) {
  const double scale = (static_cast<double>(in->downsampleXNum) / in->downsampleXDen +
                        static_cast<double>(in->downsampleYNum) / in->downsampleYDen) *
                       0.5;
  const double radius = size / 65536.0 * scale;
  return radius < 0.0 ? 0.0 : radius > kMaxRadius ? kMaxRadius : radius;
}

// Builds the mask for a size and hardness and remembers both.
void MakeBrush(EffectInput* in, Fixed size, Fixed hardness, Brush* brush) {
  const double r = BrushRadius(in, size);
  const double whole = in->utils->ceilFn(r);
  brush->diam = static_cast<int32_t>(whole * 2 + 1);
  const int32_t centre4 = static_cast<int32_t>(whole * 4);
  const int32_t radius4 = static_cast<int32_t>(r * 4);
  const uint16_t softness = static_cast<uint16_t>(65535 - hardness);
  BuildBrushMask(brush->mask, brush->diam, brush->diam, brush->diam, centre4, centre4, radius4, radius4, softness);
  brush->size = size;
  brush->hardness = hardness;
}

// Copies the diam × diam mask into the middle of the padded buffer of side diam + 2.
void PadMask(const uint8_t* mask, int32_t diam, uint8_t* padded) {
  const int32_t n = diam + 2;
  std::memset(padded, 0, static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < diam; ++i) std::memcpy(padded + (i + 1) * n + 1, mask + i * diam, diam);
}

// Shifts the n × n buffer left by 1 − fx and up by 1 − fy pixels (fractions in 16.16):
// each byte becomes the mix of itself and the next one, rows first into `rows`, then
// columns back into `padded`.
void ShiftMaskSubpixel(uint32_t fx, uint32_t fy, int32_t n, uint8_t* padded, uint8_t* rows) {
  for (int32_t y = 0; y < n; ++y) {
    const uint8_t* from = padded + y * n;
    uint8_t* to = rows + y * n;
    for (int32_t i = 0; i < n - 1; ++i) to[i] = static_cast<uint8_t>((from[i] * fx + from[i + 1] * (65536 - fx)) >> 16);
    to[n - 1] = static_cast<uint8_t>((from[n - 1] * fx) >> 16);
  }
  for (int32_t x = 0; x < n; ++x) {
    for (int32_t i = 0; i < n - 1; ++i) {
      padded[i * n + x] = static_cast<uint8_t>((rows[i * n + x] * fy + rows[(i + 1) * n + x] * (65536 - fy)) >> 16);
    }
    padded[(n - 1) * n + x] = static_cast<uint8_t>((rows[(n - 1) * n + x] * fy) >> 16);
  }
}

// Every byte times the opacity (16.16).
void ScaleMask(uint8_t* padded, Fixed opacity, int32_t n) {
  for (int32_t i = 0; i < n * n; ++i)
    padded[i] = static_cast<uint8_t>((padded[i] * static_cast<uint32_t>(opacity)) >> 16);
}

ArgbPixel* Row(const World* world, int32_t y) {
  return reinterpret_cast<ArgbPixel*>(reinterpret_cast<char*>(world->data) +
                                      static_cast<ptrdiff_t>(y) * world->rowBytes);
}

// One dab: the n × n mask centred on (x, y) painted in the colour's red, green and blue.
// Max mode: every pixel of the square takes the colour and the larger of its alpha and
// the mask. Over mode: the colour at the mask's coverage laid over the pixel, through
// the host's product (P) and quotient (Q) tables. Pixels outside the World are skipped.
int32_t StampDab(int32_t x, int32_t y, int32_t n, const uint8_t* padded, ArgbPixel colour, bool maxMode,
                 const uint8_t* P, const uint8_t* Q, World* output) {
  const int32_t top = y - (n >> 1), left = x - (n >> 1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t row = top + i;
    if (row < 0 || row >= output->height) continue;
    ArgbPixel* pixels = Row(output, row);
    const uint8_t* masks = padded + i * n;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t column = left + j;
      if (column < 0 || column >= output->width) continue;
      ArgbPixel& p = pixels[column];
      const int32_t m = masks[j];
      const int32_t a = p.alpha;
      if (maxMode) {
        p = ArgbPixel{static_cast<uint8_t>(a > m ? a : m), colour.red, colour.green, colour.blue};
        continue;
      }
      if (m == 0) continue;
      if (a == 0 || m == 255) {
        p = ArgbPixel{static_cast<uint8_t>(m), colour.red, colour.green, colour.blue};
        continue;
      }
      const int32_t alpha = 255 - P[(255 - a) * 256 + (255 - m)];
      auto over = [&](uint8_t channel, uint8_t q) {
        const int32_t d = P[a * 256 + channel];  // the premultiplied destination
        const int32_t mixed = q >= d ? d + P[(q - d) * 256 + m] : d - P[(d - q) * 256 + m];
        return Q[alpha * 256 + mixed];
      };
      p = ArgbPixel{static_cast<uint8_t>(alpha), over(p.red, colour.red), over(p.green, colour.green),
                    over(p.blue, colour.blue)};
    }
  }
  return 0;
}

// The frame's opacity applied to every pixel (unless each dab carried its own), then the
// layer laid under the strokes when they are painted on the original image.
int32_t FinishStrokes(EffectInput* in, EffectOutput*, ParamRecord** params, const uint8_t* P, World* output) {
  const int32_t o = static_cast<int32_t>(params[kParamOpacity]->u.slider.value / 65536.0 * 255);
  if (params[kParamPaintTime]->u.popup.value != kPaintTimeOpacity && o != 255) {
    for (int32_t y = 0; y < output->height; ++y) {
      ArgbPixel* row = Row(output, y);
      for (int32_t x = 0; x < output->width; ++x) row[x].alpha = P[o * 256 + row[x].alpha];
    }
  }
  if (params[kParamPaintOn]->u.popup.value != kPaintOnOriginal) return 0;
  Rect whole = {0, 0, static_cast<int16_t>(output->height), static_cast<int16_t>(output->width)};
  return in->utils->transferWorld(in->effectRef, &whole, 255, &params[0]->u.layer, 0, 0, 0, 1, output);
}

// ----- The walk along the path -----

// Which values are taken at each sample's time instead of the frame's.
struct SampledValues {
  bool opacity, color, size, hardness;
};

// The records of one sample, in the order they are checked out; those not taken per
// sample are copies of the frame-time records.
enum SampleSlot { kSlotPosition, kSlotOpacity, kSlotSize, kSlotHardness, kSlotColor, kSlotCount };
const int32_t kSlotParam[kSlotCount] = {kParamPosition, kParamOpacity, kParamSize, kParamHardness, kParamPaintColor};

struct Sample {
  ParamRecord record[kSlotCount];
  int32_t taken[kSlotCount];  // slots checked out, in order
  int32_t count;
};

bool TakenPerSample(const SampledValues& sampled, int32_t slot) {
  switch (slot) {
    case kSlotPosition: return true;
    case kSlotOpacity: return sampled.opacity;
    case kSlotSize: return sampled.size;
    case kSlotHardness: return sampled.hardness;
    default: return sampled.color;
  }
}

// Hands back every record of the sample, last taken first; their results are not used.
void CheckinSample(EffectInput* in, Sample* sample) {
  while (sample->count > 0) in->actions.checkinParam(in->effectRef, &sample->record[sample->taken[--sample->count]]);
}

// Checks out the sample's records at `time` (1/65536 s); on a failure those already
// taken are handed back and the failure answered.
int32_t CheckoutSample(EffectInput* in, ParamRecord** params, const SampledValues& sampled, int32_t time,
                       Sample* sample) {
  sample->count = 0;
  for (int32_t slot = 0; slot < kSlotCount; ++slot) {
    if (!TakenPerSample(sampled, slot)) {
      sample->record[slot] = *params[kSlotParam[slot]];
      continue;
    }
    const int32_t result =
        in->actions.checkoutParam(in->effectRef, kSlotParam[slot], time, 1, 65536, &sample->record[slot]);
    if (result != 0) {
      CheckinSample(in, sample);
      return result;
    }
    sample->taken[sample->count++] = slot;
  }
  return 0;
}

// Samples the path from `start` to `now` seconds every `spacing` seconds and stamps a
// dab wherever the brush moved.
int32_t PaintStrokes(EffectInput* in, ParamRecord** params, double start, double now, double spacing,
                     const SampledValues& sampled, const uint8_t* P, const uint8_t* Q, Brush* brush, World* output) {
  const int32_t total = static_cast<int32_t>((1 / spacing) * now);
  int32_t counter = 0;
  Fixed lastX = 0, lastY = 0;
  Sample sample;
  double t = start;
  double ticks = start * 65536;  // t in 1/65536 s, summed on its own
  while (t <= now) {
    const int32_t time = static_cast<int32_t>(t >= 0 ? ticks + 0.5 : ticks - 0.5);
    int32_t result = CheckoutSample(in, params, sampled, time, &sample);
    if (result != 0) return result;

    const Fixed size = sample.record[kSlotSize].u.slider.value;
    const Fixed hardness = sample.record[kSlotHardness].u.slider.value;
    if (size != brush->size || hardness != brush->hardness) MakeBrush(in, size, hardness, brush);
    const int32_t n = brush->diam + 2;
    PadMask(brush->mask, brush->diam, brush->padded);

    // The point is a 16.16 fraction of the layer; the dab centre in 16.16 pixels (held
    // to 32 bits for a point far outside the layer).
    const PointValue& point = sample.record[kSlotPosition].u.point;
    auto pixels = [](int32_t size, Fixed fraction) {
      const int64_t v = static_cast<int64_t>(size) * fraction;
      return static_cast<Fixed>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    };
    const Fixed X = pixels(output->width, point.x);
    const Fixed Y = pixels(output->height, point.y);
    const bool best = in->quality != 0;
    if (best) ShiftMaskSubpixel(X & 0xFFFF, Y & 0xFFFF, n, brush->padded, brush->shifted);
    const Fixed opacity = sample.record[kSlotOpacity].u.slider.value;
    if (sampled.opacity && opacity != 0x10000) ScaleMask(brush->padded, opacity, n);

    if (counter == 0 || X != lastX || Y != lastY) {
      const int32_t x = (X >> 16) + (best ? 1 : 0);
      const int32_t y = (Y >> 16) + (best ? 1 : 0);
      StampDab(x, y, n, brush->padded, sample.record[kSlotColor].u.color.value, sampled.opacity, P, Q, output);
    }
    lastX = X;
    lastY = Y;

    CheckinSample(in, &sample);
    result = in->actions.progress(in->effectRef, counter, total);
    if (result != 0) return result;
    ++counter;
    ticks = ticks + spacing * 65536;
    t = t + spacing;
  }
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput* out, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  const double now = static_cast<double>(in->currentTime) / in->timeScale;
  const double length = params[kParamLength]->u.slider.value / 65536.0;
  double start = 0;
  if (length != 0) {
    start = now - length;
    if (start < 0) start = 0;
  }
  const double spacing = params[kParamSpacing]->u.slider.value / 65536.0;

  void* tables = nullptr;
  int32_t result = utils->sharedTables(in->effectRef, kSharedTablesAcquire, &tables);
  if (result != 0) return result;
  const uint8_t* P = static_cast<const uint8_t*>(tables);  // a × b / 255
  const uint8_t* Q = P + 65536;                            // premultiplication undone

  const int32_t paintTime = params[kParamPaintTime]->u.popup.value;
  const int32_t brushTime = params[kParamBrushTime]->u.popup.value;
  const SampledValues sampled = {paintTime == kPaintTimeOpacity, paintTime == kPaintTimeColor,
                                 brushTime == kBrushTimeSize || brushTime == kBrushTimeBoth,
                                 brushTime == kBrushTimeHardness || brushTime == kBrushTimeBoth};

  Brush brush;
  MakeBrush(in, params[kParamSize]->u.slider.value, params[kParamHardness]->u.slider.value, &brush);

  result = utils->fillWorld(in->effectRef, nullptr, nullptr, output);
  if (result == 0) result = PaintStrokes(in, params, start, now, spacing, sampled, P, Q, &brush, output);
  if (result == 0) result = FinishStrokes(in, out, params, P, output);
  const int32_t released = utils->sharedTables(in->effectRef, kSharedTablesRelease, nullptr);
  return result != 0 ? result : released;
}

}  // namespace

const EffectDefinition kEffect = {
    "Scribe", 4091, 1, 1, 0x46, false, kTexts, "Scribe could not be initialized.", DefineParams, RenderFrame,
};
