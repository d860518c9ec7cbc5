// How the manager doubles export their entries: undecorated names in the TWAIN calling
// convention, as a source manager's are.
#pragma once

#include "datasource/twain/dunmere_export.h"

#if defined(_WIN32)
#define MANAGER_DOUBLE_EXPORT extern "C" __declspec(dllexport)
#else
#define MANAGER_DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
