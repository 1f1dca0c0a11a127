/*
 * Decodes a stored property list: a 10-byte head (marker, version, count), then properties, each
 * with a 16-byte head (vendor, key, id, length) and its value padded to 4 bytes.
 * DecodePropertyList walks them in order and keeps every one in `properties`. For the host
 * vendor's known keys it checks size and uniqueness, then DecodeProperty copies the value into
 * typed fields. Other vendors' and unknown keys are kept undecoded. A list lacking kind, name or
 * wx86 is refused.
 */
#include "property_list.h"

#include "byte_reader.h"

#include <set>

namespace standin {

namespace {

constexpr uint32_t kVendor = FourCC("QVXM");
constexpr int16_t kMarker = 1;
constexpr int32_t kListVersion = 0;
constexpr size_t kHeadSize = 10;      // marker, version, count
constexpr size_t kPropertyHead = 16;  // vendor, key, id, length

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = "property list: " + what;
  return false;
}

bool KindOf(uint32_t code, ModuleKind* kind) {
  switch (code) {
    case FourCC("eFKT"): *kind = ModuleKind::kEffect; return true;
    case FourCC("QVXF"): *kind = ModuleKind::kStillFormat; return true;
    case FourCC("KMIF"): *kind = ModuleKind::kSequenceFormat; return true;
    case FourCC("KMgp"): *kind = ModuleKind::kGeneralPlugin; return true;
    case FourCC("eFST"): *kind = ModuleKind::kMultiprocessing; return true;
    default: return false;
  }
}

// The value size each known key must have; 0 for keys of variable size, -1 for keys
// this host does not know.
int ExpectedSize(uint32_t key) {
  switch (key) {
    case FourCC("kind"):
    case FourCC("host"):
    case FourCC("vers"):
    case FourCC("ePVR"):
    case FourCC("eSVR"):
    case FourCC("eVER"):
    case FourCC("eGLO"):
    case FourCC("kmFL"):
    case FourCC("kmRD"):
    case FourCC("prty"):
    case FourCC("mode"):
    case FourCC("fmtf"):
    case FourCC("mxsz"): return 4;
    case FourCC("eINF"): return 2;
    case FourCC("RdTy"):
    case FourCC("fmTC"): return 8;
    case FourCC("mxch"): return 32;
    case FourCC("KMMF"): return 16;
    case FourCC("name"):
    case FourCC("catg"):
    case FourCC("eMNA"):
    case FourCC("wx86"):
    case FourCC("RdEx"):
    case FourCC("WrEx"): return 0;
    default: return -1;
  }
}

// Little-endian: the bytes 01 02 00 00 give 0x201. Callers rely on ExpectedSize having made the
// value long enough.
uint32_t Word(const std::vector<uint8_t>& value, size_t at) {
  return static_cast<uint32_t>(value[at]) | static_cast<uint32_t>(value[at + 1]) << 8 |
         static_cast<uint32_t>(value[at + 2]) << 16 | static_cast<uint32_t>(value[at + 3]) << 24;
}

// Sign-extends, so the bytes FF FF give -1.
int16_t Half(const std::vector<uint8_t>& value, size_t at) {
  return static_cast<int16_t>(value[at] | value[at + 1] << 8);
}

// A length byte and that many characters; the rest of the value is padding.
bool DecodeText(const Property& p, std::string* text, std::string* error) {
  // A length byte of 5 needs at least 6 bytes: the count plus 5 characters. An empty value is
  // refused before its length byte is read.
  if (p.value.empty() || 1u + p.value[0] > p.value.size()) {
    return Fail(error, "text of " + FourCCText(p.key) + " runs past its value");
  }
  text->assign(p.value.begin() + 1, p.value.begin() + 1 + p.value[0]);
  return true;
}

// The characters before the first zero byte.
bool DecodeEntryName(const Property& p, std::string* name, std::string* error) {
  // Has no length byte. The value needs a zero with at least one character before it.
  size_t end = 0;
  while (end < p.value.size() && p.value[end] != 0) ++end;
  if (end == p.value.size()) return Fail(error, "entry name is not terminated within its value");
  if (end == 0) return Fail(error, "entry name is empty");
  name->assign(p.value.begin(), p.value.begin() + end);
  return true;
}

bool DecodeExtensions(const Property& p, std::string* extensions, std::string* error) {
  // Only the size is checked; 8 bytes hold two extensions.
  if (p.value.size() % 4 != 0) return Fail(error, FourCCText(p.key) + " is not a list of 4-character extensions");
  extensions->assign(p.value.begin(), p.value.end());
  return true;
}

// Called only for known keys of the host vendor whose size is already checked, so the fixed-offset
// Word and Half reads stay inside v.
bool DecodeProperty(const Property& p, PropertyList* list, std::string* error) {
  const std::vector<uint8_t>& v = p.value;
  FormatProperties& format = list->format;
  switch (p.key) {
    case FourCC("kind"):
      list->kindCode = Word(v, 0);
      if (!KindOf(list->kindCode, &list->kind)) return Fail(error, "unknown module kind " + FourCCText(list->kindCode));
      return true;
    case FourCC("name"): return DecodeText(p, &list->name, error);
    case FourCC("catg"): return DecodeText(p, &list->category, error);
    case FourCC("eMNA"): return DecodeText(p, &list->matchName, error);
    case FourCC("wx86"): return DecodeEntryName(p, &list->entryName, error);
    case FourCC("vers"):
    // Both keys write one field, so a list with both keeps whichever comes later.
    case FourCC("eVER"): list->version = static_cast<int32_t>(Word(v, 0)); return true;
    case FourCC("eGLO"): list->globalFlags = Word(v, 0); return true;
    case FourCC("kmFL"): list->moduleFlags = static_cast<int32_t>(Word(v, 0)); return true;
    case FourCC("prty"): format.priority = static_cast<int32_t>(Word(v, 0)); return true;
    case FourCC("host"): format.hostCreator = Word(v, 0); return true;
    case FourCC("mode"): format.imageKinds = v[0]; return true;
    case FourCC("RdTy"):
      format.readType = Word(v, 0);
      format.readCreator = Word(v, 4);
      return true;
    case FourCC("fmTC"):
      format.fileType = Word(v, 0);
      format.fileCreator = Word(v, 4);
      return true;
    case FourCC("RdEx"): return DecodeExtensions(p, &format.readExtensions, error);
    case FourCC("WrEx"): return DecodeExtensions(p, &format.writeExtensions, error);
    case FourCC("mxch"):
      for (int i = 0; i < 16; ++i) format.maxChannels[i] = Half(v, 2 * i);
      return true;
    case FourCC("mxsz"):
      format.maxHeight = Half(v, 0);
      format.maxWidth = Half(v, 2);
      return true;
    // Only bytes 12 to 15 are decoded; the rest stays in the stored property.
    case FourCC("KMMF"): format.sequenceCode = Word(v, 12); return true;
    default: return true;  // ePVR, eSVR, eINF, kmRD, fmtf: kept in `properties` only
  }
}

}  // namespace

