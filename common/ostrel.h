/* The flat interface of the scanner I/O library, for C and C++ callers alike. The library
 * implements these declarations; a caller that loads it at run time binds each entry through a
 * pointer of type decltype(&IO_X) (C++) or a typedef spelt from the declaration (C), so a
 * changed signature fails to compile wherever it is used.
 *
 * C linkage, the caller removes the arguments (OSTREL_CALL); every argument takes a 32-bit
 * slot, and for the 16-bit ones only the low 16 bits count. Results are 32-bit; where a result
 * is 16-bit, the upper half is zero. */
#ifndef QUEN_COMMON_OSTREL_H
#define QUEN_COMMON_OSTREL_H

#include <stdint.h>

#if defined(_WIN32)
#define OSTREL_EXPORT __declspec(dllexport)
#define OSTREL_CALL __cdecl
#else
#define OSTREL_EXPORT __attribute__((visibility("default")))
#define OSTREL_CALL
#endif

/* The 86-byte scan-settings record: 43 signed 16-bit fields, little-endian, no padding. C++
 * callers use its typed form of common/scan_params.h. */
#ifdef __cplusplus
namespace quen {
struct ScanParams;
}
typedef quen::ScanParams OstrelScanParams;
#else
typedef struct OstrelScanParams {
  int16_t field[43];
} OstrelScanParams;
#endif

/* Receiver of a self-driven scan's blocks: movable global memory handle (not locked), valid
 * lines, the constant 1. Its result is ignored. */
typedef int32_t(OSTREL_CALL* OstrelScanCallback)(void* blockHandle, int32_t lines, int32_t one);

