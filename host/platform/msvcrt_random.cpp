// The C runtime's rand for the Linux builds, under the name the platform header gives it
// (CrtRand), on the stand-in's state: the Windows runtime's numbers, not glibc's.
#include "kmx_win32.h"

#include "platform_state.h"

extern "C" int CrtRand(void) { return standin::Platform::Get().CrtRand(); }
