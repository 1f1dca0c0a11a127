// Test helpers: the property lists encoded for the build, and a plain walk over their
// stored bytes that does not use the loader's decoder.
#pragma once

#include "module_file.h"
#include "property_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline void PutWord(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The list of `module` as the build encodes it from the module table.
inline std::vector<uint8_t> EncodedList(const std::string& module) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(standin::ReadFileBytes(std::string(KMX_PROPERTY_LIST_DIR) + "/" + module + ".pipl.bin", &bytes, &error))
      << error;
  return bytes;
}

inline standin::PropertyList DecodedList(const std::string& module) {
  std::vector<uint8_t> bytes = EncodedList(module);
  standin::PropertyList list;
  std::string error;
  EXPECT_TRUE(standin::DecodePropertyList(bytes.data(), bytes.size(), &list, &error)) << module << ": " << error;
  return list;
}

// Where one stored property lies: its head, its key (characters in reading order),
// its length and where its value starts.
struct StoredProperty {
  bool found = false;
  size_t head = 0;
  std::string key;
  uint32_t length = 0;
  size_t value = 0;
};

inline std::vector<StoredProperty> StoredProperties(const std::vector<uint8_t>& list) {
  std::vector<StoredProperty> properties;
  if (list.size() < 10) return properties;
  uint32_t count = Word(list, 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count && at + 16 <= list.size(); ++i) {
    StoredProperty p;
    p.found = true;
    p.head = at;
    p.key = {static_cast<char>(list[at + 7]), static_cast<char>(list[at + 6]), static_cast<char>(list[at + 5]),
             static_cast<char>(list[at + 4])};
    p.length = Word(list, at + 12);
    p.value = at + 16;
    properties.push_back(p);
    at = p.value + (static_cast<size_t>(p.length) + 3) / 4 * 4;
  }
  return properties;
}

inline StoredProperty FindStored(const std::vector<uint8_t>& list, const std::string& key) {
  for (const StoredProperty& p : StoredProperties(list)) {
    if (p.key == key) return p;
  }
  return StoredProperty();
}

inline std::vector<std::string> StoredKeys(const std::vector<uint8_t>& list) {
  std::vector<std::string> keys;
  for (const StoredProperty& p : StoredProperties(list)) keys.push_back(p.key);
  return keys;
}
