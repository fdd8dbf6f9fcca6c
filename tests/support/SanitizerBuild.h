// Whether the test program was built with AddressSanitizer.
#ifndef TESTS_SANITIZERBUILD_H
#define TESTS_SANITIZERBUILD_H

#if defined(__SANITIZE_ADDRESS__)
#define PANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANE_TEST_ASAN 1
#endif
#endif

#ifdef PANE_TEST_ASAN
constexpr bool kAddressSanitizerBuild = true;
#else
constexpr bool kAddressSanitizerBuild = false;
#endif

// Why a PPD with tens of thousands of choices of one key is read only in the
// plain build: libcups grows a key's choice array one element at a time, and
// the sanitizer's realloc copies the whole array every time, which takes
// minutes for 32,768 choices.
#define PANE_LARGE_PPD_SKIP_REASON                                                                                     \
    "libcups reallocates a key's choices one at a time; under AddressSanitizer each realloc copies them all"

#endif
