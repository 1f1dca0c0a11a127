// The host side of one effect instance: its records, its parameters and layers, and the
// commands the host sends, in the host's order.
#pragma once

#include "effect_host.h"
#include "image.h"

#include <functional>
#include <map>
#include <memory>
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
  // The current value record of parameter `index` (1..n), made from its definition's
  // default the first time it is asked for.
  ParamRecord& Value(int32_t index);
  // The records `addParam` accepted, in order.
  const std::vector<ParamRecord>& definitions() const { return definitions_; }
  // The output buffer of the last render.
  Image* output() { return output_.get(); }
  // Whether the last PrepareFrame reported an unchanged frame.
  bool unchangedFrame() const { return unchanged_; }
  // Checked-out records not yet checked in.
  int outstandingCheckouts() const { return static_cast<int>(checkouts_.size()); }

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

  EffectEntry entry_;
  Image* input_ = nullptr;
  std::map<int32_t, Image*> layers_;
  std::vector<ParamRecord> definitions_;
  std::map<int32_t, ParamRecord> values_;
  std::vector<ParamRecord> renderParams_;
  std::vector<ParamRecord*> renderPointers_;
  std::unique_ptr<Image> output_;
  std::vector<const ParamRecord*> checkouts_;
  bool unchanged_ = false;
};

}  // namespace standin
