// The Win32 calls that the modules make, through one header of our own. The Windows
// build takes them from the toolchain's <windows.h>; the Linux builds declare the few
// functions and types used here, and the stand-in host implements them on POSIX.
//
// Keep this header out of translation units that include the host library's Toolbox
// declarations: both name some routines alike (InsetRect, SetRect) with other
// arguments.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

#define WINAPI
#define KMX_WIN32_API extern "C" __attribute__((visibility("default")))

typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef LONG* PLONG;
typedef DWORD* LPDWORD;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef struct _OVERLAPPED OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFFu))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFFu))

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Files (KERNEL32). Failure is the all-bits-set value or FALSE.
KMX_WIN32_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
KMX_WIN32_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
KMX_WIN32_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
KMX_WIN32_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                                   LPOVERLAPPED overlapped);

// Debugging (KERNEL32).
KMX_WIN32_API BOOL WINAPI IsDebuggerPresent(void);
KMX_WIN32_API void WINAPI DebugBreak(void);

#endif
