// A host for calling the blur subsystem's shared routines directly: the stand-in's
// handles, worlds and progress (logged, with faults), a falloff profile that a test
// injects through getHostFunction, and the host's ceiling.
#pragma once

#include "blur/gaussian_filter.h"
#include "effect_session.h"
#include "gaussian_reference.h"
#include "host_state.h"
#include "image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace blur_routine_host {

using gaussian_reference::Plain;
using standin::Host;
using standin::Image;

// The falloff profile that the tests inject through getHostFunction, and what the
// routines asked for.
struct InjectedProfile {
  std::function<double(double)> shape;
  std::vector<double> samples;
  int32_t fetchAnswer = 0;
  std::vector<std::string> fetches;  // "a b selector"
};
inline InjectedProfile g_profile;

inline double KMX_CALL SampleProfile(double u) {
  g_profile.samples.push_back(u);
  return g_profile.shape(u);
}

inline int32_t KMX_CALL FetchFunction(EffectRef, int32_t a, int32_t b, int32_t selector, void** fn) {
  g_profile.fetches.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(selector));
  if (g_profile.fetchAnswer != 0) return g_profile.fetchAnswer;
  *fn = reinterpret_cast<void*>(&SampleProfile);
  return 0;
}

inline double KMX_CALL Ceiling(double v) { return std::ceil(v); }

inline double GaussianShape(double u) { return std::exp(-4.5 * u * u); }

// The stand-in's handles and progress (logged, with faults), the injected profile and
// the host's ceiling.
class BlurRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    g_profile = InjectedProfile();
    g_profile.shape = GaussianShape;
    std::memset(&in_, 0, sizeof in_);
    std::memset(&utils_, 0, sizeof utils_);
    standin::FillHostActions(&in_.actions);
    standin::FillHostUtilities(&utils_);
    utils_.getHostFunction = FetchFunction;
    utils_.ceilFn = Ceiling;
    in_.utils = &utils_;
    in_.effectRef = &refRecord_;
  }
  void TearDown() override {
    EXPECT_TRUE(host().Misuses().empty()) << host().Misuses()[0];
    host().Reset();
  }

  Host& host() { return Host::Get(); }

  std::vector<std::string> LogOf(const std::string& service) { return host().log.EntriesOf(service); }

  EffectInput in_;
  HostUtilities utils_;
  standin::EffectRefRecord refRecord_ = {};
};

// Compares pixels and checks that the row padding was not written.
inline void ExpectSame(Plain& want, const Image& got) {
  int mismatches = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const ArgbPixel& w = want.At(x, y);
      const ArgbPixel& g = got.At(x, y);
      if (w != g && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " want " << int(w.alpha) << " " << int(w.red) << " "
                      << int(w.green) << " " << int(w.blue) << " got " << int(g.alpha) << " " << int(g.red) << " "
                      << int(g.green) << " " << int(g.blue);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(got.PaddingIntact());
}

// Builds the tables of `amount` (the injected Gaussian profile), runs `pass` on a copy
// of the fixture and disposes of the tables.
class PassRunner {
 public:
  PassRunner(EffectInput* in, double amount) : in_(in) {
    int32_t failureText = 0;
    EXPECT_EQ(MakeGaussianTables(in, amount, &tables_, &failureText), 0);
  }
  ~PassRunner() { DisposeGaussianTables(in_, &tables_); }
  const GaussianTables& tables() const { return tables_; }

 private:
  EffectInput* in_;
  GaussianTables tables_ = {};
};

}  // namespace blur_routine_host
