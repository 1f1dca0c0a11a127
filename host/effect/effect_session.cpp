/*
 * Runs one effect instance from the host side: the constructor zeroes and wires the input, output,
 * utilities and effectRef records, and Send hands them to the entry, carrying the global and
 * per-instance handles from each call to the next. DefineParams clears earlier definitions and
 * values so that AddParamDefinition, reached through effectRef during that command, rebuilds the
 * list. Render resolves every parameter at the current time through RecordAt, then sends
 * PrepareFrame against an empty output carrying only the requested extent, and RenderFrame into a
 * buffer of the prepared size. Checkout and Checkin track the records an effect borrows, counting
 * them on the shared Host.
 */
#include "effect_session.h"

#include "host_state.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace standin {

EffectSession::EffectSession(EffectEntry entry) : entry_(entry) {
  // Zeroing all four records first leaves every field not set below at 0 or null.
  std::memset(&in, 0, sizeof in);
  std::memset(&out, 0, sizeof out);
  std::memset(&utils, 0, sizeof utils);
  std::memset(&ref, 0, sizeof ref);
  // Service bodies reached through effectRef find this session here, for example
  // AddParamDefinition and Checkout.
  ref.session = this;
  FillHostActions(&in.actions);
  FillHostUtilities(&utils);
  in.utils = &utils;
  in.effectRef = &ref;
  in.quality = 1;
  in.currentTime = 0;
  in.timeStep = 1;
  // currentTime 0 at timeScale 30 is 0 seconds, and one timeStep is 1/30 s.
  in.timeScale = 30;
  in.downsampleXNum = in.downsampleYNum = 1;
  in.downsampleXDen = in.downsampleYDen = 1;
  in.pixelAspectNum = 1;
  in.pixelAspectDen = 1;
}

EffectSession::~EffectSession() = default;

int32_t EffectSession::Send(int32_t command) {
  in.globalData = out.globalData;
  // sequenceData goes into both records, so the effect sees instanceData whichever record it
  // reads.
  in.sequenceData = out.sequenceData = instanceData;
  // params stays null until a Render has built renderPointers_, and a later command reuses the
  // last render's pointers.
  ParamRecord** params = renderPointers_.empty() ? nullptr : renderPointers_.data();
  World* output = output_ ? &output_->world : nullptr;
  int32_t result = entry_(command, &in, &out, params, output);
  in.globalData = out.globalData;
  // Whatever handle the effect left in out is kept, so a new or reallocated handle reaches the
  // next command.
  instanceData = out.sequenceData;
  return result;
}

int32_t EffectSession::DefineParams() {
  definitions_.clear();
  values_.clear();
  return Send(kCmdDefineParams);
}

int32_t EffectSession::AddParamDefinition(int32_t index, const ParamRecord* definition) {
  // Only appending (index −1) is expected; any other index is reported, but the definition is
  // still appended at the end.
  if (index != -1) Host::Get().Misuse("addParam with index " + std::to_string(index));
  definitions_.push_back(*definition);
  return 0;
}

ParamRecord EffectSession::LayerRecord(Image* layer) const {
  ParamRecord record;
  std::memset(&record, 0, sizeof record);
  record.kind = kParamLayer;
  // Without a layer the record carries an empty 0×0 world.
  record.u.layer = layer ? layer->world : EmptyWorld(0, 0);
  return record;
}

// Copies the whole definition and moves the default into the value field for the kinds listed; any
// other kind comes back as the definition unchanged.
ParamRecord EffectSession::DefaultValue(const ParamRecord& definition) const {
  ParamRecord value = definition;
  switch (definition.kind) {
    case kParamIntSlider:
    case kParamFixedSlider:
      value.u.slider.value = definition.u.slider.defaultValue;
      break;
    case kParamAngle:
      value.u.angle.value = definition.u.angle.defaultValue;
      break;
    case kParamCheckbox:
      value.u.checkbox.value = definition.u.checkbox.defaultValue;
      break;
    case kParamColor:
      value.u.color.value = definition.u.color.defaultValue;
      break;
    case kParamPopup:
      value.u.popup.value = definition.u.popup.defaultChoice;
      break;
    case kParamPoint: {
      // In buffer pixels: percent of the input layer's size, after the downsample factors.
      int32_t width = input_ ? input_->width() : 0;
      int32_t height = input_ ? input_->height() : 0;
      // The default is a 16.16 percentage: defaultX 50·65536, width 640 and downsample 1/2 give
      // 0.5·640·1/2 = 160 pixels, stored as 160·65536. Without an input layer it is 0.
      double x = definition.u.point.defaultX / 65536.0 / 100.0 * width * in.downsampleXNum / in.downsampleXDen;
      double y = definition.u.point.defaultY / 65536.0 / 100.0 * height * in.downsampleYNum / in.downsampleYDen;
      value.u.point.x = static_cast<Fixed>(x * 65536.0);
      value.u.point.y = static_cast<Fixed>(y * 65536.0);
      break;
    }
    default:
      break;
  }
  return value;
}

// Values are cached in values_, so changes made through the returned reference last across
// renders. An index outside 1..n gets a zeroed record, which is cached as well.
ParamRecord& EffectSession::Value(int32_t index) {
  auto it = values_.find(index);
  if (it != values_.end()) return it->second;
  ParamRecord record;
  std::memset(&record, 0, sizeof record);
  if (index >= 1 && index <= static_cast<int32_t>(definitions_.size())) {
    const ParamRecord& definition = definitions_[index - 1];
    if (definition.kind == kParamLayer) {
      auto layer = layers_.find(index);
      record = LayerRecord(layer == layers_.end() ? nullptr : layer->second);
    } else {
      record = DefaultValue(definition);
    }
  }
  // std::map keeps the returned reference valid while other indices are added.
  return values_[index] = record;
}

