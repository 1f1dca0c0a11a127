// The plug-in property list every module carries, as the host reads it before it calls
// the module: the module's kind, the name and category the host lists it under, the
// name of its exported entry, and the properties of its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// A four-character code as the host compares it: the first character in the most
// significant byte ("kind" is 0x6B696E64, stored little-endian as the bytes "dnik").
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
}
// The four characters of a code, first character first.
std::string FourCCText(uint32_t code);

enum class ModuleKind { kEffect, kStillFormat, kSequenceFormat, kGeneralPlugin, kMultiprocessing };

// One property as stored; `value` holds its `length` bytes without the padding.
struct Property {
  uint32_t vendor;
  uint32_t key;
  int32_t id;
  std::vector<uint8_t> value;
};

// What a format module declares about the files it reads and writes.
struct FormatProperties {
  int32_t priority = 0;           // prty
  uint32_t hostCreator = 0;       // host: the creator code the format belongs to
  uint8_t imageKinds = 0;         // first byte of mode: a bit set of image kinds
  uint32_t readType = 0;          // RdTy: file type and creator read
  uint32_t readCreator = 0;
  std::string readExtensions;     // RdEx: 4 characters per extension, blank-padded
  std::string writeExtensions;    // WrEx (sequence formats)
  uint32_t fileType = 0;          // fmTC: file type and creator of written files
  uint32_t fileCreator = 0;
  int16_t maxChannels[16] = {};   // mxch: per image kind
  int16_t maxHeight = 0;          // mxsz
  int16_t maxWidth = 0;
  uint32_t sequenceCode = 0;      // last word of KMMF (sequence formats)
};

struct PropertyList {
  ModuleKind kind = ModuleKind::kEffect;
  uint32_t kindCode = 0;
  std::string name;
  std::string category;           // catg: empty when absent or empty
  std::string entryName;          // wx86: the export the host calls
  int32_t version = 0;            // eVER of an effect, vers of the other kinds
  uint32_t globalFlags = 0;       // eGLO (effects)
  std::string matchName;          // eMNA (effects)
  int32_t moduleFlags = 0;        // kmFL
  FormatProperties format;
  std::vector<Property> properties;  // every property, in the stored order
  std::vector<uint8_t> bytes;        // the whole list as stored

  // The property with this key, or NULL.
  const Property* Find(uint32_t key) const;
};

// Decodes a stored list. A truncated or malformed list (wrong marker or version, a
// count or length that runs past the end, a value of the wrong size, no kind, name or
// entry) is refused: false, with *error saying what is wrong.
bool DecodePropertyList(const uint8_t* data, size_t size, PropertyList* list, std::string* error);

}  // namespace standin
