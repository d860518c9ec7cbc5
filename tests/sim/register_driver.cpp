// The tests' register-level driver.
#include "tests/sim/register_driver.h"

#include <algorithm>
#include <numeric>

namespace sim_test {

// Takes ownership of the device, which may be null. Check valid() before any other call, because
// the rest dereference it unchecked.
RegisterDriver::RegisterDriver(std::unique_ptr<platform::sti::Device> device)
    : device_(std::move(device)) {}

// Nothing is checked here, so tests can send malformed packets on purpose. A negative result means
// refusal.
platform::sti::Result RegisterDriver::packet(const Bytes& bytes) {
  return device_->rawWrite(bytes.data(), uint32_t(bytes.size()));
}

bool RegisterDriver::write(uint8_t reg, uint8_t value) {
  return packet({0, reg, 0, 1, value}) >= 0;
}

// Both bytes travel in one packet: 600 written to register 72 puts 0x02 in 72 and 0x58 in 73.
bool RegisterDriver::write16(uint8_t reg, uint16_t value) {
  return writeRun(reg, {uint8_t(value >> 8), uint8_t(value & 0xFF)});
}

// Command 2 increments the address within a packet, and the start register moves on by the bytes
// already sent. The first refused packet ends the run, with earlier packets already delivered.
// Empty data sends nothing and succeeds.
bool RegisterDriver::writeRun(uint8_t reg, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 60) {
    const size_t n = std::min<size_t>(60, data.size() - at);
    Bytes p = {2, uint8_t(reg + at), uint8_t(n >> 8), uint8_t(n)};
    p.insert(p.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    if (packet(p) < 0) return false;
  }
  return true;
}

// Command 0 keeps the address fixed, so each packet names the same register. This suits the
// calibration data port, register 6.
bool RegisterDriver::writeStream(uint8_t reg, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 60) {
    const size_t n = std::min<size_t>(60, data.size() - at);
    Bytes p = {0, reg, uint8_t(n >> 8), uint8_t(n)};
    p.insert(p.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    if (packet(p) < 0) return false;
  }
  return true;
}

// Each request is fetched in full before the next is sent, since an unfinished one counts as a
// protocol error. A short read discards everything. A count of 0 also gives an empty result, so
// callers cannot tell it from failure.
Bytes RegisterDriver::read(uint8_t reg, uint32_t count, bool increment) {
  Bytes out(count);
  for (uint32_t at = 0; at < count;) {
    const uint32_t n = std::min<uint32_t>(65535, count - at);
    if (packet({uint8_t(increment ? 3 : 1), uint8_t(increment ? reg + at : reg), uint8_t(n >> 8),
                uint8_t(n)}) < 0)
      return {};
    uint32_t got = n;
    if (device_->rawRead(out.data() + at, got) < 0 || got != n) return {};
    at += n;
  }
  return out;
}

int RegisterDriver::readRegister(uint8_t reg) {
  const Bytes b = read(reg, 1);
  return b.empty() ? -1 : b[0];
}

bool RegisterDriver::loadBank(int bank, const Bytes& data) {
  // The bank and offset 0 must be set first, because the stream goes wherever they point.
  return writeRun(3, {uint8_t(bank), 0, 0}) && writeStream(6, data);
}

int outputPixels(const CaptureConfig& c) {
  const int n = std::max(0, int(c.windowEnd) - int(c.windowStart));
  // Code 1 divides by 1.5, which an integer table cannot hold. Its 0 entry is never used as a
  // divisor, as the return line handles that code apart: 2496 pixels give 1664. The code must be 0
  // to 7.
  static constexpr int kFactor[8] = {1, 0, 2, 3, 4, 6, 8, 12};
  return c.divider == 1 ? n * 2 / 3 : n / kFactor[c.divider];
}

int planeBytes(const CaptureConfig& c) {
  // Incomplete bytes are dropped: 2499 one-bit pixels give 312 bytes, and the last three are lost.
  return c.eightBit ? outputPixels(c) : outputPixels(c) / 8;
}

bool startCapture(RegisterDriver& d, const CaptureConfig& c) {
  // The array is indexed by register number, but only 8 to 94 are sent.
  Bytes r(128, 0);
  r[9] = uint8_t((c.eightBit ? 0x18 : 0) | c.divider);
  r[11] = c.register11;
  const auto put16 = [&](int at, uint16_t v) {
    r[size_t(at)] = uint8_t(v >> 8);
    r[size_t(at) + 1] = uint8_t(v);
  };
  put16(30, uint16_t(c.windowStart - 2));
  put16(32, c.linePeriod);
  put16(34, c.windowStart);
  put16(36, c.windowEnd);
  r[38] = c.planes == 3 ? 21 : 20;
  r[41] = c.lamp;
  // The six LED times fill registers 44 to 55, an on and off pair for each light source.
  for (int i = 0; i < 6; ++i) put16(44 + 2 * i, c.led[size_t(i)]);
  for (int i = 0; i < 3; ++i) {
    r[size_t(56 + i)] = c.offset[size_t(i)];
    r[size_t(59 + i)] = c.gain[size_t(i)];
  }
  r[64] = 0x40;
  r[66] = c.shading;
  r[67] = c.clockMode;
  r[68] = c.clockScale;
  r[69] = c.motorMode;
  put16(70, c.motorPeriod);
  put16(72, 600);
  put16(74, c.topMargin);
  r[90] = c.register90;
  // The chain stops at the first refused write. The start command comes last, once the whole
  // set-up is in place.
  return d.write(24, 24) && d.write(7, 0x20) && d.write(25, 6) &&
         d.writeRun(8, Bytes(r.begin() + 8, r.begin() + 95)) && d.write(7, 0) && d.write(7, 3);
}

Bytes readLines(RegisterDriver& d, const CaptureConfig& c, int lines) {
  return d.read(0, uint32_t(lines) * uint32_t(c.planes) * uint32_t(planeBytes(c) + 2));
}

Bytes planeOf(const Bytes& raw, const CaptureConfig& c, int line, int plane) {
  // Planes of a line follow one another, each with two trailer bytes, so the stride is two more
  // than the data. The raw data must contain the requested line.
  const size_t stride = size_t(planeBytes(c)) + 2;
  const size_t at = (size_t(line) * size_t(c.planes) + size_t(plane)) * stride;
  return Bytes(raw.begin() + std::ptrdiff_t(at),
               raw.begin() + std::ptrdiff_t(at + size_t(planeBytes(c))));
}

std::vector<double> averagePlane(const Bytes& raw, const CaptureConfig& c, int lines, int plane) {
  std::vector<double> sum(size_t(planeBytes(c)), 0.0);
  for (int line = 0; line < lines; ++line) {
    const Bytes p = planeOf(raw, c, line, plane);
    for (size_t i = 0; i < p.size(); ++i) sum[i] += p[i];
  }
  for (double& v : sum) v /= lines;
  return sum;
}

double mean(const std::vector<double>& values, size_t from, size_t to) {
  // The default end, SIZE_MAX, is cut to the size here. An empty range gives 0 instead of a
  // division by zero.
  to = std::min(to, values.size());
  if (from >= to) return 0;
  return std::accumulate(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to),
                         0.0) /
         double(to - from);
}

