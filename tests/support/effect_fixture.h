// Loads an effect module through the stand-in host, as the host would.
#pragma once

#include "effect_session.h"
#include "fixtures.h"
#include "host_state.h"
#include "module_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::Host::Get().Reset(); }
  // Every test ends without a broken rule of the host's protocol (a test that provokes
  // one checks it and calls ForgetMisuses).
  void TearDown() override {
    std::string misuses;
    for (const std::string& misuse : standin::Host::Get().Misuses()) misuses += "\n  " + misuse;
    EXPECT_TRUE(misuses.empty()) << "misuses of the host:" << misuses;
    standin::Host::Get().Reset();
  }

  // Loads `module`, checks that its property list makes it an effect, and starts a
  // session on the entry point the list names.
  standin::EffectSession& Load(const std::string& module) {
    std::string error;
    module_ = standin::Module::Load(standin::ModulePath(module), &error);
    EXPECT_NE(module_, nullptr) << error;
    if (!module_) std::abort();
    EXPECT_EQ(module_->properties().kind, standin::ModuleKind::kEffect) << module;
    if (module_->properties().kind != standin::ModuleKind::kEffect) std::abort();
    session_ = std::make_unique<standin::EffectSession>(reinterpret_cast<EffectEntry>(module_->entry()));
    return *session_;
  }

  // Start-up and parameter definition, both expected to succeed.
  standin::EffectSession& Start(const std::string& module) {
    standin::EffectSession& session = Load(module);
    EXPECT_EQ(session.StartUp(), 0);
    EXPECT_EQ(session.DefineParams(), 0);
    return session;
  }

  standin::Host& host() { return standin::Host::Get(); }

  std::unique_ptr<standin::Module> module_;
  std::unique_ptr<standin::EffectSession> session_;
};

// Calls the host's services directly, through the records and tables an effect gets.
class ServiceTest : public EffectTest {
 protected:
  ServiceTest() : services_(nullptr) {}
  HostUtilities& utils() { return services_.utils; }
  EffectInput* in() { return &services_.in; }
  EffectRef ref() { return services_.in.effectRef; }

  standin::EffectSession services_;
};
