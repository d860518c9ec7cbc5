// Visibility of what Dunmere exports: DS_Entry and the bitmap-file class. Everything else is
// hidden. On Windows the .def file names the exports; the attribute keeps them in the DLL.
// DUNMERE_TWAIN_CALL is the calling convention of the TWAIN entry points (Pascal/stdcall on
// 32-bit Windows, the C convention elsewhere).
#pragma once

#if defined(_WIN32)
#define DUNMERE_EXPORT __declspec(dllexport)
#define DUNMERE_TWAIN_CALL __stdcall
#else
#define DUNMERE_EXPORT __attribute__((visibility("default")))
#define DUNMERE_TWAIN_CALL
#endif
