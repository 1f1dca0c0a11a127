// Drives a sequence format module through the stand-in's sequence session: files made in
// the tests, frames read by time, sequences written frame by frame, and the checks that
// nothing is left allocated.
#pragma once

#include "format_fixture.h"
#include "sequence_session.h"

#include <memory>
#include <string>
#include <vector>

class SequenceTest : public FormatTest {
 protected:
  // Loads `module` and starts a sequence session on its entry.
  standin::SequenceSession& LoadSequence(const std::string& module) {
    Load(module);
    auto entry = reinterpret_cast<FormatEntry>(module_->Entry("main"));
    session_.reset();
    sequence_ = std::make_unique<standin::SequenceSession>(entry, module_.get());
    return *sequence_;
  }

  void TearDown() override {
    sequence_.reset();
    FormatTest::TearDown();
  }

  standin::SequenceSession& sequence() { return *sequence_; }
  FormatExchange& record() { return sequence_->record(); }
  SequenceInfo& info() { return sequence_->info(); }

  // Blocks of the handle manager beyond the saved-options record, which the host keeps.
  int LeftBehind() { return LiveBlocks() - (record().savedOptions != nullptr ? 1 : 0); }

  std::unique_ptr<standin::SequenceSession> sequence_;
};
