// Shared objects have no resource section: the pictures are decoded from the copies of the
// resource files the module compiled in.
#include "platform/module_resources.h"
#include "platform/picture_files.h"

namespace platform {

ModulePicture moduleBitmap(int resourceId) {
  return decodeBitmapFile(embeddedResource(ModuleResourceType::kBitmap, resourceId));
}

ModulePicture moduleIcon(int resourceId, int size, uint8_t red, uint8_t green, uint8_t blue) {
  return decodeIconFile(embeddedResource(ModuleResourceType::kIcon, resourceId), size, red, green,
                        blue);
}

}  // namespace platform
