// Visibility of what Dunmere exports: DS_Entry and the bitmap-file class. Everything else is
// hidden. On Windows the .def file names the exports; the attribute keeps them in the DLL.
// The entry points' calling convention is TWAIN_CALL, from the interface header.
#pragma once

#include "common/twain.h"

#if defined(_WIN32)
#define DUNMERE_EXPORT __declspec(dllexport)
#else
#define DUNMERE_EXPORT __attribute__((visibility("default")))
#endif
