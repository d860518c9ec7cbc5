// The scanner models the virtual scanner can stand in for: USB identity, the descriptions the
// still-image service lists, and the hardware facts the controller model needs (sensor class,
// paper-sensor polarity, motor timing factor). One row per physical device; model keys that name
// the same device share a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

// Contact-image-sensor families. Each fixes the native pixel pitch, where the usable pixels
// start and how many there are (see sensor_geometry.h).
enum class SensorClass { A4, Card, A6, A5, Dpi300 };

struct HardwareModel {
  const char* key;    // canonical model key
  const char* alias;  // second key for the same device, or nullptr
  uint16_t vendorId;
  uint16_t productId;
  const char* vendorText;   // vendor description listed by the still-image service
  const char* productText;  // device description listed by the still-image service
  int paperSensorPolarity;  // 0: status bit 0 clear while paper is at the entry
  int timingFactor;         // motor steps per quarter inch (see motor_model.h)
  int fastStep;             // clocks per motor step of the initial fast-step register value
  SensorClass sensor;
  bool fourLightSources;     // register 90 = 150 switches the green slot to the fourth source
  bool alternateController;  // served by the alternate controller model, not by this one
};

[[nodiscard]] std::span<const HardwareModel> allModels();
// Case-insensitive match of the whole key against the keys and aliases; nullptr when unknown.
[[nodiscard]] const HardwareModel* findModel(const std::string& key);

}  // namespace sim
