// The calibration engine interface: analog-front-end offset and gain, LED timing, pixel
// shading and tone tables. One engine per device graph, chosen by the model; the device facade
// and the scan programming use it only through these virtual operations. The base calibrates
// nothing; it holds the state and the controller sequences every variant shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/scan_params.h"
#include "iolib/api/device_graph.h"
#include "iolib/calibration/area_search.h"
#include "iolib/calibration/calibration_check.h"
#include "iolib/calibration/front_end_math.h"
#include "iolib/calibration/resolution_table.h"
#include "iolib/calibration/tone_curve.h"
#include "iolib/engine/register_io.h"
#include "platform/files.h"

namespace ostrel {

class UsbTransport;
class ScanEngine;
class ScannerModel;
class SettingsFile;
class ScanTrace;

class CalibrationEngine {
 public:
  // Lines averaged by a shading capture unless the settings file says otherwise.
  static constexpr uint32_t kDefaultLineCount = 512;
  static constexpr uint16_t kInitialGainCode = 0x4000;

  // The engine reaches the other components of its graph through `context` alone.
  explicit CalibrationEngine(DeviceContext context);
  CalibrationEngine(const CalibrationEngine&) = delete;
  CalibrationEngine& operator=(const CalibrationEngine&) = delete;

  // 1 when the whole calibration succeeded, 0 otherwise; the lamp is off on every return.
  [[nodiscard]] virtual int32_t Calibrate();
  virtual ~CalibrationEngine();
  virtual void PrepareCalibration();
  // Moving window of `window` pixels over `count` pixels of one plane: the largest window sum
  // divided by the window, and the first window sum below `threshold` (else the smallest).
  virtual void WindowStats(const uint8_t* plane, int32_t window, uint32_t& maxAverage,
                           uint32_t& lowSum, uint32_t threshold, int32_t count);
  // Front-end gain code (0..63) for a gain factor.
  virtual void GainToCode(float factor, uint16_t& code);
  // One step of the offset search; 1 when the channel is finished.
  [[nodiscard]] virtual int32_t StepOffset(uint32_t level, uint32_t low, uint32_t high,
                                           uint16_t& code);
  [[nodiscard]] virtual int32_t LineOffset();
  [[nodiscard]] virtual int32_t LineGain();
  [[nodiscard]] virtual int32_t PixelOffset();
  [[nodiscard]] virtual int32_t PixelGain();
  [[nodiscard]] virtual int32_t GrayPixelOffset();
  [[nodiscard]] virtual int32_t GrayPixelGain();
  // Tone tables into the controller's calibration memory; gammas as factors (1.0 linear).
  virtual void FillGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue);
  virtual void FillFGammaTbl(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue);
  // Leading-edge search; its result is passed back by IO_FindFirstLine.
  virtual int32_t FindFirstLine();
  // Loads the stored calibration into the controller before a scan.
  virtual void FillCalibData();
  virtual void FillFCalibData();

  // Whether a shading file or a settings key could not be written by this engine since the
  // last call (a full or failing disk, not a measurement); the call clears it.
  [[nodiscard]] bool takeFileFailure();
  // Why the first of those writes failed (missing folder, permission, full disk, ...).
  [[nodiscard]] platform::FileError fileFailureKind() const { return fileError_; }

  // What a complete calibration leaves for the selected entry: its shading files (prefix,
  // planes of W entries, kind) and its results in the entry's settings section. Empty lists: the
  // engine keeps no such data, and only the colour dark file tells.
  struct StoredShading {
    const char* prefix;
    std::size_t planes;
    ShadingKind kind;
  };
  [[nodiscard]] virtual std::vector<StoredShading> storedShading() const;
  [[nodiscard]] virtual std::vector<const char*> storedResults() const;
  // Whether the stored calibration of the selected entry can be loaded; read-only.
  [[nodiscard]] virtual CalibrationVerdict checkStoredCalibration() const;
  // Tells the user, once for each problem, that the calibration data is damaged or unreadable
  // and to calibrate again; nothing for valid or missing data.
  void reportUnusable(const CalibrationVerdict& verdict);
  // Whether the last FillCalibData found the stored calibration damaged or unreadable and so
  // loaded none of it: a page scanned now would come out wrong.
  [[nodiscard]] bool storedCalibrationRefused() const { return refusedAtLoad_; }

