// The host's extension of the format call for sequence modules: the prefix in front of
// the FormatExchange record, the SequenceInfo record it leads to, and the selectors
// that open and close a sequence file.
#pragma once

#include "format_host.h"

#include <cstddef>
#include <cstdint>

enum SequenceSelector : int16_t {
  kSeqOpenPlan = 25,
  kSeqOpenSetup = 26,   // begins a sequence file before its first frame
  kSeqOpenStep = 27,
  kSeqOpenEnd = 28,
  kSeqClosePlan = 29,
  kSeqCloseSetup = 30,  // finishes it after its last frame
  kSeqCloseStep = 31,
  kSeqCloseEnd = 32,
  kLastSequenceSelector = 32,
};

// Directly in front of the record. Two 4-byte words in the 32-bit builds; the 64-bit
// build sizes both as pointers, as the host's block does.
struct SequencePrefix {
  intptr_t extendedSelector;  // nonzero: its low 16 bits, signed, replace the selector
  Handle sequenceInfo;        // the host's SequenceInfo; dereferenced at each use
};
KMX_ASSERT_SIZE(SequencePrefix, 8);

// The host's timing record of the sequence and of the frame asked for. It holds no
// pointer, so its offsets are the same in every build.
struct SequenceInfo {
  uint8_t reserved0[132];
  int32_t durationValue;     // length of the sequence in durationScale units
  int32_t durationScale;     // units per second
  int32_t word140;           // the host's; readers write 0
  int32_t word144;           // the host's; readers write 65536
  Fixed frameRate;           // frames per second of the file
  char formatName[32];       // zero-terminated
  uint8_t byte184;           // the host's; readers write 0
  uint8_t reserved185[151];
  int32_t requestTime;       // time of the frame to deliver, in requestScale units
  uint32_t requestScale;     // units per second of requestTime
  uint8_t reserved344[176];
  Fixed outputRate;          // frame rate of the sequence being written
};
static_assert(offsetof(SequenceInfo, durationValue) == 132, "SequenceInfo.durationValue at 132");
static_assert(offsetof(SequenceInfo, frameRate) == 148, "SequenceInfo.frameRate at 148");
static_assert(offsetof(SequenceInfo, formatName) == 152, "SequenceInfo.formatName at 152");
static_assert(offsetof(SequenceInfo, byte184) == 184, "SequenceInfo byte 184");
static_assert(offsetof(SequenceInfo, requestTime) == 336, "SequenceInfo.requestTime at 336");
static_assert(offsetof(SequenceInfo, requestScale) == 340, "SequenceInfo.requestScale at 340");
static_assert(offsetof(SequenceInfo, outputRate) == 520, "SequenceInfo.outputRate at 520");
static_assert(sizeof(SequenceInfo) == 524, "SequenceInfo is 524 bytes");

// The prefix of the record that a sequence module receives.
inline SequencePrefix* PrefixOf(FormatExchange* record) { return reinterpret_cast<SequencePrefix*>(record) - 1; }
inline SequenceInfo* SequenceInfoOf(FormatExchange* record) {
  return reinterpret_cast<SequenceInfo*>(*PrefixOf(record)->sequenceInfo);
}
