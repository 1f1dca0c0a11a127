// sharedTables, the maths functions and getDialogOwner.
#include "host_state.h"
#include "service_tables.h"
#include "world_access.h"

#include <cmath>

namespace standin {
namespace {

// Selector 2 lends the 128 KiB product and quotient tables (SharedTableLoans) through
// *tables; selector 6 takes a loan back (the third argument is not read). Besides
// "sharedTables", each selector can be made to fail on its own ("sharedTables 2",
// "sharedTables 6"); a failed release keeps the loan outstanding.
int32_t KMX_CALL SharedTables(EffectRef, int32_t selector, void** tables) {
  if (int32_t fault = Host::Get().Enter("sharedTables", Number(selector))) return fault;
  if (int32_t fault = Host::Get().faults.Next("sharedTables " + Number(selector))) return fault;
  if (selector == kSharedTablesAcquire && tables != nullptr) {
    *tables = Host::Get().sharedTables.Acquire();
    return 0;
  }
  if (selector == kSharedTablesRelease) {
    if (!SharedTableLoans::Intact()) Host::Get().Misuse("the shared tables were written while on loan");
    if (!Host::Get().sharedTables.Release()) Host::Get().Misuse("sharedTables release without a loan");
    return 0;
  }
  Host::Get().Misuse("sharedTables with selector " + Number(selector) + (tables ? "" : " and no place for the tables"));
  return kHostBadParameter;
}

// Effects call these for every pixel: the arguments' texts are made only when logged.
double Logged(const char* name, double argument, double result) {
  Host::Get().EnterWith(name, [argument] { return DoubleText(argument); });
  return result;
}

double Logged(const char* name, double first, double second, double result) {
  Host::Get().EnterWith(name, [first, second] { return DoubleText(first) + "," + DoubleText(second); });
  return result;
}

// The C library's functions, angles in radians, log the natural logarithm.
double KMX_CALL Atan2Fn(double y, double x) { return Logged("atan2Fn", y, x, std::atan2(y, x)); }
double KMX_CALL CeilFn(double v) { return Logged("ceilFn", v, std::ceil(v)); }
double KMX_CALL CosFn(double radians) { return Logged("cosFn", radians, std::cos(radians)); }
double KMX_CALL FmodFn(double a, double b) { return Logged("fmodFn", a, b, std::fmod(a, b)); }
double KMX_CALL HypotFn(double a, double b) { return Logged("hypotFn", a, b, std::hypot(a, b)); }
double KMX_CALL LogFn(double v) { return Logged("logFn", v, std::log(v)); }
double KMX_CALL PowFn(double x, double y) { return Logged("powFn", x, y, std::pow(x, y)); }
double KMX_CALL SinFn(double radians) { return Logged("sinFn", radians, std::sin(radians)); }
double KMX_CALL SqrtFn(double v) { return Logged("sqrtFn", v, std::sqrt(v)); }
double KMX_CALL TanFn(double radians) { return Logged("tanFn", radians, std::tan(radians)); }

// The host's main window owns an effect's dialogs; a planned fault is the answer
// "cancel" (nonzero) and leaves *window alone.
struct HostWindow {
  int32_t kind;
  char title[28];
};
HostWindow gMainWindow = {1, "Kinemix"};

int32_t KMX_CALL GetDialogOwner(EffectRef, int32_t zero, void** window) {
  if (int32_t fault = Host::Get().Enter("getDialogOwner", Number(zero))) return fault;
  if (window == nullptr) {
    Host::Get().Misuse("getDialogOwner without a place for the window");
    return kHostBadParameter;
  }
  *window = &gMainWindow;
  return 0;
}

}  // namespace

void FillTableServices(HostUtilities* utils) {
  utils->sharedTables = SharedTables;
  utils->atan2Fn = Atan2Fn;
  utils->ceilFn = CeilFn;
  utils->cosFn = CosFn;
  utils->fmodFn = FmodFn;
  utils->hypotFn = HypotFn;
  utils->logFn = LogFn;
  utils->powFn = PowFn;
  utils->sinFn = SinFn;
  utils->sqrtFn = SqrtFn;
  utils->tanFn = TanFn;
  utils->getDialogOwner = GetDialogOwner;
}

}  // namespace standin
