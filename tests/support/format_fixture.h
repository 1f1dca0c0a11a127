// Drives format modules and the format support routines through the stand-in host: a
// module's session, its resources, temporary files, and the checks that a test left
// no misuse and nothing allocated behind.
#pragma once

#include "format_session.h"
#include "host_state.h"
#include "module_loader.h"
#include "platform_state.h"
#include "toolbox_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// One item of a dialog's item list (DITL) as stored: its type, box and text.
struct DialogItemText {
  int type;
  Rect box;
  const char* text;
};

// Checks item list `id` of the current resource file, item by item: four zero bytes, the
// box, the type, the text (padded to an even length).
inline void ExpectDialogItems(int16_t id, const std::vector<DialogItemText>& items) {
  Handle list = standin::Toolbox::Get().LoadResource(FourCharCode('D', 'I', 'T', 'L'), id, false);
  ASSERT_NE(list, nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*list);
  auto le16 = [&](size_t at) { return int16_t(bytes[at] | bytes[at + 1] << 8); };
  ASSERT_EQ(le16(0), int16_t(items.size() - 1)) << "the count of items less one";
  size_t at = 2;
  for (const DialogItemText& item : items) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(std::string(bytes + at, bytes + at + 4), std::string(4, '\0'));
    EXPECT_EQ(le16(at + 4), item.box.top);
    EXPECT_EQ(le16(at + 6), item.box.left);
    EXPECT_EQ(le16(at + 8), item.box.bottom);
    EXPECT_EQ(le16(at + 10), item.box.right);
    EXPECT_EQ(bytes[at + 12], item.type);
    const size_t length = bytes[at + 13];
    EXPECT_EQ(std::string(bytes + at + 14, bytes + at + 14 + length), item.text);
    at += 14 + length + (length & 1);
  }
}

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::Host::Get().Reset(); }

  void TearDown() override {
    if (!misusesExpected_) {
      for (const std::string& misuse : host().Misuses()) ADD_FAILURE() << "misuse: " << misuse;
    }
    session_.reset();
    module_.reset();
    standin::Host::Get().Reset();
    for (const std::string& path : files_) std::remove(path.c_str());
  }

  // Loads `module` and starts a host session on its entry; its resources become the
  // current resource file.
  standin::FormatSession& Load(const std::string& module) {
    std::string error;
    module_ = standin::Module::Load(standin::ModulePath(module), &error);
    EXPECT_NE(module_, nullptr) << error;
    if (!module_) std::abort();
    auto entry = reinterpret_cast<FormatEntry>(module_->Entry("main"));
    EXPECT_NE(entry, nullptr);
    if (!entry) std::abort();
    session_ = std::make_unique<standin::FormatSession>(entry, module_.get());
    return *session_;
  }

  // A file path of this test's own (tests run in parallel processes).
  std::string TempPath(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string file = "kmx_" + std::to_string(getpid()) + "_" + info->name() + "_" + name;
    for (char& c : file) {
      if (c == '/') c = '_';
    }
    std::string path = ::testing::TempDir() + file;
    files_.push_back(path);
    return path;
  }

  std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  static std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Blocks of the handle manager that are not loaded resources.
  int LiveBlocks() const { return host().handles.Live() - host().handles.LiveResources(); }

  // The log entries of `service`, in order.
  std::vector<std::string> Logged(const std::string& service) const {
    std::vector<std::string> found;
    for (const std::string& entry : host().log.Entries()) {
      if (entry.compare(0, service.size(), service) == 0 &&
          (entry.size() == service.size() || entry[service.size()] == ' ')) {
        found.push_back(entry);
      }
    }
    return found;
  }

  // The log entries from position `start` on (see LogSize).
  std::vector<std::string> LogSince(size_t start) const {
    std::vector<std::string> all = host().log.Entries();
    return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(start, all.size())), all.end());
  }
  size_t LogSize() const { return host().log.Entries().size(); }

  // For tests that provoke misuses on purpose and check them themselves.
  void ExpectMisuses() { misusesExpected_ = true; }

  standin::Host& host() const { return standin::Host::Get(); }
  standin::Toolbox& toolbox() const { return standin::Toolbox::Get(); }

  std::unique_ptr<standin::Module> module_;
  std::unique_ptr<standin::FormatSession> session_;

 private:
  std::vector<std::string> files_;
  bool misusesExpected_ = false;
};
