// Where the contact image sensor's pixels are, per sensor class. The sheet's left edge lies on
// the first usable pixel; the sensor reaches a few pixels beyond both ends of the usable range.
#pragma once

#include "sim/model_catalog.h"

namespace sim {

struct SensorGeometry {
  int nativeDpi;    // pixel pitch of the sensor
  int firstUsable;  // native pixel under the sheet's left edge
  int usableWidth;  // native pixels across the feeder
  int totalPixels;  // physical pixels, margins included
};

inline constexpr int kSensorMarginPixels = 24;

[[nodiscard]] constexpr SensorGeometry sensorGeometry(SensorClass sensor) {
  switch (sensor) {
    case SensorClass::A4:
      return {600, 23, 5184, 23 + 5184 + kSensorMarginPixels};
    case SensorClass::Card:
      return {600, 22, 1344, 22 + 1344 + kSensorMarginPixels};
    case SensorClass::A6:
      return {600, 23, 2496, 23 + 2496 + kSensorMarginPixels};
    case SensorClass::A5:
      return {600, 23, 3072, 23 + 3072 + kSensorMarginPixels};
    case SensorClass::Dpi300:
      return {300, 4, 2592, 4 + 2592 + kSensorMarginPixels};
  }
  return {600, 23, 2496, 23 + 2496 + kSensorMarginPixels};
}

}  // namespace sim
