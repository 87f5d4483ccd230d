#pragma once
// The XCB keyboard extension's protocol header, for C++. Included only from src/platform/x11.

#include <xcb/xcb.h>
// The XKB protocol header names a member `explicit`, which C++ reserves; clang warns of a
// macro named like a keyword, which is meant here.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