CaptureConfig pageConfig(const PageRequest& p) {
  CaptureConfig c;
  const int q = p.optical / p.resolution;  // integer, as the engine computes it
  const int b = p.colour ? 3 : 1;
  // Divider code by resolution.
  static constexpr std::pair<int, uint8_t> kDivider600[] = {{400, 1}, {300, 2}, {200, 3}, {150, 4},
                                                            {100, 5}, {75, 6},  {50, 7}};
  // A resolution not in the table, such as 600, keeps divider code 0.
  for (const auto& [resolution, code] : kDivider600) {
    if (resolution == p.resolution) c.divider = code;
  }
  // The defaults give 600 * 2952 * 3 / 2952 = 1800, and 300 dpi halves that to 900. The product is
  // formed in 64 bits so that it cannot overflow before the division.
  const uint32_t motor = uint32_t(uint64_t(p.optical) * (p.linePeriod + 1u) * uint32_t(b) /
                                  (uint32_t(p.timingFactor) * 4u));
  c.motorPeriod = uint16_t(motor / uint32_t(std::max(1, q)));
  // True for exactly two thirds of the optical resolution, such as 400 of 600. The integer
  // quotient is 1 there, so this case needs clock scaling and its own factor of 1.5 below.
  if (p.resolution * 3 == p.optical * 2) {
    c.clockMode = 0xFE;
    c.clockScale = 3;
  }
  c.planes = b;
  c.lamp = p.colour ? 2 : 3;
  c.linePeriod = p.linePeriod;
  // In colour the three LEDs share the same times, one plane each. For a single plane they light
  // in turn within the line, without overlap.
  c.led = p.colour ? std::array<uint16_t, 6>{10, 810, 10, 810, 10, 810}
                   : std::array<uint16_t, 6>{10, 300, 310, 600, 610, 900};
  c.motorMode = 0x13;
  c.windowStart = uint16_t(p.firstPixel + int(p.leftInches * p.optical + 0.5));
  const double factor = p.resolution * 3 == p.optical * 2 ? 1.5 : double(std::max(1, q));
  // The window is counted in optical pixels, so the output width is scaled up: 1000 pixels at 400
  // dpi need 1500, which outputPixels turns back into 1000.
  c.windowEnd = uint16_t(c.windowStart + int(p.widthPixels * factor + 0.5));
  c.topMargin = uint16_t(p.topInches * p.optical + 0.5);
  return c;
}

}  // namespace sim_test
