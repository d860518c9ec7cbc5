// Visibility of what Dunmere exports: DS_Entry and the bitmap-file class. Everything else is
// hidden. On Windows the .def file names the exports; the attribute keeps them in the DLL.
#pragma once

#if defined(_WIN32)
#define DUNMERE_EXPORT __declspec(dllexport)
#else
#define DUNMERE_EXPORT __attribute__((visibility("default")))
#endif
