// A small effect that calls the host's services the way the effects do and hands back
// everything it took on every path, so that a test can make each of its host calls fail
// in turn and check that the failure comes back and nothing is left behind.
//
// Render: borrow the shared tables; make a scratch world; check out its own layer one
// frame earlier; scale that earlier frame by Amount / 255 into the scratch with the
// product table (iterate); average the current frame into it (iterateWithOrigin, origin
// 0,0); copy the scratch to the output; then check the layer in, dispose of the scratch
// and return the tables. The first error wins.
#include "effect_frame.h"

namespace {

enum Texts { kTextAbout, kTextAmount };

const char* const kTexts[] = {
    KMX_ABOUT_TEXT("Service Probe", "Calls host services and hands everything back."),
    "Amount",
    KMX_END_OF_TEXTS,
};

struct ProbeContext {
  const uint8_t* products;  // P[a·256 + b] = a·b / 255
  int32_t amount;
};

int32_t KMX_CALL ScaleEarlierPixel(void* refcon, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  const ProbeContext& c = *static_cast<const ProbeContext*>(refcon);
  const uint8_t* row = c.products + c.amount * 256;
  *dst = ArgbPixel{row[src->alpha], row[src->red], row[src->green], row[src->blue]};
  return 0;
}

uint8_t Mean(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) / 2); }

int32_t KMX_CALL AverageCurrentPixel(void*, int32_t, int32_t, ArgbPixel* src, ArgbPixel* dst) {
  *dst = ArgbPixel{Mean(dst->alpha, src->alpha), Mean(dst->red, src->red), Mean(dst->green, src->green),
                   Mean(dst->blue, src->blue)};
  return 0;
}

int32_t DefineParams(EffectInput* in, EffectOutput* out, ParamRecord**, World*) {
  ParamDefiner definer;
  BeginParams(&definer, in);
  StartParam(&definer, kParamIntSlider, kTextAmount);
  definer.record.u.slider.validMax = 255;
  definer.record.u.slider.sliderMax = 255;
  definer.record.u.slider.defaultValue = 128;
  definer.record.u.slider.value = 128;
  int32_t result = AddParam(&definer);
  if (result == 0) out->paramCount = 2;
  return result;
}

int32_t RenderFrame(EffectInput* in, EffectOutput*, ParamRecord** params, World* output) {
  HostUtilities* utils = in->utils;
  EffectRef ref = in->effectRef;
  void* tables = nullptr;
  int32_t result = utils->sharedTables(ref, kSharedTablesAcquire, &tables);
  if (result != 0) return result;

  World scratch;
  ParamRecord earlier;
  bool made = false, checkedOut = false;
  int32_t rows = output->height;
  result = utils->newWorld(ref, output->width, rows, 1, &scratch);
  if (result == 0) {
    made = true;
    result = in->actions.checkoutParam(ref, 0, in->currentTime - in->timeStep, in->timeStep, in->timeScale, &earlier);
  }
  ProbeContext context = {static_cast<const uint8_t*>(tables), params[1]->u.slider.value};
  if (result == 0) {
    checkedOut = true;
    result = utils->iterate(in, 0, 2 * rows, &earlier.u.layer, nullptr, &context, ScaleEarlierPixel, &scratch);
  }
  Point16 origin = {0, 0};
  if (result == 0) {
    result = utils->iterateWithOrigin(in, rows, 2 * rows, &params[0]->u.layer, nullptr, &origin, &context,
                                      AverageCurrentPixel, &scratch);
  }
  if (result == 0) result = utils->copyWorld(ref, &scratch, output, nullptr, nullptr);

  if (checkedOut) {
    int32_t checkin = in->actions.checkinParam(ref, &earlier);
    if (result == 0) result = checkin;
  }
  if (made) {
    int32_t disposed = utils->disposeWorld(ref, &scratch);
    if (result == 0) result = disposed;
  }
  int32_t released = utils->sharedTables(ref, kSharedTablesRelease, nullptr);
  return result != 0 ? result : released;
}

}  // namespace

const EffectDefinition kEffect = {
    "Service Probe",
    4999,
    1,
    0,
    0,
    false,
    kTexts,
    "Service Probe could not be initialized.",
    DefineParams,
    RenderFrame,
};
