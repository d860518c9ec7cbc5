// The process-wide register image.
#include "iolib/engine/register_image.h"

namespace ostrel {

RegisterImage& registerImage() {
  static RegisterImage image;
  return image;
}

}  // namespace ostrel
