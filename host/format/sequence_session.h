// The host side of a sequence format module: a format session whose record has the
// sequence prefix in front, with the SequenceInfo record it leads to. Reading opens a
// file once and asks for frames by time; writing opens a sequence file, appends frames
// one by one and closes it.
#pragma once

#include "format_session.h"
#include "sequence_host.h"

#include <string>

namespace standin {

class SequenceSession : public FormatSession {
 public:
  SequenceSession(FormatEntry entry, const Module* module);

  // The record's prefix and the SequenceInfo it leads to (a handle of the host's).
  SequencePrefix& prefix();
  SequenceInfo& info();

  // Opens `path` and runs ReadPlan and ReadSetup; on failure the file is closed again.
  int16_t OpenForReading(const std::string& path);
  // Asks for the frame at time / scale seconds with one ReadStep; the frame the module
  // hands over is stored in *frame (indexed or RGB, as the record describes it), and
  // the colour tables stay in the record.
  int16_t ReadFrame(int32_t time, uint32_t scale, FormatImage* frame);
  // ReadEnd, then closes the file.
  int16_t CloseReading();

  // Creates `path` and begins a sequence of frames of `columns` x `rows` at
  // `outputRate` frames per second (16.16): selectors 25 to 28.
  int16_t OpenForWriting(const std::string& path, int16_t columns, int16_t rows, Fixed outputRate);
  // One frame: WritePlan, WriteSetup, WriteStep, WriteEnd. The host fills the piece that
  // WriteSetup describes, and every piece the module asks for with exchangePixels.
  int16_t WriteFrame(const FormatImage& frame);
  // Selectors 29 to 32, then closes the file.
  int16_t CloseWriting();

  // The memory budget the host offers at the start of every group of phases.
  int32_t budget = 16 * 1024 * 1024;

  // The image RGB as the host shows an indexed frame: each index through the record's
  // colour tables, alpha 255.
  FormatImage ToRgb(const FormatImage& indexed);

 private:
  // Runs the four phases from `plan`: the first error ends the Plan and Setup, End
  // always runs after a successful Setup.
  int16_t RunPhases(int16_t plan);

  static constexpr int16_t kBadFrame = -50;
  // The SequenceInfo record and the master pointer of its handle: the host's own, so
  // they are not blocks of the handle manager that tests count.
  SequenceInfo infoRecord_;
  char* infoMaster_ = nullptr;
};

}  // namespace standin
