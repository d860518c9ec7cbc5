// The host's identity as it introduced itself, and its window.
#include "datasource/twain/host_binding.h"

#include <cstring>

#include "common/text_compare.h"

namespace dunmere {

std::string boundedText(const char* field, std::size_t fieldSize) {
  if (!field) return {};
  // strnlen stops at fieldSize, so a name that fills its field without a terminator is never read
  // past the end.
  return std::string(field, strnlen(field, fieldSize));
}

void HostBinding::rememberHost(const twain::TW_IDENTITY* origin) {
  if (origin) {
    // A full copy, so productName() and notify() never depend on the host keeping its structure.
    std::memcpy(&hostIdentity_, origin, sizeof hostIdentity_);
  } else {
    // Zeroing clears an earlier host's name: productName() is then empty.
    hostIdentity_ = twain::TW_IDENTITY{};
  }
}

void HostBinding::enableWindow(bool enabled) const {
  if (window_) platform::enableWindow(window_, enabled);
}

std::string HostBinding::productName() const {
  return boundedText(hostIdentity_.ProductName, sizeof hostIdentity_.ProductName);
}

bool HostBinding::is(const char* productName) const {
  return quen::equalsIgnoringCase(this->productName(), productName);
}

}  // namespace dunmere
