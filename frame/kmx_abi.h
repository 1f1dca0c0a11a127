// Calling convention, export and layout-check macros shared by every module and by
// the stand-in host.
#pragma once

#include <cstddef>
#include <cstdint>

// Every entry point, callback and imported host function is cdecl.
#if defined(_WIN32) && defined(__i386__)
#define KMX_CALL __cdecl
#else
#define KMX_CALL
#endif

#if defined(_WIN32)
#define KMX_EXPORT
#else
#define KMX_EXPORT __attribute__((visibility("default")))
#endif

// Host records are checked at their exact offsets wherever pointers are 4 bytes wide
// (the i686 Linux and Windows builds); the 64-bit build sizes pointer slots as pointers.
#if defined(__i386__) || defined(_M_IX86)
#define KMX_RECORDS_32 1
#define KMX_ASSERT_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " must be at " #offset)
#define KMX_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), #type " must be " #size " bytes")
#else
#define KMX_RECORDS_32 0
#define KMX_ASSERT_OFFSET(type, field, offset) static_assert(true, "")
#define KMX_ASSERT_SIZE(type, size) static_assert(true, "")
#endif
