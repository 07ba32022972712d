// Poisoning of the bytes around a buffer under the address sanitizer, so a
// read just outside it is caught; does nothing in other builds.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVAL_FENCE 1
#endif
#endif
#if !defined(KORVAL_FENCE) && defined(__SANITIZE_ADDRESS__)
#define KORVAL_FENCE 1
#endif
#ifdef KORVAL_FENCE
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif
