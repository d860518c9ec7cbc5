// Ideal-scanner rendering (skeleton).
#include "sim/ground_truth.h"

namespace sim {
std::vector<uint8_t> renderGroundTruth(const Sheet&, const GroundTruthRequest&) { return {}; }
double idealLevel(double reflectance) { return reflectance / 0.92 * 239.0; }
}  // namespace sim
