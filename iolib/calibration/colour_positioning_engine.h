// Calibration of colour models whose card has a dark and a white area: the card is moved to the
// dark area for the offsets and dark shading (measured with the lamp on) and to the white area
// for the exposure, gains and white shading.
#pragma once

#include "iolib/calibration/area_search.h"
#include "iolib/calibration/colour_engine.h"

namespace ostrel {

class ColourPositioningEngine : public ColourEngine {
 public:
  explicit ColourPositioningEngine(DeviceContext context);
  ~ColourPositioningEngine() override;
  [[nodiscard]] int32_t Calibrate() override;
  // The variant's offset search takes the lamp state and is called directly; this slot keeps
  // the base behaviour.
  [[nodiscard]] int32_t LineOffset() override;
  using ColourEngine::LineOffset;

 protected:
  // Moves the card under the sensor until the area shows, at most 50 blocks of 50 lines.
  [[nodiscard]] AreaSearchResult searchArea(CardArea area);
  [[nodiscard]] int32_t capturePeriodResolution() const override;
  [[nodiscard]] Lamp darkShadingLamp() const override;

 private:
  // The codes of the first, lamp-off pass, used while searching.
  uint16_t keptOffset_[3] = {0, 0, 0};
  uint16_t keptGain_[3] = {0, 0, 0};
};

}  // namespace ostrel
