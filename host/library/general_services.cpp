// The host library's services of the general plug-ins other than files: the version
// checks of its modules, string tables, lists, preferences, byte order, strings and
// error reports. Each call is logged with the bracket counter's level and can fail at
// a planned call (services named as the functions).
#include "host_library.h"

#include "general_host.h"
#include "host_state.h"
#include "toolbox_state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using standin::GeneralHost;
using standin::Host;

// Formats the bits as unsigned hexadecimal, so -1 gives "0xFFFFFFFF" and 255 gives "0xFF". Sixteen
// bytes hold "0x", eight digits and the terminator.
std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

// ----- Version checks -----

#define KMX_VERSION_CHECK(module)                                                   \
  int32_t KMX_CALL module##_CheckVersions(int32_t argument, int32_t version) {      \
    return GeneralHost::Get().CheckVersion(#module, argument, version);             \
  }
// Each use defines <module>_CheckVersions, which passes the module's name as text:
// KMX_VERSION_CHECK(BM) defines BM_CheckVersions and reports "BM".
KMX_VERSION_CHECK(KMFW)
KMX_VERSION_CHECK(BEE)
KMX_VERSION_CHECK(BEZ)
KMX_VERSION_CHECK(BM)
KMX_VERSION_CHECK(FILE)
KMX_VERSION_CHECK(FLT)
KMX_VERSION_CHECK(LIST)
KMX_VERSION_CHECK(M)
KMX_VERSION_CHECK(MSK)
KMX_VERSION_CHECK(OM)
KMX_VERSION_CHECK(PF)
KMX_VERSION_CHECK(PIN)
KMX_VERSION_CHECK(PLUG)
KMX_VERSION_CHECK(RI)
KMX_VERSION_CHECK(SLU)
KMX_VERSION_CHECK(SND)
KMX_VERSION_CHECK(STR)
KMX_VERSION_CHECK(TDB)
KMX_VERSION_CHECK(U)
#undef KMX_VERSION_CHECK

// ----- String tables, on the stand-in's one set of tables -----

int32_t KMX_CALL STR_NewBall(StringList texts, int32_t tableNumber, const char* name, int32_t one, Ball* out) {
  // A null name is logged as empty and the last argument is only logged. On a planned fault no
  // table is made and *out is set to null.
  int32_t fault = GeneralHost::Get().Enter("STR_NewBall", std::to_string(tableNumber) + " " + (name ? name : "") +
                                                              " " + std::to_string(one));
  *out = fault == 0 ? Host::Get().strings.Make(texts, tableNumber, name) : nullptr;
  return fault;
}

char* KMX_CALL STR_BallStringLookup(Ball ball, int32_t index) {
  // The planned fault is not checked here, so the lookup always runs. A null result is reported as
  // a misuse and still returned to the caller.
  GeneralHost::Get().Enter("STR_BallStringLookup", std::to_string(index));
  char* text = Host::Get().strings.Get(ball, index);
  if (text == nullptr) Host::Get().Misuse("STR_BallStringLookup of text " + std::to_string(index) + " of no table");
  return text;
}

void KMX_CALL STR_DisposeBall(Ball ball) {
  // The planned fault is ignored, and disposal is attempted regardless.
  GeneralHost::Get().Enter("STR_DisposeBall");
  if (!Host::Get().strings.Dispose(ball)) Host::Get().Misuse("STR_DisposeBall of an unknown table");
}

// ----- Lists -----

int32_t KMX_CALL LIST_New(int32_t kind, int32_t itemSize, int32_t initialItems, int32_t growItems, HostList* list) {
  *list = nullptr;
  // *list is cleared first, so a failing call hands back no list. kind, initialItems and growItems
  // are only logged; the list is sized by itemSize alone, which must be positive.
  int32_t fault = GeneralHost::Get().Enter("LIST_New", std::to_string(kind) + " " + std::to_string(itemSize) + " " +
                                                           std::to_string(initialItems) + " " +
                                                           std::to_string(growItems));
  if (fault != 0) return fault;
  if (itemSize <= 0) {
    Host::Get().Misuse("LIST_New of items of " + std::to_string(itemSize) + " bytes");
    return standin::kHostBadParameter;
  }
  *list = GeneralHost::Get().NewList(itemSize);
  return 0;
}