Image* EffectSession::LayerAt(int32_t index, int32_t time, uint32_t timeScale) {
  auto source = layerSources_.find(index);
  // A layer source wins over input_ for index 0 and over layers_ for the others.
  if (source != layerSources_.end()) return source->second(time, timeScale);
  if (index == 0) return input_;
  auto layer = layers_.find(index);
  return layer == layers_.end() ? nullptr : layer->second;
}

ParamRecord EffectSession::RecordAt(int32_t index, int32_t time, uint32_t timeScale) {
  // Parameter 0 is always the input layer record, never a cached value.
  if (index == 0) return LayerRecord(LayerAt(0, time, timeScale));
  ParamRecord record = Value(index);
  if (record.kind == kParamLayer) return LayerRecord(LayerAt(index, time, timeScale));
  auto source = valueSources_.find(index);
  // A timeScale of 0 is taken as 0 seconds instead of dividing by zero. The source rewrites a
  // copy, so values_ is left unchanged.
  if (source != valueSources_.end()) source->second(timeScale ? static_cast<double>(time) / timeScale : 0.0, &record);
  return record;
}

int32_t EffectSession::Render() {
  unchanged_ = false;
  // The host presets the output size to the input layer's (or the one a test chose) and
  // the origin to 0,0.
  Image* input = LayerAt(0, in.currentTime, in.timeScale);
  // The size set with SetOutputSize wins, then the input layer's size, else 0.
  int32_t width = hasOutputSize_ ? outputSize_.first : input ? input->width() : 0;
  int32_t height = hasOutputSize_ ? outputSize_.second : input ? input->height() : 0;
  out.width = width;
  out.height = height;
  out.origin = Point16{0, 0};
  // Clears any earlier unchanged report so it cannot carry over into this render.
  out.flags &= ~static_cast<uint32_t>(kFlagUnchangedFrame);

  renderParams_.clear();
  // Builds n + 1 records, i from 0 (the input) to n inclusive.
  for (int32_t i = 0; i <= static_cast<int32_t>(definitions_.size()); ++i) {
    renderParams_.push_back(RecordAt(i, in.currentTime, in.timeScale));
  }
  renderPointers_.clear();
  // Pointers are taken only after renderParams_ has stopped growing, because a push_back could
  // reallocate it and leave earlier pointers dangling.
  for (ParamRecord& record : renderParams_) renderPointers_.push_back(&record);

  // PrepareFrame sees only the requested area of the output.
  output_ = std::make_unique<Image>(0, 0);
  output_->world.extent =
      hasRequestedArea_ ? requestedArea_ : Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  int32_t result = Send(kCmdPrepareFrame);
  // On failure RenderFrame is not sent, and unchanged_ stays false.
  if (result != 0) return result;
  unchanged_ = (out.flags & kFlagUnchangedFrame) != 0;

  // Negative sizes from PrepareFrame are clamped to 0.
  output_ = std::make_unique<Image>(std::max<int32_t>(out.width, 0), std::max<int32_t>(out.height, 0), outputRowPad,
                                    outputFill);
  if (hasOutputExtent_) output_->world.extent = outputExtent_;
  // Re-attaches the drawing to the new world, because the buffer it used before was freed on the
  // line above.
  drawing_.Attach(&output_->world);
  in.originH = out.origin.h;
  in.originV = out.origin.v;
  in.updateRect = hasUpdateArea_ ? updateArea_ : output_->world.extent;
  return Send(kCmdRenderFrame);
}

int32_t EffectSession::Checkout(int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale, ParamRecord* out) {
  if (index < 0 || index > static_cast<int32_t>(definitions_.size())) {
    Host::Get().Misuse("checkoutParam of unknown parameter " + std::to_string(index));
    return -1;
  }
  ParamRecord record = RecordAt(index, time, timeScale);
  if (record.kind == kParamPoint) {
    // A checked-out point is a 16.16 fraction of the layer: 0 at the left or top edge,
    // 1.0 at the right or bottom edge.
    Image* layer = LayerAt(0, time, timeScale);
    double width = layer ? layer->width() * static_cast<double>(in.downsampleXNum) / in.downsampleXDen : 0.0;
    double height = layer ? layer->height() * static_cast<double>(in.downsampleYNum) / in.downsampleYDen : 0.0;
    // Example: a point at 160·65536 on a 640-wide layer with downsample 1/2 divides by 320, giving
    // 32768, that is 0.5.
    record.u.point.x = width > 0 ? static_cast<Fixed>(record.u.point.x / width) : 0;
    record.u.point.y = height > 0 ? static_cast<Fixed>(record.u.point.y / height) : 0;
  }
  *out = record;
  // Keeps the caller's pointer, so Checkin must pass the same address.
  checkouts_.emplace_back(out, index);
  Host::Get().checkouts.Up();
  return 0;
}

// Linear search that returns the first entry matching the pointer.
int32_t EffectSession::CheckedOutIndex(const ParamRecord* record) const {
  for (const auto& checkout : checkouts_) {
    if (checkout.first == record) return checkout.second;
  }
  return -1;
}

// Removes only the first entry matching the pointer. An unknown record is reported and still
// answers 0, leaving the count unchanged.
int32_t EffectSession::Checkin(ParamRecord* record) {
  auto it = std::find_if(checkouts_.begin(), checkouts_.end(),
                         [record](const std::pair<const ParamRecord*, int32_t>& c) { return c.first == record; });
  if (it == checkouts_.end()) {
    Host::Get().Misuse("checkinParam of a record that was not checked out");
    return 0;
  }
  checkouts_.erase(it);
  Host::Get().checkouts.Down();
  return 0;
}

}  // namespace standin