#ifdef __cplusplus
extern "C" {
#endif

// Model selection and device state.
OSTREL_EXPORT int32_t OSTREL_CALL IO_HasScanner(const char* modelKey);
OSTREL_EXPORT int32_t OSTREL_CALL IO_M9Scanner(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_HardwareCheck(char* modelName, char* interfaceType,
                                                   char* attach, char* versionMajor,
                                                   char* versionMinor, int16_t* zeroedA,
                                                   int16_t* zeroedB, int16_t* zeroedC);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetVidPid(uint32_t* vendorId, uint32_t* productId);
// The scanners the library's device backends list, one line each: vendor text, a tab, product
// text, a tab, internal name, a tab, the model keys that drive the device joined by '|' (more
// than one where models share the device's ID pair and texts cannot tell them apart), a line
// feed (UTF-8). "KEY@internal name" is the IO_HasScanner key of exactly that device. Writes at most
// bufferSize bytes including a terminating zero (nothing when the buffer is null) and returns the
// size the whole list needs including its zero, so a caller whose buffer was too small asks again.
// Needs no model.
OSTREL_EXPORT int32_t OSTREL_CALL IO_ListDevices(char* buffer, int32_t bufferSize);
// Extension: the models the library serves, in its match order, one line each: model key (what
// IO_HasScanner takes), vendor text, product text, optical resolution in dpi, scan-area width
// and the longest page, both in hundredths of an inch; tab-separated, each line ends in a line
// feed (UTF-8). The buffer is filled and sized as by IO_ListDevices. Needs no model, touches no
// device.
OSTREL_EXPORT int32_t OSTREL_CALL IO_ListModels(char* buffer, int32_t bufferSize);
// Extension: for a host where no box may be shown or prompt asked (a SANE backend inside a
// frontend): from now on every message box of this loaded library is answered as nobody could
// answer it (Cancel, else No, else its only button) and becomes one line on stderr that starts
// with prefix; "-" writes nothing; null gives the boxes back to the library's default. Only
// this instance of the library is told, and the process environment is left alone.
OSTREL_EXPORT void OSTREL_CALL IO_SetMessageBoxLog(const char* prefix);
/* Why the scanner could not be used: the problem the last call that touched the device met,
 * as one of the codes below, and (when buffer is not null) a message for the user in English
 * (UTF-8) that names the device and, where the user can mend it, how; at most bufferSize bytes
 * with a terminating zero. Returns the code: the problem of the last call that touched the
 * device, else that of the last failed one since the scanner was opened or a page started well
 * (so a page that failed is still told after the sheet's feed); OSTREL_PROBLEM_NONE when there
 * was none. */
#define OSTREL_PROBLEM_NONE 0
#define OSTREL_PROBLEM_NOT_FOUND 1     /* no device of the model answers */
#define OSTREL_PROBLEM_ACCESS_DENIED 2 /* a device is there, but this user may not open it */
#define OSTREL_PROBLEM_BUSY 3          /* another program holds the device */
#define OSTREL_PROBLEM_GONE 4          /* the device went away or reports itself off line */
#define OSTREL_PROBLEM_TRANSFER 5      /* a transfer stalled, came back short or timed out */
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetDeviceProblem(char* buffer, int32_t bufferSize);
/* IO_IsCapableOf's question whether the scanner scans colour (nonzero: it does). */
#define OSTREL_CAPABILITY_COLOUR 1000
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsCapableOf(uint32_t capability16);
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsADFAttached(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsTransA5Attached(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsTransA4Attached(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsSlideAttached(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetPaperNames(char* buffer);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetFilterNames(char* buffer);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetPreviewResolution(uint32_t paperSource16);
OSTREL_EXPORT int32_t OSTREL_CALL IO_ResolutionInfo(int16_t* highest, int16_t* lowest,
                                                    int16_t* step);
OSTREL_EXPORT void OSTREL_CALL IO_GetDriverName(char* buffer);

// Calibration.
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsCalibrationNeeded(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_CalibrateScanner(int32_t paperSource);
OSTREL_EXPORT int32_t OSTREL_CALL IO_FindFirstLine(void);
OSTREL_EXPORT void OSTREL_CALL IO_AdjustChannelValue(uint8_t* table, int32_t brightness16,
                                                     int32_t contrast16, int32_t gamma16,
                                                     int32_t highlight16, int32_t shadow16);

// Scanning.
OSTREL_EXPORT int32_t OSTREL_CALL IO_StartScan(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetPageDimension(const OstrelScanParams* params,
                                                      uint32_t* width, uint32_t* height);
OSTREL_EXPORT int32_t OSTREL_CALL IO_StartScanPage(const OstrelScanParams* params, uint32_t* width,
                                                   uint32_t* height);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetImageBlock(uint8_t* buffer, uint32_t lines16,
                                                   const OstrelScanParams* params, uint32_t width,
                                                   uint32_t height);
OSTREL_EXPORT void OSTREL_CALL IO_EndScanPage(void);
OSTREL_EXPORT void OSTREL_CALL IO_EndScan(void);
OSTREL_EXPORT void OSTREL_CALL IO_Scan(int32_t mode16, int32_t resolution16, uint32_t totalLines16,
                                       uint32_t linesPerBlock16, OstrelScanCallback callback);
OSTREL_EXPORT void OSTREL_CALL IO_Scan_New(int32_t mode16, int32_t resolution16,
                                           uint32_t totalLines16, uint32_t linesPerBlock16,
                                           OstrelScanCallback callback, int32_t top16,
                                           int32_t bottom16, int32_t left16, int32_t right16);
OSTREL_EXPORT void OSTREL_CALL IO_AbortScan(void);
OSTREL_EXPORT void OSTREL_CALL SetFunc(OstrelScanCallback callback);
OSTREL_EXPORT void OSTREL_CALL IO_GetHalftonePattern(uint32_t unusedA, uint32_t unusedB);
OSTREL_EXPORT int32_t OSTREL_CALL IO_GetPatternData(uint32_t unused16, uint32_t unusedA,
                                                    uint32_t unusedB, uint32_t unusedC);

// Paper, motor, lamp and button.
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsPaperOn(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_IsButtonOn(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_FeedPage(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_FeedBack(void);
OSTREL_EXPORT void OSTREL_CALL IO_FeedOn(void);
OSTREL_EXPORT void OSTREL_CALL IO_FeedOn_S(uint32_t milliseconds);
OSTREL_EXPORT void OSTREL_CALL IO_Step(int32_t steps, int32_t timing);
OSTREL_EXPORT void OSTREL_CALL IO_SetLED(int32_t outputAOn, int32_t outputBOn);
OSTREL_EXPORT int32_t OSTREL_CALL IO_Clean(void);
OSTREL_EXPORT int32_t OSTREL_CALL IO_Beep(void);
OSTREL_EXPORT void OSTREL_CALL IO_ResetHardware(void);
OSTREL_EXPORT void OSTREL_CALL IO_ProcessPaperJam(void);

// Placeholders that carry no behaviour.
OSTREL_EXPORT int32_t OSTREL_CALL fnQuenUSBDll(void);
OSTREL_EXPORT extern int32_t nQuenUSBDll;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUEN_COMMON_OSTREL_H */