int32_t KMX_CALL LIST_Insert(const void* item, int32_t index, HostList list) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("LIST_Insert", std::to_string(index));
  if (fault != 0) return fault;
  OpaqueHostList* found = general.FindList(list, "LIST_Insert");
  if (found == nullptr) return standin::kHostBadParameter;
  // An index of -1 appends. Otherwise the index may be 0 through Count(), where Count() also
  // appends. Worked case: with 8-byte items and 3 stored, index 1 inserts at byte 8, and items 1
  // and 2 move to bytes 16 to 31. item must point to itemSize readable bytes.
  if (index == -1) index = found->Count();
  if (index < 0 || index > found->Count()) return standin::kHostBadParameter;
  const uint8_t* bytes = static_cast<const uint8_t*>(item);
  found->bytes.insert(found->bytes.begin() + static_cast<size_t>(index) * found->itemSize, bytes,
                      bytes + found->itemSize);
  return 0;
}

int32_t KMX_CALL LIST_GetItem(HostList list, int32_t index, void* item) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("LIST_GetItem", std::to_string(index));
  if (fault != 0) return fault;
  OpaqueHostList* found = general.FindList(list, "LIST_GetItem");
  if (found == nullptr) return standin::kHostBadParameter;
  // Valid indexes run from 0 to Count() - 1, and exactly itemSize bytes are copied out.
  if (index < 0 || index >= found->Count()) return standin::kHostBadParameter;
  std::memcpy(item, found->bytes.data() + static_cast<size_t>(index) * found->itemSize, found->itemSize);
  return 0;
}

int32_t KMX_CALL LIST_Dispose(HostList list) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("LIST_Dispose");
  // An unknown list is reported even when a fault was planned. A known list is always released.
  if (!general.DisposeList(list)) {
    Host::Get().Misuse("LIST_Dispose of an unknown list");
    return standin::kHostBadParameter;
  }
  // The list is gone even when the host reports an error.
  return fault;
}

// ----- Preferences -----

int32_t KMX_CALL PREF_ReadData(OSType type, int32_t id, int32_t reserved, int32_t size, int32_t* read,
                               void* buffer) {
  GeneralHost& general = GeneralHost::Get();
  int32_t fault = general.Enter("PREF_ReadData", standin::FourCharText(type) + " " + std::to_string(id) + " " +
                                                     std::to_string(reserved) + " " + std::to_string(size));
  if (fault != 0) return fault;
  // Only the first size bytes of the stored record are copied. With a 12-byte record, size 8
  // copies 8 bytes and sets *read to 8, size 16 is refused, and size 0 succeeds and copies
  // nothing. read may be null.
  const std::vector<uint8_t>* stored = general.Preference(type, id);
  if (stored == nullptr) return standin::kGeneralNotFound;
  if (size < 0 || static_cast<size_t>(size) > stored->size()) {
    // Asking for more than the record holds reads nothing.
    return standin::kHostBadParameter;
  }
  std::memcpy(buffer, stored->data(), size);
  if (read != nullptr) *read = size;
  return 0;
}

// ----- Byte order and strings -----

// Pure conversions: logged (with the counter's level) but never failing.
int32_t KMX_CALL U_LongSwap(int32_t value) {
  GeneralHost::Get().Enter("U_LongSwap");
  uint32_t v = static_cast<uint32_t>(value);
  // Reverses the four bytes, so 0x11223344 becomes 0x44332211. The unsigned copy keeps the right
  // shifts from carrying the sign bit.
  return static_cast<int32_t>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

int16_t KMX_CALL U_ShortSwap(int16_t value) {
  GeneralHost::Get().Enter("U_ShortSwap");
  uint16_t v = static_cast<uint16_t>(value);
  // 0x1234 becomes 0x3412. The outer cast back to 16 bits drops the bits shifted past the low
  // half.
  return static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
}

int32_t KMX_CALL U_TruncateString(int32_t length, char* text) {
  int32_t fault = GeneralHost::Get().Enter("U_TruncateString", std::to_string(length));
  if (fault != 0) return fault;
  if (length < 0 || text == nullptr) {
    Host::Get().Misuse("U_TruncateString to " + std::to_string(length) + " characters");
    return standin::kHostBadParameter;
  }
  // A longer text is cut so that exactly length characters remain, while a shorter one is left as
  // is. A length of 0 empties it.
  if (std::strlen(text) > static_cast<size_t>(length)) text[length] = '\0';
  return 0;
}

// ----- Error reports -----

void KMX_CALL Up_ReportErrString(int32_t code, int32_t kind, const char* text) {
  GeneralHost& general = GeneralHost::Get();
  // A null text is stored as empty. The report is kept even when a fault is planned, and reports
  // accumulate in call order.
  std::string message = text != nullptr ? text : "";
  general.Enter("Up_ReportErrString", Hex(code) + " " + std::to_string(kind) + " " + message);
  general.reports.push_back(standin::ErrorReport{code, kind, message});
}
