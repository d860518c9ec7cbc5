// The device facade: one object behind the IO_ exports, with one operation per export. It holds
// the page geometry, decides scan resolution and upscale factor, runs the short device
// procedures and the self-driven scan, and forwards the rest to the graph's components.
#pragma once

#include <cstdint>
#include <string>

#include "common/scan_params.h"
#include "iolib/api/device_graph.h"
#include "iolib/engine/register_io.h"

namespace ostrel {

// IO_FeedPage's answers when the scanner failed or went away, or another program holds it
// (0: the sheet did not leave).
inline constexpr int32_t kFeedDeviceFault = -1;
inline constexpr int32_t kFeedBusy = -8;
// IO_FeedPage: a second sheet came in right behind the one fed out (the same answer as the
// block reader's double feed). The rollers stop with it in the entry.
inline constexpr int32_t kFeedDoubleFeed = -4;
// IO_CalibrateScanner: 1 calibrated; 0 the card did not measure as the calibration card (or was
// taken out); the negative answers name a fault. Every answer but 1 leaves the calibration
// files and keys as they were before.
inline constexpr int32_t kCalibrationDeviceFault = -1;
inline constexpr int32_t kCalibrationBusy = -2;
inline constexpr int32_t kCalibrationFileError = -3;
inline constexpr int32_t kCalibrationPaperJam = -4;

class ScannerDevice {
 public:
  static constexpr std::size_t kFilterNamesSize = 100;

  // Deletes the trace files, traces a separator line and builds the settings-file path of the
  // context's model. The context outlives the facade.
  explicit ScannerDevice(DeviceContext context);
  ScannerDevice(const ScannerDevice&) = delete;
  ScannerDevice& operator=(const ScannerDevice&) = delete;

  // Parks the controller when the scanner is connected.
  virtual ~ScannerDevice();
  virtual int32_t CalibrateScanner(int32_t ignored);
  virtual int32_t IsCalibrationNeeded();
  virtual int32_t IsCapableOf(uint16_t capability);
  virtual int32_t IsADFAttached();
  virtual int32_t IsTransA5Attached();
  virtual int32_t IsTransA4Attached();
  virtual int32_t IsSlideAttached();
  virtual int32_t GetPaperNames(char* buffer);
  // Zeroes kFilterNamesSize bytes, then writes the names one after another.
  virtual int32_t GetFilterNames(char* buffer);
  virtual int32_t GetPreviewResolution(uint16_t ignored);
  virtual int32_t StartScan();
  virtual void EndScan();
  virtual int32_t IsPaperOn();
  virtual int32_t IsButtonOn();
  virtual void ResetHardware();
  virtual void ProcessPaperJam();
  virtual int32_t ResolutionInfo(int16_t* highest, int16_t* lowest, int16_t* step);
  virtual void GetHalftonePattern(uint32_t first, uint32_t second);
  virtual int32_t FeedPage();
  virtual int32_t FeedBack();
  virtual int32_t Beep();
  virtual int32_t Clean();
  virtual int32_t GetPageDimension(const quen::ScanParams* params, uint32_t* width,
                                   uint32_t* height);
  virtual int32_t StartScanPage(const quen::ScanParams* params, uint32_t* width, uint32_t* height);
  virtual void EndScanPage();
  virtual uint16_t GetImageBlock(uint8_t* buffer, uint16_t lines, const quen::ScanParams* params,
                                 uint32_t width, uint32_t height);
  virtual int32_t GetPatternData(uint16_t value, uint32_t first, uint32_t second, uint32_t third);
  // 256-entry tone table from brightness, contrast, gamma (tenths), highlight and shadow.
  virtual void AdjustChannelValue(uint8_t* table, int16_t brightness, int16_t contrast,
                                  int16_t gamma, int16_t highlight, int16_t shadow);
  // Texts from the settings file: model name (8 bytes with the terminator), interface type,
  // attach, version major, version minor (4 bytes each); zeroes the three integers.
  virtual int32_t HardwareCheck(char* modelName, char* interfaceType, char* attach,
                                char* versionMajor, char* versionMinor, int16_t* first,
                                int16_t* second, int16_t* third);
  virtual void GetDriverName(char* buffer);
  virtual int32_t FindFirstLine();
  virtual void FeedOn();
  virtual void FeedOn_S(uint32_t milliseconds);
  virtual void SetLED(int32_t outputAOn, int32_t outputBOn);
  virtual void Step(int32_t steps, int32_t timing);
  // Product id to the second output, vendor id to the first; returns the vendor id.
  virtual int32_t GetVidPid(uint32_t* vendorId, uint32_t* productId);
  virtual void Scan(int16_t mode, int16_t resolution, uint16_t totalLines, uint16_t linesPerBlock,
                    ScanCallback callback, int16_t top, int16_t bottom, int16_t left,
                    int16_t right);
  virtual void AbortScan();
  virtual void SetFunc(ScanCallback callback);

  [[nodiscard]] const std::string& settingsPath() const { return settingsPath_; }

 protected:
  // The streaming test mode of HardwareCheck: reads image data until a left click.
  void streamForTest();

  DeviceContext context_;
  RegisterIo io_;
  uint32_t pageWidth_ = 2552;
  uint32_t pageHeight_ = 1200;
  uint32_t sensorWidth_ = 2552;
  int32_t recompute_ = 0;
  std::string settingsPath_;
  // The transport's exclusive hold taken at a page start, for the whole page: another program
  // that reached the scanner between two blocks would program it under the page.
  bool pageHeld_ = false;

 private:
  [[nodiscard]] ScanEngine* engine() const;
  [[nodiscard]] ScanTrace* trace() const { return context_.graph.traceSink; }
  [[nodiscard]] bool connected() const;
  [[nodiscard]] int32_t calibrationMode() const;
  void releasePage();
};

}  // namespace ostrel
