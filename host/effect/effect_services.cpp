// The host actions and services that effects call, on the stand-in's state. Every call
// is logged and can be made to fail through the fault plan.
#include "effect_session.h"
#include "host_state.h"
#include "pixel_services.h"
#include "service_tables.h"
#include "world_access.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace standin {
namespace {

// The EffectRef an effect passes back is taken as its host record, whose session field holds the
// per-call state.
EffectSession* SessionOf(EffectRef ref) { return static_cast<EffectRefRecord*>(ref)->session; }

int32_t KMX_CALL CheckoutParam(EffectRef ref, int32_t index, int32_t time, int32_t timeStep, uint32_t timeScale,
                               ParamRecord* out) {
  // The word at byte 8 of the effect's host record is logged: Echo rewrites it in its loop.
  int32_t word8 = static_cast<EffectRefRecord*>(ref)->words[2];
  // A nonzero value from Enter is returned to the effect in place of the result, and the session
  // is not touched.
  if (int32_t fault = Host::Get().Enter("checkoutParam", Number(index) + " t=" + Number(time) + " step=" +
                                                             Number(timeStep) + " scale=" + Number(timeScale) +
                                                             " word8=" + Number(word8))) {
    return fault;
  }
  return SessionOf(ref)->Checkout(index, time, timeStep, timeScale, out);
}

int32_t KMX_CALL CheckinParam(EffectRef ref, ParamRecord* record) {
  // Logged with the index of the parameter the record holds (-1: not checked out).
  if (int32_t fault = Host::Get().Enter("checkinParam", Number(SessionOf(ref)->CheckedOutIndex(record)))) {
    return fault;
  }
  return SessionOf(ref)->Checkin(record);
}

// A fault stops the definition from reaching the session.
int32_t KMX_CALL AddParam(EffectRef ref, int32_t index, ParamRecord* definition) {
  if (int32_t fault = Host::Get().Enter("addParam", Number(index) + " kind=" + Number(definition->kind) + " " +
                                                        definition->name)) {
    return fault;
  }
  return SessionOf(ref)->AddParamDefinition(index, definition);
}

// Enter's value is the whole answer.
int32_t KMX_CALL CheckAbort(EffectRef) { return Host::Get().Enter("checkAbort"); }

int32_t KMX_CALL Progress(EffectRef, int32_t done, int32_t total) {
  // Called after every row, from every band's thread: the text is made only when logged.
  return Host::Get().EnterWith("progress", [done, total] { return Number(done) + "/" + Number(total); });
}

int32_t KMX_CALL MakeStringTable(StringList list, int32_t tableNumber, const char* effectName, int32_t one,
                                 Ball* out) {
  if (int32_t fault =
          Host::Get().Enter("makeStringTable", Number(tableNumber) + " " + (effectName ? effectName : ""))) {
    return fault;
  }
  // Any other value is reported as misuse, but the table is still made.
  if (one != 1) Host::Get().Misuse("makeStringTable with " + Number(one) + " in place of 1");
  *out = Host::Get().strings.Make(list, tableNumber, effectName);
  return 0;
}

char* KMX_CALL GetString(Ball ball, int32_t index) {
  // Enter's value is ignored, since this call has no fault code to return.
  Host::Get().Enter("getString", Number(index));
  char* text = Host::Get().strings.Get(ball, index);
  if (text == nullptr) {
    Host::Get().Misuse("getString of unknown table or index " + Number(index));
    // Static, so misuse still gets a terminated string rather than NULL.
    static char empty[1] = "";
    return empty;
  }
  return text;
}

void KMX_CALL DisposeStringTable(Ball ball) {
  Host::Get().Enter("disposeStringTable");
  if (!Host::Get().strings.Dispose(ball)) Host::Get().Misuse("disposeStringTable of an unknown table");
}

Handle KMX_CALL NewHandle(int32_t size) {
  // A fault shows up as a NULL handle, the call's only way to report one.
  if (Host::Get().Enter("newHandle", Number(size)) != 0) return nullptr;
  return Host::Get().handles.Allocate(size);
}

void KMX_CALL LockHandle(Handle handle) {
  Host::Get().Enter("lockHandle");
  if (!Host::Get().handles.Lock(handle)) Host::Get().Misuse("lockHandle of an unknown handle");
}

void KMX_CALL UnlockHandle(Handle handle) {
  Host::Get().Enter("unlockHandle");
  if (!Host::Get().handles.Unlock(handle)) Host::Get().Misuse("unlockHandle of an unknown or unlocked handle");
}

void KMX_CALL DisposeHandle(Handle handle) {
  Host::Get().Enter("disposeHandle");
  // NULL is logged but accepted without a misuse report.
  if (handle == nullptr) return;
  if (!Host::Get().handles.Dispose(handle)) Host::Get().Misuse("disposeHandle of an unknown handle");
}

void KMX_CALL FormatString(char* dst, const char* format, ...) {
  Host::Get().Enter("formatString", format ? format : "");
  va_list args;
  va_start(args, format);
  std::string text = FormatHostString(format, args);
  va_end(args);
  // dst must have room for the whole result and its terminator.
  std::memcpy(dst, text.c_str(), text.size() + 1);
}

void KMX_CALL CopyString(char* dst, const char* src) {
  Host::Get().Enter("copyString", src ? src : "");
  // A NULL source copies an empty string.
  std::strcpy(dst, src ? src : "");
}

int32_t KMX_CALL RemoveMatting(EffectRef, World* src, ArgbPixel* background, void*, World* dst) {
  if (int32_t fault = Host::Get().Enter("removeMatting")) return fault;
  // The unnamed argument is ignored, and the background is passed by value.
  return RemoveMattingPixels(*src, *background, dst);
}

}  // namespace

// Sets these eight entries of the effect's action table and leaves any other entries as they were.
void FillHostActions(HostActions* actions) {
  actions->checkoutParam = CheckoutParam;
  actions->checkinParam = CheckinParam;
  actions->addParam = AddParam;
  actions->checkAbort = CheckAbort;
  actions->progress = Progress;
  actions->makeStringTable = MakeStringTable;
  actions->getString = GetString;
  actions->disposeStringTable = DisposeStringTable;
}

// Each service group fills its own entries first. The matting, handle and string entries are then
// set here, overwriting any earlier value for the same entry.
void FillHostUtilities(HostUtilities* utils) {
  FillWorldServices(utils);
  FillIterationServices(utils);
  FillSamplingServices(utils);
  FillCompositeServices(utils);
  FillColourServices(utils);
  FillKernelServices(utils);
  FillTableServices(utils);
  utils->removeMatting = RemoveMatting;
  utils->newHandle = NewHandle;
  utils->lockHandle = LockHandle;
  utils->unlockHandle = UnlockHandle;
  utils->disposeHandle = DisposeHandle;
  utils->formatString = FormatString;
  utils->copyString = CopyString;
}

}  // namespace standin
