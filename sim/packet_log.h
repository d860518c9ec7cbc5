// The decoded record of every packet the virtual controller received or answered, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PacketLogEntry {
  enum class Kind {
    Write,        // register write packet (command 0 or 2) with its data bytes
    ReadRequest,  // read request header (command 1 or 3)
    ReadData,     // bytes served by one raw read
    Error,        // a malformed packet or transfer; `error` says why
  };
  Kind kind = Kind::Write;
  uint8_t command = 0;     // header byte 0 (for ReadData: the pending request's command)
  uint8_t reg = 0;         // first register of the packet
  bool increment = false;  // commands 2 and 3
  uint32_t count = 0;      // bytes written, requested or served
  // Written bytes; for ReadData the served bytes unless they came from the image data port
  // (register 0), whose data is not kept.
  std::vector<uint8_t> values;
  std::string error;
};

}  // namespace sim