  // The AFE codes found or loaded last (red, green, blue).
  [[nodiscard]] uint16_t offsetCode(std::size_t channel) const { return offset_[channel % 3]; }
  [[nodiscard]] uint16_t gainCode(std::size_t channel) const { return gain_[channel % 3]; }

 protected:
  enum Channel : std::size_t { kRed = 0, kGreen = 1, kBlue = 2 };
  enum class Lamp { Off, On };

  // The graph's components, from the engine's context; valid while graphReady() holds.
  [[nodiscard]] bool graphReady() const;
  [[nodiscard]] ResolutionTable& table() const;
  [[nodiscard]] UsbTransport& transport() const;
  [[nodiscard]] ScanEngine& scanEngine() const;
  [[nodiscard]] const ScannerModel& model() const;
  [[nodiscard]] quen::ScanParams& scanParams() const;
  [[nodiscard]] RegisterImage& image() const;
  [[nodiscard]] SettingsFile settings() const;
  [[nodiscard]] ScanTrace* trace() const { return context_.graph.traceSink; }
  // False when the alternate controller's transport could not open its device.
  [[nodiscard]] bool deviceHandleValid() const;

  // The register refresh that opens every capture: registers 8-94 from the image, the
  // calibration memory address and registers 92-127 cleared. `closeCommand` false leaves the
  // command register as the refresh left it (the caller goes on with its own sequence).
  void ProgramRegisters(bool closeCommand = true);
  // Registers 8-94 of the image as one run.
  void sendRegisterRun() const { io_.sendRegisterRun(); }
  // The analog front end in the image: the offset and gain codes of the three channels (red,
  // green, blue) or of one channel (the others keep theirs), with its fixed configuration.
  void setFrontEndImage(std::span<const uint16_t, 3> offsets,
                        std::span<const uint16_t, 3> gains) const;
  void setFrontEndChannel(std::size_t channel, uint16_t offset, uint16_t gain) const;
  // The engine's own codes.
  void setFrontEndImage() const;
  void setLamp(uint8_t lamp) const;
  void setShading(uint8_t mode) const;
  void setMotorMode(uint8_t mode) const;
  // One plane lit by all LEDs of the gray timing.
  void setGrayCapture() const;
  // The shading mode of a white-shading capture: dark subtraction unless its switch in "Main"
  // turns it off.
  [[nodiscard]] uint8_t whiteShadingMode(const char* switchKey) const;
  void lampOff() const;
  // Reloads the register image, refreshes the controller, clears the offset codes and moves
  // the calibration card into place at the configured fast-step rate.
  void prepareAndPositionCard();
  // Selects the entry a calibration starts with: the 300-dpi entry in the 300-dpi-only mode,
  // else the 600-dpi entry. False when the calibration cannot run at all (no device).
  [[nodiscard]] bool beginCalibration(int16_t scanMode);
  // Turns the lamp off and reports the failure.
  [[nodiscard]] int32_t failCalibration() const;
  [[nodiscard]] bool calibratesBothResolutions() const;
  // The front-end codes stored for the selected entry by its earlier steps.
  void loadStoredCodes();
  // Runs `step` at the selected entry and, when the model calibrates both resolutions, once
  // more at the 300-dpi entry with the codes stored for it.
  template <typename Step>
  [[nodiscard]] bool atEachCalibratedEntry(Step&& step) {
    if (!step()) return false;
    if (!calibratesBothResolutions()) return true;
    table().select300();
    loadStoredCodes();
    return static_cast<bool>(step());
  }
  // After a step run at both entries: back to the 600-dpi entry and the codes stored for it,
  // so that each entry is measured with its own codes.
  void returnToFirstEntry();
  // One light source of the exposure search: the plane of the averaged capture it lights, its
  // on and off times in the table, the image register of its off time, and the gray-timing off
  // time that follows it (none for the colour LEDs, whose gray chain is rebuilt as a whole).
  struct ExposedLight {
    std::size_t plane;
    int32_t (ResolutionTable::*onTime)() const;
    int32_t (ResolutionTable::*offTime)() const;
    void (ResolutionTable::*setOffTime)(int32_t);
    uint8_t offRegister;
    void (ResolutionTable::*setGrayOffTime)(int32_t) = nullptr;
  };
  struct Exposure {
    int32_t clocks = 0;                // line period
    bool capped = false;               // the model's cap scaled the off times down
    std::array<uint32_t, 3> maxima{};  // brightest window average per light, last pass
    std::array<int32_t, 3> offTimes{};
  };
  // The LED exposure passes (at most three, a capped one ends them): `capture` fills `line` with
  // an averaged line; each light's off time is set so that its brightest window reaches the
  // white target, and the line period follows the latest off time within the model's limits.
  // The table's line period and off times and the image follow every pass; `afterPass` sees the
  // new off times. Nothing when a capture failed, a light gave no signal or the line period is
  // longer than the model allows.
  [[nodiscard]] std::optional<Exposure> searchExposure(
      const std::function<bool()>& capture, std::span<const uint8_t> line, std::size_t planeWidth,
      std::span<const ExposedLight> lights, MeasureWindow window,
      const std::function<void(const Exposure&)>& afterPass = {});
  // The front-end gain passes after the exposure: three after a capped one, else one. Each pass
  // captures (`capture` also puts the current codes into the image) and sets the gain code of
  // each plane from its brightest window; `codes[i]` belongs to plane i. The brightest window
  // averages of the last pass; nothing when a capture failed.
  [[nodiscard]] std::optional<std::array<uint32_t, 3>> searchGains(
      bool afterCappedExposure, const std::function<bool()>& capture, std::span<const uint8_t> line,
      std::size_t planeWidth, std::span<uint16_t> codes, MeasureWindow window);
  // The largest window average of one plane.
  [[nodiscard]] uint32_t brightestWindow(const uint8_t* plane, MeasureWindow window,
                                         std::size_t width);

