// Drives general plug-ins through the stand-in host: a module's session, the services'
// call log with the bracket counter's level at each call, and the checks that a test
// left no misuse, the counter at rest and nothing behind.
#pragma once

#include "general_files.h"
#include "general_host.h"
#include "general_session.h"
#include "host_state.h"
#include "module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class GeneralTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::Host::Get().Reset(); }

  void TearDown() override {
    if (session_ && session_->AllFieldsWritten()) session_->ShutDown();
    session_.reset();
    module_.reset();
    if (!misusesExpected_) {
      for (const std::string& misuse : host().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
    }
    EXPECT_EQ(general().Counter(), standin::GeneralHost::kCounterRest);
    EXPECT_EQ(host().strings.Live(), 0) << "a Ball left behind";
    EXPECT_EQ(files().LiveFiles(), 0) << "a file object left behind";
    EXPECT_EQ(general().LiveLists(), 0) << "a list left behind";
    EXPECT_EQ(files().OpenResourceFiles(), 0) << "a resource file left open";
    standin::Host::Get().Reset();
  }

  // Loads `module` (its property list names the entry) and starts a host session on it.
  standin::GeneralSession& Load(const std::string& module) {
    session_.reset();
    module_.reset();
    std::string error;
    module_ = standin::Module::Load(standin::ModulePath(module), &error);
    EXPECT_NE(module_, nullptr) << error;
    if (!module_) std::abort();
    session_ = std::make_unique<standin::GeneralSession>(*module_);
    return *session_;
  }

  // The services called since the log was last cleared, by name, without the host's own
  // entries ("general ...").
  std::vector<std::string> Services() const {
    std::vector<std::string> names;
    for (const std::string& entry : host().log.Entries()) {
      std::string name = entry.substr(0, entry.find(' '));
      if (name != "general") names.push_back(name);
    }
    return names;
  }

  // The log entries of `service`, in order.
  std::vector<std::string> Logged(const std::string& service) const { return host().log.EntriesOf(service); }

  static std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The 19 version checks in the order the entry makes them.
  static std::vector<std::string> VersionChecks() {
    std::vector<std::string> names;
    for (const std::string& module : standin::GeneralHost::LibraryModules()) names.push_back(module + "_CheckVersions");
    return names;
  }

  // For tests that provoke misuses on purpose and check them themselves.
  void ExpectMisuses() { misusesExpected_ = true; }

  standin::Host& host() const { return standin::Host::Get(); }
  standin::GeneralHost& general() const { return standin::GeneralHost::Get(); }
  standin::GeneralFiles& files() const { return standin::GeneralFiles::Get(); }
  standin::GeneralSession& session() { return *session_; }

  std::unique_ptr<standin::Module> module_;
  std::unique_ptr<standin::GeneralSession> session_;

 private:
  bool misusesExpected_ = false;
};
