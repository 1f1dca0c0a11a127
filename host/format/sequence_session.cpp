/*
 * Builds sequence sessions on top of the format session by pointing the record's prefix at a
 * SequenceInfo handle the session owns. Reading calls ReadPlan and ReadSetup once in
 * OpenForReading, one ReadStep per ReadFrame, and ReadEnd in CloseReading. Writing runs a
 * four-phase group through RunPhases for the open, for each frame and for the close. The inherited
 * `image` and `writing` fields tell MovePiece and exchangePixels which image to use and in which
 * direction; they are set only around the calls that need them.
 */
#include "sequence_session.h"

#include "host_state.h"

#include <cstring>

namespace standin {

SequenceSession::SequenceSession(FormatEntry entry, const Module* module) : FormatSession(entry, module) {
  // infoMaster_ holds the record's address and sequenceInfo points at infoMaster_, so a module
  // that dereferences the handle twice reaches infoRecord_.
  std::memset(&infoRecord_, 0, sizeof infoRecord_);
  infoMaster_ = reinterpret_cast<char*>(&infoRecord_);
  prefix().extendedSelector = 0;
  prefix().sequenceInfo = &infoMaster_;
}

SequencePrefix& SequenceSession::prefix() { return *PrefixOf(&record()); }

SequenceInfo& SequenceSession::info() { return infoRecord_; }

// Selectors plan to plan+3 are Plan, Setup, Step and End. A Plan or Setup error returns at once
// without End. After a successful Setup, End runs even if the fill or Step failed, and End's
// result counts only when everything before it returned 0.
int16_t SequenceSession::RunPhases(int16_t plan) {
  FormatExchange& r = record();
  r.memoryBudget = budget;
  int16_t result = Call(plan);
  if (result == 0) result = Call(static_cast<int16_t>(plan + 1));
  if (result != 0) return result;
  // Only frame writes set `writing`, so the open and close groups never fill a piece after Setup.
  if (writing && r.pixels != nullptr) result = MovePiece("fill after WriteSetup");
  if (result == 0) result = Call(static_cast<int16_t>(plan + 2));
  int16_t end = Call(static_cast<int16_t>(plan + 3));
  return result != 0 ? result : end;
}

int16_t SequenceSession::OpenForReading(const std::string& path) {
  FormatExchange& r = record();
  if (!OpenFile(path, false)) return kFormatIoError;
  writing = false;
  r.pixels = nullptr;
  r.area = Rect{0, 0, 0, 0};
  // Identity plane order: plane i of the module's buffer is plane i of the image.
  for (int16_t i = 0; i < 4; ++i) r.planeOrder[i] = i;
  r.memoryBudget = budget;
  int16_t result = Call(kReadPlan);
  if (result == 0) result = Call(kReadSetup);
  if (result != 0) CloseFile();
  return result;
}

int16_t SequenceSession::ReadFrame(int32_t time, uint32_t scale, FormatImage* frame) {
  FormatExchange& r = record();
  infoRecord_.requestTime = time;
  infoRecord_.requestScale = scale;
  writing = false;
  // Matches FormatImage's layout: four bytes per pixel for RGB, one for every other kind. The
  // frame is resized from what ReadSetup left in the record.
  int32_t planes = r.imageKind == kImageRgb ? 4 : 1;
  frame->Reset(r.imageKind, r.columns, r.rows, planes, 0);
  // The frame is reachable from exchangePixels only for this one ReadStep.
  image = frame;
  int16_t result = Call(kReadStep);
  image = nullptr;
  // The misuse is reported, but the module's result is still returned unchanged.
  if (r.pixels != nullptr) Host::Get().Misuse("ReadStep returned with pixels set");
  return result;
}

int16_t SequenceSession::CloseReading() {
  int16_t result = Call(kReadEnd);
  CloseFile();
  return result;
}

int16_t SequenceSession::OpenForWriting(const std::string& path, int16_t columns, int16_t rows, Fixed outputRate) {
  FormatExchange& r = record();
  if (!OpenFile(path, true)) return kFormatIoError;
  writing = false;
  r.imageKind = kImageRgb;
  r.columns = columns;
  r.rows = rows;
  r.planes = 3;
  r.depth = 8;
  r.pixels = nullptr;
  r.area = Rect{0, 0, 0, 0};
  for (int16_t i = 0; i < 4; ++i) r.planeOrder[i] = i;
  infoRecord_.outputRate = outputRate;
  return RunPhases(kSeqOpenPlan);
}

int16_t SequenceSession::WriteFrame(const FormatImage& frame) {
  FormatExchange& r = record();
  // A mismatched frame is rejected with -50 before any module call.
  if (frame.width != r.columns || frame.height != r.rows) {
    Host::Get().Misuse("a frame of another size than the sequence");
    return kBadFrame;
  }
  // Writing only reads the image: the pieces are filled from the caller's own.
  image = const_cast<FormatImage*>(&frame);
  writing = true;
  r.pixels = nullptr;
  int16_t result = RunPhases(kWritePlan);
  writing = false;
  image = nullptr;
  return result;
}

int16_t SequenceSession::CloseWriting() {
  writing = false;
  record().pixels = nullptr;
  int16_t result = RunPhases(kSeqClosePlan);
  CloseFile();
  return result;
}

// Uses the colour tables currently in the record, so call it before a later read replaces them.
// For example, index 7 becomes redTable[7], greenTable[7], blueTable[7], and alpha keeps the fill
// of 255.
FormatImage SequenceSession::ToRgb(const FormatImage& indexed) {
  const FormatExchange& r = record();
  FormatImage rgb(kImageRgb, indexed.width, indexed.height, 4, 255);
  for (int32_t y = 0; y < indexed.height; ++y) {
    for (int32_t x = 0; x < indexed.width; ++x) {
      uint8_t index = indexed.At(x, y, 0);
      rgb.At(x, y, 0) = r.redTable[index];
      rgb.At(x, y, 1) = r.greenTable[index];
      rgb.At(x, y, 2) = r.blueTable[index];
    }
  }
  return rgb;
}

}  // namespace standin