std::string FourCCText(uint32_t code) {
  std::string text(4, ' ');
  // Takes the most significant byte first: 0x6B696E64 gives "kind".
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
  return text;
}

// Searches in stored order; the first property with the key wins, whatever its vendor.
const Property* PropertyList::Find(uint32_t key) const {
  for (const Property& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

// The list is reset first, so a failure leaves it holding whatever was decoded before the error.
bool DecodePropertyList(const uint8_t* data, size_t size, PropertyList* list, std::string* error) {
  *list = PropertyList();
  ByteReader in(data, size);
  int16_t marker = static_cast<int16_t>(in.U16());
  int32_t version = static_cast<int32_t>(in.U32());
  uint32_t count = in.U32();
  // This covers all three reads, so past this point size >= 10 and size - kHeadSize cannot
  // underflow. With 58 bytes, at most (58 - 10) / 16 = 3 properties can fit.
  if (!in.ok()) return Fail(error, "truncated: " + std::to_string(size) + " bytes, shorter than its 10-byte head");
  if (marker != kMarker) return Fail(error, "marker is " + std::to_string(marker) + ", not 1");
  if (version != kListVersion) return Fail(error, "list version is " + std::to_string(version) + ", not 0");
  // Every property takes at least its 16-byte head: a larger count cannot be true.
  if (count > (size - kHeadSize) / kPropertyHead) {
    return Fail(error, "truncated: " + std::to_string(count) + " properties cannot fit in " +
                           std::to_string(size) + " bytes");
  }

  // Holds the host vendor's known keys met so far; it is used to refuse duplicates and, at the
  // end, to require kind, name and wx86.
  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < count; ++i) {
    Property p;
    p.vendor = in.U32();
    p.key = in.U32();
    p.id = static_cast<int32_t>(in.U32());
    uint32_t length = in.U32();
    std::string where = "property " + std::to_string(i + 1) + " of " + std::to_string(count);
    if (!in.ok()) return Fail(error, "truncated: " + where + " has no complete head");
    // A length of 5 takes 8 bytes, 3 of them padding to skip. The 64-bit sum stops a length near
    // 2^32 from wrapping.
    uint64_t padded = (static_cast<uint64_t>(length) + 3) / 4 * 4;
    // Checking the padded size also refuses a last value that lacks its padding.
    if (padded > in.remaining()) {
      return Fail(error, "truncated: " + where + " (" + FourCCText(p.key) + ") has length " + std::to_string(length) +
                             ", past the end of the list");
    }
    const uint8_t* value = in.Bytes(length);
    in.Skip(padded - length);
    p.value.assign(value, value + length);
    if (p.vendor == kVendor) {
      int expected = ExpectedSize(p.key);
      // Variable-size keys (0) take any length. Unknown keys (-1) skip every check.
      if (expected > 0 && length != static_cast<uint32_t>(expected)) {
        return Fail(error, where + " (" + FourCCText(p.key) + ") has length " + std::to_string(length) +
                               ", expected " + std::to_string(expected));
      }
      // Only known keys enter seen, so an unknown key may repeat.
      if (expected >= 0 && !seen.insert(p.key).second) {
        return Fail(error, FourCCText(p.key) + " appears twice");
      }
      if (expected >= 0 && !DecodeProperty(p, list, error)) return false;
    }
    list->properties.push_back(std::move(p));
  }

  // The required keys count only from the host vendor.
  if (seen.count(FourCC("kind")) == 0) return Fail(error, "no module kind (kind)");
  if (seen.count(FourCC("name")) == 0) return Fail(error, "no name (name)");
  if (seen.count(FourCC("wx86")) == 0) return Fail(error, "no entry point (wx86)");
  // Bytes are kept only for a list that decoded fully.
  list->bytes.assign(data, data + size);
  return true;
}

}  // namespace standin
