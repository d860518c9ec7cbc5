// Visibility and calling convention of Ostrel's exports: C linkage, the caller removes the
// arguments (cdecl), everything not named here stays hidden.
#pragma once

#if defined(_WIN32)
#define OSTREL_EXPORT __declspec(dllexport)
#define OSTREL_CALL __cdecl
#else
#define OSTREL_EXPORT __attribute__((visibility("default")))
#define OSTREL_CALL
#endif
