# Windows i686 (32-bit, the product's own target) with Debian's mingw-w64 (g++-mingw-w64-i686, POSIX threads variant).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUEN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUEN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUEN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUEN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUEN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Floating point in SSE registers, as on x86-64: the x87 unit keeps intermediates at 80 bits, and
# values truncated to whole levels (tone curves, front-end gain codes, the virtual scanner's
# pixels) would then differ from the other builds' pages. SSE2 is on every processor Windows 8
# and later runs on. Callers may hand over a stack aligned to 4 bytes only (the 32-bit Windows
# convention), so functions that keep SSE values on the stack realign it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