  // How long a calibration card takes to come to rest after it was moved.
  static constexpr uint32_t kCardSettleMs = 300;
  // The end of an area search: false only when the scanner went away. A card that never shows
  // the area leaves the following steps to measure wherever it stands, once it is at rest.
  [[nodiscard]] bool settleAfterSearch(AreaSearchResult result) const;
  // Moves the card under the sensor while reading blocks of `linesPerBlock` lines of
  // `lineBytes` bytes, until the averaged first `planeWidth` pixels show `area` or `blocks`
  // blocks went by. `programCapture` sets the image up for the capture; the controller is
  // stopped on every return.
  [[nodiscard]] AreaSearchResult searchMovingCard(CardArea area, std::size_t lineBytes,
                                                  std::size_t planeWidth, int blocks,
                                                  uint32_t linesPerBlock,
                                                  const std::function<void()>& programCapture);

  // Runs `steps` at the selected entry and, when the model calibrates both resolutions, again
  // at the 300-dpi entry; the lamp is off on every return.
  [[nodiscard]] int32_t calibrateEachResolution(int16_t scanMode,
                                                const std::function<bool()>& steps);

  // The calibration of a card with a dark and a white area: the offsets with the lamp off and
  // the exposure first, then the card moved to the dark area for the offsets (lamp on), to the
  // white one for the gains, to the dark one for the dark shading and to the white one for the
  // white shading, each measured at every calibrated entry with that entry's codes.
  struct TwoAreaCard {
    std::function<bool(Lamp)> lineOffset;
    // Keeps the codes of the lamp-off pass for the searches.
    std::function<void()> keepSearchCodes;
    std::function<AreaSearchResult(CardArea)> searchArea;
    // Whether the card is given its rest before the last search for the white area rather
    // than after it.
    bool restBeforeLastWhiteSearch = false;
  };
  [[nodiscard]] int32_t calibrateOnTwoAreaCard(const TwoAreaCard& card);

  // The gray dark shading: the register image reloaded, straight tone tables, one averaged
  // gray line with the dark-shading lamp written as the gray dark table. The entries written;
  // nothing when the capture or the file failed.
  [[nodiscard]] std::optional<std::vector<uint8_t>> writeGrayDarkShading();
  // The lamp of the dark shading captures.
  [[nodiscard]] virtual Lamp darkShadingLamp() const;
  // Called after every reload of the register image in the calibration steps.
  virtual void afterRegisterReload();

