// The host side of one effect instance: its records, its parameters and layers, and the
// commands the host sends, in the host's order.
#pragma once

#include "effect_host.h"
#include "image.h"
#include "text_ports.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace standin {

class EffectSession;

// What effectRef points to: a host record of at least 12 bytes (an effect may save and
// rewrite the int32 at byte 8), then the session it belongs to.
struct EffectRefRecord {
  int32_t words[3];
  EffectSession* session;
};

// Fills the host's service tables: the actions into `actions`, the services into `utils`.
void FillHostActions(HostActions* actions);
void FillHostUtilities(HostUtilities* utils);

class EffectSession {
 public:
  explicit EffectSession(EffectEntry entry);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // Calls the entry with this instance's records, parameters and output buffer.
  int32_t Send(int32_t command);

  int32_t StartUp() { return Send(kCmdStartUp); }
  int32_t DefineParams();
  int32_t About() { return Send(kCmdShowAbout); }
  int32_t ShutDown() { return Send(kCmdShutDown); }
  // PrepareFrame (answered with 0 by effects without one), then RenderFrame into an
  // output buffer of the prepared size.
  int32_t Render();

  // The input layer (parameter 0) for the next render.
  void SetInput(Image* layer) { input_ = layer; }
  // A layer for a Layer parameter or for a checkout of it.
  void SetLayer(int32_t index, Image* layer) { layers_[index] = layer; }

  // Layers and values that change with time. A layer source answers the layer of
  // parameter `index` (0 = the effect's own) at time / timeScale seconds, NULL for no
  // pixels; it serves the render (at the current time) and every checkout (at the time
  // asked for). A value source rewrites a copy of the parameter's current value for a
  // time in seconds (points in buffer pixels, as at render).
  typedef std::function<Image*(int32_t time, uint32_t timeScale)> LayerSource;
  typedef std::function<void(double seconds, ParamRecord* value)> ValueSource;
  void SetLayerSource(int32_t index, LayerSource source) { layerSources_[index] = std::move(source); }
  void SetValueSource(int32_t index, ValueSource source) { valueSources_[index] = std::move(source); }

  // The area PrepareFrame is asked for (the output's extent in that command); unset, the
  // input layer's whole size.
  void SetRequestedArea(const Rect& area) {
    requestedArea_ = area;
    hasRequestedArea_ = true;
  }
  // The output size the host presets before PrepareFrame (and keeps for effects without
  // one); unset, the input layer's size. A buffer larger than the layer is the host's
  // to hand out: its pixels outside the layer have no input pixel.
  void SetOutputSize(int32_t width, int32_t height) {
    outputSize_ = {width, height};
    hasOutputSize_ = true;
  }
  // The area RenderFrame is asked to bring up to date (updateRect); unset, the whole
  // output buffer.
  void SetUpdateArea(const Rect& area) {
    updateArea_ = area;
    hasUpdateArea_ = true;
  }
  // The extent the output buffer carries at RenderFrame (the area that holds content);
  // unset, the whole buffer.
  void SetOutputExtent(const Rect& extent) {
    outputExtent_ = extent;
    hasOutputExtent_ = true;
  }
  // Unused pixels at the end of every row of the output buffer, and the byte the buffer
  // holds before the render (the host promises nothing; 0 unless a test chooses).
  int32_t outputRowPad = 0;
  uint8_t outputFill = 0;
  // The current value record of parameter `index` (1..n), made from its definition's
  // default the first time it is asked for.
  ParamRecord& Value(int32_t index);
  // The records `addParam` accepted, in order.
  const std::vector<ParamRecord>& definitions() const { return definitions_; }
  // The output buffer of the last render.
  Image* output() { return output_.get(); }
  // Whether the last PrepareFrame reported an unchanged frame.
  bool unchangedFrame() const { return unchanged_; }
  // The instance's per-instance handle: put in both records' sequenceData before every
  // command and taken back from the output record after it.
  Handle instanceData = nullptr;
  // The drawing port of the output buffer (its World's drawingPort); its text settings
  // and colours stay from one render to the next.
  DrawingPort& outputPort() { return drawing_.port; }
  GDHandle outputDevice() { return drawing_.device(); }
  // Checked-out records not yet checked in.
  int outstandingCheckouts() const { return static_cast<int>(checkouts_.size()); }
  // The parameter index a checked-out record was filled with; -1 when the record is not
  // checked out.
  int32_t CheckedOutIndex(const ParamRecord* record) const;

  EffectInput in;
  EffectOutput out;
  HostUtilities utils;
  EffectRefRecord ref;

  // Host-side service bodies reached through effectRef.
  int32_t AddParamDefinition(int32_t index, const ParamRecord* definition);
  int32_t Checkout(int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale, ParamRecord* out);
  int32_t Checkin(ParamRecord* record);

 private:
  ParamRecord LayerRecord(Image* layer) const;
  ParamRecord DefaultValue(const ParamRecord& definition) const;
  // Parameter `index`'s record at a time: a layer from its source or its image, a value
  // through its value source.
  ParamRecord RecordAt(int32_t index, int32_t time, uint32_t timeScale);
  Image* LayerAt(int32_t index, int32_t time, uint32_t timeScale);

  EffectEntry entry_;
  Image* input_ = nullptr;
  std::map<int32_t, Image*> layers_;
  std::map<int32_t, LayerSource> layerSources_;
  std::map<int32_t, ValueSource> valueSources_;
  Rect requestedArea_ = {0, 0, 0, 0};
  bool hasRequestedArea_ = false;
  std::pair<int32_t, int32_t> outputSize_ = {0, 0};  // width, height
  bool hasOutputSize_ = false;
  Rect updateArea_ = {0, 0, 0, 0};
  bool hasUpdateArea_ = false;
  Rect outputExtent_ = {0, 0, 0, 0};
  bool hasOutputExtent_ = false;
  std::vector<ParamRecord> definitions_;
  std::map<int32_t, ParamRecord> values_;
  std::vector<ParamRecord> renderParams_;
  std::vector<ParamRecord*> renderPointers_;
  std::unique_ptr<Image> output_;
  WorldDrawing drawing_;
  std::vector<std::pair<const ParamRecord*, int32_t>> checkouts_;  // record, parameter index
  bool unchanged_ = false;
};

}  // namespace standin
