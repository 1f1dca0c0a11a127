// The host side of a format module: its FormatExchange record (with room for the
// sequence prefix in front), the 4-byte slot, the handle and buffer tables, the open
// file, and the groups of phases the host runs: about, reading, options, size estimate
// and writing. Pixels move between the module's buffer and a FormatImage the test holds.
#pragma once

#include "format_host.h"
#include "module_loader.h"
#include "toolbox_state.h"

#include <string>
#include <vector>

namespace standin {

// An image as the host holds it for a format call: `planes` bytes per pixel, interleaved,
// rows top to bottom. RGB images hold red, green, blue and alpha; grey and indexed
// images one byte; bitmaps one byte per pixel, 1 = black.
class FormatImage {
 public:
  FormatImage() = default;
  FormatImage(int16_t kind, int32_t width, int32_t height, int32_t planes, uint8_t fill = 0);

  // Gives the image a new kind and size with every byte `fill`, keeping the storage it
  // already has when that is large enough.
  void Reset(int16_t kind, int32_t width, int32_t height, int32_t planes, uint8_t fill);

  uint8_t& At(int32_t x, int32_t y, int32_t plane);
  uint8_t At(int32_t x, int32_t y, int32_t plane) const;
  bool operator==(const FormatImage& other) const;

  int16_t kind = kImageRgb;
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  std::vector<uint8_t> bytes;
};

class FormatSession {
 public:
  // Drives `entry`; the module's resources (NULL: none) become the current resource file
  // for the session's life.
  FormatSession(FormatEntry entry, const Module* module);
  ~FormatSession();
  FormatSession(const FormatSession&) = delete;
  FormatSession& operator=(const FormatSession&) = delete;

  // One call of the entry with the record and the slot; returns the result.
  int16_t Call(int16_t selector);

  // The host's groups of phases. Each runs Plan and Setup, stopping at the first error;
  // after a successful Setup it runs the Step phase and always End. The first nonzero
  // result is returned.
  int16_t About() { return Call(kFormatAbout); }
  // Opens `path`, reads it into *image (sized and kinded from ReadSetup) and closes it.
  // ReadStep is called again for as long as it returns with `pixels` set (chunked
  // style); the host takes each chunk after the call.
  int16_t Read(const std::string& path, FormatImage* image);
  int16_t Options();
  int16_t EstimateSize();
  // Creates `path`, describes `image` in the record (kind, rows, columns, planes, depth)
  // and writes it. The host fills the piece WriteSetup describes, and the piece of every
  // WriteStep that returns with `pixels` set.
  int16_t Write(const std::string& path, const FormatImage& image);

  // The file for the record's fileHandle, positioned at 0; false when it cannot be opened.
  bool OpenFile(const std::string& path, bool forWriting);
  void CloseFile();

  // The record (the host's block holds the sequence prefix's 8 bytes, pointer-sized in
  // the 64-bit build, in front of it).
  FormatExchange& record() { return block_.record; }
  ModuleSlot slot = 0;
  // The tables the record points to; tests change version, count or entries, or clear
  // the record's pointers, to reach the usability rules.
  HandleCallbacks handleTable;
  BufferCallbacks bufferTable;
  // The image that exchangePixels reads from (writing) or stores into (reading).
  FormatImage* image = nullptr;
  bool writing = false;
  // The bytes of auxData that the module offered after ReadSetup.
  std::vector<uint8_t> auxData;
  int exchangeCalls = 0;

  // Host-side bodies of the record's callbacks.
  int16_t ExchangePixels();
  // Copies the piece the record describes between the module's buffer and the image:
  // into the image when reading, out of it when writing. A piece outside the image or a
  // plane it lacks is a misuse, answered with -50.
  int16_t MovePiece(const char* why);

 private:
  struct Block {
    void* prefix[2];          // the sequence prefix: extended selector, SequenceInfo handle
    FormatExchange record;
  };
  int16_t RunGroup(int16_t plan, bool loopSteps);

  FormatEntry entry_;
  ResourceFile resources_;
  Block block_;
  FormatImage readImage_;
};

}  // namespace standin
