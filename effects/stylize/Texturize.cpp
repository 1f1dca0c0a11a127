// Texturize: embosses a layer with another layer, the texture: each output pixel is the
// input pixel plus the contrast times the difference between two premultiplied samples
// of the texture taken on either side of the pixel along the light direction. The
// texture is tiled, centred or stretched over the layer.
#include "effect_frame.h"

#include "stylize/light_offsets.h"
#include "transition/tiled_sampler.h"

namespace {

// Indexes into kTexts, so the order of these values must match the order of the strings there.
enum Texts {
  kTextAbout = 0,
  kTextTextureLayer = 1,
  kTextLightDirection = 2,
  kTextContrast = 3,
  kTextPlacement = 4,
  kTextPlacementChoices = 5,
};
// Indexes into the params array; slot 0 holds the input layer, which RenderFrame reads as
// params[0].
enum Params { kParamTextureLayer = 1, kParamLightDirection = 2, kParamContrast = 3, kParamPlacement = 4 };
// Popup values start at 1; RenderFrame treats kStretch and any value not listed here the same way.
enum Placement { kTile = 1, kCenter = 2, kStretch = 3 };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Texturize", "Use another layer to impart a texture to the current layer."),
    "Texture Layer",
    "Light Direction",
    "Texture Contrast",
    "Texture Placement",
    "Tile Texture|Center Texture|Stretch Texture to Fit",
    KMX_END_OF_TEXTS,
};

// The signature shared by SampleTiledBilinear and utils->samplePixel, so either can be stored in
// the context; a nonzero result is returned from the pixel callback.
typedef int32_t(KMX_CALL* Sampler)(EffectRef ref, Fixed x, Fixed y, SampleBlock* block, ArgbPixel* out);

// Zero-initialised in RenderFrame, then read by TexturizePixel through its refcon, so the offsets
// stay 0 and tiled stays 0 unless a placement case sets them.
struct TexturizeContext {
  Fixed offsetY, offsetX;       // texture placement
  Fixed scaleX, scaleY;
  Fixed tileWidth, tileHeight;  // the texture's size
  ParamRecord texture;          // the checked-out texture layer
  Fixed contrast;
  int32_t light[4];             // −Lx, −Ly, +Lx, +Ly in 16.16 pixels
  EffectRef ref;
  SampleBlock block;            // word 3: the texture
  Sampler sampler;
  uint8_t tiled;
  Point16 origin;
};

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  ParamRecord& r = definer.record;

  StartParam(&definer, kParamLayer, kTextTextureLayer);
  r.u.layerDefinition.defaultLayer = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamAngle, kTextLightDirection);
  // Angles are 16.16 fixed point, so this is 135 degrees.
  r.u.angle.value = 135 << 16;
  r.u.angle.defaultValue = 135 << 16;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamFixedSlider, kTextContrast);
  SetSliderRange(&definer, 0, 2 << 16, 0, 2 << 16, 1 << 16);
  r.u.slider.precision = 1;
  r.u.slider.displayFlags = 0;
  if (int32_t result = AddParam(&definer)) return result;

  StartParam(&definer, kParamPopup, kTextPlacement);
  SetPopup(&definer, kTextPlacementChoices, 3, kTile);
  if (int32_t result = AddParam(&definer)) return result;

  // The registered parameters plus the input layer in slot 0.
  out->paramCount = definer.registered + 1;
  return 0;
}

// round(c × alpha / 255) for bytes.
inline int32_t Premultiplied(int32_t c, int32_t alpha) {
  // 65793 is about 2^24 / 255 and 8388608 is 2^23, which rounds to nearest; c = alpha = 128 gives
  // (16384 × 65793 + 2^23) >> 24 = 64, matching 16384 / 255 ≈ 64.25. The product is unsigned and
  // at most 65025 × 65793, so it fits in 32 bits.
  return static_cast<int32_t>((c * alpha * 65793u + 8388608u) >> 24);
}

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

