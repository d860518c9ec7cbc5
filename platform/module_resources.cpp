// The table of resource files a module compiled in, registered once when the module loads.
#include "platform/module_resources.h"

namespace platform {
namespace {

std::span<const EmbeddedResource>& registeredResources() {
  static std::span<const EmbeddedResource> resources;
  return resources;
}

}  // namespace

void registerEmbeddedResources(std::span<const EmbeddedResource> resources) {
  registeredResources() = resources;
}

std::span<const uint8_t> embeddedResource(ModuleResourceType type, int resourceId) {
  for (const EmbeddedResource& r : registeredResources())
    if (r.type == type && r.id == resourceId) return {r.bytes, r.size};
  return {};
}

int embeddedModuleIconId() {
  int lowest = 0;
  for (const EmbeddedResource& r : registeredResources())
    if (r.type == ModuleResourceType::kIcon && (lowest == 0 || r.id < lowest)) lowest = r.id;
  return lowest;
}

}  // namespace platform
