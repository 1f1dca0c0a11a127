// Loads an effect module through the stand-in host, as the host would.
#pragma once

#include "effect_session.h"
#include "host_state.h"
#include "module_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::Host::Get().Reset(); }
  void TearDown() override { standin::Host::Get().Reset(); }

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