int32_t KMX_CALL TexturizePixel(void* refcon, int32_t x, int32_t y, ArgbPixel* src, ArgbPixel* dst) {
  const TexturizeContext& c = *static_cast<const TexturizeContext*>(refcon);
  Fixed tx = TileCoordinate(x - c.origin.h, c.offsetX, c.scaleX);
  Fixed ty = TileCoordinate(y - c.origin.v, c.offsetY, c.scaleY);
  // Only tiled placement wraps coordinates; centred and stretched coordinates go to the sampler
  // unwrapped.
  if (c.tiled) {
    tx = WrapIntoTile(tx, c.tileWidth);
    ty = WrapIntoTile(ty, c.tileHeight);
  }
  // A per-call copy, because the sampler takes a non-const block and the shared context is const.
  SampleBlock block = c.block;
  ArgbPixel a, b;
  const Fixed ax = LitPosition(tx, c.light[0]), ay = LitPosition(ty, c.light[1]);
  if (int32_t result = c.sampler(c.ref, ax, ay, &block, &a)) return result;
  const Fixed bx = LitPosition(tx, c.light[2]), by = LitPosition(ty, c.light[3]);
  if (int32_t result = c.sampler(c.ref, bx, by, &block, &b)) return result;
  // Premultiplying makes a fully transparent texture sample contribute 0.
  const int32_t sa[3] = {Premultiplied(a.red, a.alpha), Premultiplied(a.green, a.alpha),
                         Premultiplied(a.blue, a.alpha)};
  const int32_t sb[3] = {Premultiplied(b.red, b.alpha), Premultiplied(b.green, b.alpha),
                         Premultiplied(b.blue, b.alpha)};
  dst->alpha = src->alpha;
  // With samples 200 and 100 and contrast 1.0 (65536) the offset is +100, so a source of 200
  // clamps to 255; contrast 0.5 (32768) gives +50.
  dst->red = Clamp(src->red + (((sa[0] - sb[0]) * c.contrast) >> 16));
  dst->green = Clamp(src->green + (((sa[1] - sb[1]) * c.contrast) >> 16));
  dst->blue = Clamp(src->blue + (((sa[2] - sb[2]) * c.contrast) >> 16));
  return 0;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  EffectRef ref = in->effectRef;
  World* input = &params[0]->u.layer;
  const int32_t width = output->width, height = output->height;
  // The output rectangle moved by the origin, in the order top, left, bottom, right.
  const Rect layerRect = {static_cast<int16_t>(-in->originV), static_cast<int16_t>(-in->originH),
                          static_cast<int16_t>(height - in->originV), static_cast<int16_t>(width - in->originH)};

  TexturizeContext context = {};
  // After a successful checkout, each return below is preceded by a checkinParam; a failed
  // checkout returns before any checkin.
  int32_t result = in->actions.checkoutParam(ref, kParamTextureLayer, in->currentTime, in->timeStep, in->timeScale,
                                             &context.texture);
  if (result != 0) return result;
  World* texture = &context.texture.u.layer;
  // No texture, or one of no width or height: the layer passes unchanged.
  if (texture->data == nullptr || texture->width <= 0 || texture->height <= 0) {
    result = in->actions.checkinParam(ref, &context.texture);
    Rect area = layerRect;
    const int32_t copied = utils->copyWorld(ref, input, output, &area, nullptr);
    // A checkin error takes priority over the copy's result.
    return result != 0 ? result : copied;
  }

  switch (params[kParamPlacement]->u.popup.value) {
    case kTile:
      context.scaleX = context.scaleY = 65536;
      context.tileWidth = texture->width * 65536;
      context.tileHeight = texture->height * 65536;
      context.tiled = 1;
      context.sampler = SampleTiledBilinear;
      break;
    case kCenter:
      // Half the size difference, in 16.16: an output 640 wide and a texture 200 wide give 220 <<
      // 16, that is 220 pixels.
      context.offsetY = (height - texture->height) * 32768;
      context.offsetX = (width - texture->width) * 32768;
      context.scaleX = context.scaleY = 65536;
      context.sampler = utils->samplePixel;
      break;
    default: {
      // Over an output of no width or height there is nothing to stretch onto.
      const int16_t w16 = static_cast<int16_t>(width), h16 = static_cast<int16_t>(height);
      // Texture pixels per output pixel in 16.16: a texture 200 wide over an output 400 wide gives
      // 32768, or 0.5.
      context.scaleX = w16 != 0 ? texture->width * 65536 / w16 : 0;
      context.scaleY = h16 != 0 ? texture->height * 65536 / h16 : 0;
      context.sampler = SampleTiledBilinear;
      break;
    }
  }
  context.contrast = params[kParamContrast]->u.slider.value;
  // The light: one pixel along the direction + 90 degrees, scaled by the downsample factors.
  LightOffsets(in, params[kParamLightDirection]->u.angle.value, 1.0, context.light);
  context.ref = ref;
  context.block.world = texture;
  // Point16 is filled vertical first, then horizontal.
  context.origin = Point16{static_cast<int16_t>(in->originV), static_cast<int16_t>(in->originH)};

  // A separate copy is passed, so the call gets its own Point16 rather than the context's.
  Point16 origin = context.origin;
  result = utils->iterateWithOrigin(in, 0, height, input, nullptr, &origin, &context, TexturizePixel, output);
  const int32_t checkin = in->actions.checkinParam(ref, &context.texture);
  // The texture is checked in even when iteration failed; the iteration error is reported first.
  return result != 0 ? result : checkin;
}

}  // namespace

const EffectDefinition kEffect = {
    "Texturize",
    4046,
    2,
    2,
    0x1040,
    false,
    kTexts,
    "Texturize could not be initialized.",
    DefineParams,
    RenderFrame,
};