  // Averaged colour line (3 x W bytes: red, green, blue planes) and averaged gray line
  // (W bytes) of `lines` captured lines. False when the capture could not be made or the
  // scanner went away during it; the buffer is then not to be used.
  [[nodiscard]] virtual bool GetOneLine(uint8_t* buffer, Lamp lamp, uint32_t lines);
  [[nodiscard]] virtual bool GetOneGrayLine(uint8_t* buffer, Lamp lamp, uint32_t lines);
  // Image registers 44-55 from the gray LED times of the selected entry.
  void loadGrayLedTimes() const;
  // Resolution the motor period of the captures is derived from.
  [[nodiscard]] virtual int32_t capturePeriodResolution() const;
  // Registers 70-71 from the stored line period: resolution x (clk + 1) x phases /
  // (timing factor x 4). Nothing when no line period is stored yet.
  void setCaptureMotorPeriod(uint32_t phases);
  // Capture buffer of `bytes` bytes; null when it cannot be had.
  [[nodiscard]] static std::unique_ptr<uint8_t[]> allocateCapture(std::size_t bytes);
  // Reads `bytes` bytes of a running capture from the image port. False when the read failed
  // or the scanner went away, so that no measurement is made of a buffer that was not filled.
  [[nodiscard]] bool readCapture(uint8_t* raw, std::size_t bytes) const;
  // Truncated mean of every position of `lines` lines of lineBytes bytes.
  static void averageLines(const uint8_t* raw, uint8_t* out, std::size_t lineBytes, uint32_t lines);
  // The end of the common capture: read (lines + 1) lines, stop the controller, average the
  // first `lines` (the extra line is discarded).
  [[nodiscard]] bool finishCapture(uint8_t* raw, uint8_t* out, std::size_t lineBytes,
                                   uint32_t lines) const;

  // Calibration memory: registers 3-5 address a bank, register 6 takes the stream.
  void loadBank(uint8_t bank, std::span<const uint8_t> bytes) const;
  void loadToneTable(uint8_t bank, const ToneTable& table) const;
  // Colour form of the tone tables (banks 2, 6, 10) and the one-channel form (bank 10) with
  // its switch key and control-point section.
  void fillColourGammaTables(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue);
  void fillGrayGammaTable(int32_t fixed, float gammaRed, float gammaGreen, float gammaBlue,
                          const char* fixKey, const char* pointSection, const char* traceName);

  // Shading data files of the selected resolution. Failures show "File Error" and give false.
  [[nodiscard]] std::string shadingPath(const char* prefix) const;
  [[nodiscard]] bool writeShadingTable(const char* prefix, std::span<const uint8_t> entries);
  [[nodiscard]] bool readShadingTable(const char* prefix, std::span<uint8_t> entries);
  [[nodiscard]] bool copyShadingTable(const char* from, const char* to, std::size_t bytes);
  static void showFileError();
  void noteFileFailure();
  // The start of a FillCalibData: false (and the problem reported) when the stored calibration
  // of the selected entry is damaged or unreadable, so that none of it is loaded.
  [[nodiscard]] bool storedCalibrationLoadable();
  // Fits a loaded table to the window and resolution of the coming scan.
  void fitToScanWindow(std::span<uint8_t> entries) const;

  // Settings. Writes go to the section of the selected resolution; false when not written.
  [[nodiscard]] bool writeResult(const char* key, long value);
  [[nodiscard]] int readResult(const char* key) const;
  [[nodiscard]] int readMain(const char* key, int defaultValue) const;
  // A capture line count from "Main": taken as 16 bits; 0 means the default.
  [[nodiscard]] uint32_t lineCount(const char* key, uint32_t defaultValue) const;

  // The width of the selected resolution, W.
  [[nodiscard]] std::size_t lineWidth() const;

  DeviceContext context_;
  RegisterIo io_;
  uint16_t offset_[3] = {0, 0, 0};
  uint16_t gain_[3] = {kInitialGainCode, kInitialGainCode, kInitialGainCode};
  uint32_t shadingLines_ = kDefaultLineCount;
  bool fileFailed_ = false;
  platform::FileError fileError_ = platform::FileError::None;
  bool refusedAtLoad_ = false;
  std::string reportedProblem_;
};

}  // namespace ostrel
