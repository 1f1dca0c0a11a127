// The Win32 calls that the modules make, through one header of our own. The Windows
// build takes them from the toolchain's <windows.h>; the Linux builds declare the few
// functions and types used here, and the stand-in host implements them on POSIX.
//
// The C runtime's rand is reached here too, as CrtRand, for the same reason: the Linux
// builds must draw what the Windows runtime draws.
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
#include <commdlg.h>

#include <stdlib.h>

// The C runtime's pseudo-random numbers, 0..0x7FFF, from the runtime's own generator.
inline int CrtRand() { return rand(); }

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

// Threads, events, processor count and global memory (KERNEL32), for the
// multiprocessing extension.
typedef uint16_t WORD;
typedef unsigned int UINT;
typedef uintptr_t SIZE_T;
typedef const char* LPCSTR;
typedef void* HGLOBAL;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Only the processor count is filled in meaningfully.
typedef struct _SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

#define CREATE_SUSPENDED 0x00000004u
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u

// NULL (CreateThread, CreateEventA, GlobalAlloc) or FALSE on failure; GlobalFree answers
// NULL on success and the block itself on failure; ResumeThread the previous suspend
// count, or all bits set on failure.
KMX_WIN32_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                                        LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                        LPDWORD threadId);
KMX_WIN32_API DWORD WINAPI ResumeThread(HANDLE thread);
KMX_WIN32_API BOOL WINAPI CloseHandle(HANDLE object);
KMX_WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                        LPCSTR name);
KMX_WIN32_API BOOL WINAPI SetEvent(HANDLE event);
KMX_WIN32_API BOOL WINAPI ResetEvent(HANDLE event);
KMX_WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
KMX_WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                                 DWORD milliseconds);
KMX_WIN32_API DWORD WINAPI GetVersion(void);
KMX_WIN32_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info);
KMX_WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
KMX_WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL block);

// Atomic exchanges, compiled inline as the Windows toolchain does: both answer the value
// that was there before, and are full barriers.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// Text on a one-bit bitmap of a memory device context (GDI32 and USER32), for the
// Filmstrip labels. Bitmap rows are padded to 16 bits, the most significant bit leftmost,
// 1 white.
#define WINAPIV
typedef char* LPSTR;
typedef struct OpaqueGdiObject* HGDIOBJ;
typedef HGDIOBJ HDC;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;
typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE;
#define WHITE_BRUSH 0
#define SYSTEM_FONT 13

KMX_WIN32_API HDC WINAPI CreateCompatibleDC(HDC dc);
KMX_WIN32_API HGDIOBJ WINAPI GetStockObject(int object);
KMX_WIN32_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
KMX_WIN32_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
KMX_WIN32_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
KMX_WIN32_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
KMX_WIN32_API BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
KMX_WIN32_API LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);
KMX_WIN32_API BOOL WINAPI DeleteDC(HDC dc);
KMX_WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ object);
KMX_WIN32_API int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...);
KMX_WIN32_API int WINAPI lstrlenA(LPCSTR text);

// The open-file dialog (COMDLG32) and opening a file by name (KERNEL32), for RM Arbitrary
// Map's map files.
typedef void* HWND;
typedef void* HINSTANCE;
typedef intptr_t LPARAM;

// The dialog's request in its 76-byte form (the Windows 95 and NT 4 record).
typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;       // pairs of zero-ended texts (name, pattern), ended by a second zero
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;          // receives the chosen path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA;
static_assert(sizeof(void*) != 4 || sizeof(OPENFILENAMEA) == 76, "OPENFILENAMEA is 76 bytes");

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

// Nonzero when the user chose a file, whose full path is then in lpstrFile.
KMX_WIN32_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA request);
// INVALID_HANDLE_VALUE when the file cannot be opened.
KMX_WIN32_API HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD flags, HANDLE templateFile);

// The C runtime's pseudo-random numbers, 0..0x7FFF, as the Windows runtime makes them
// (state · 214013 + 2531011, bits 16 to 30; the modules never seed it). The Linux builds
// take them from the stand-in's runtime (msvcrt), not from glibc's rand, whose numbers
// differ, so that every build draws the same.
KMX_WIN32_API int CrtRand(void);

#endif
