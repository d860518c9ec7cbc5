// Finishing a scanned card in the tool.
#include "tools/quenscan/page_finish.h"

#include <utility>

#include "common/card_finish.h"

namespace quenscan {

// Finishes a page through the shared card code, which reads the pixels by pointer and puts its
// result in a separate page. With no step asked for it succeeds at once; an empty page fails. Size
// and pixels are replaced together only after success, so a failure leaves the page as it was.
bool finishPage(Image& page, const PageFinish& finish) {
  if (!finish.crop && !finish.deskew && !finish.upsideDown) return true;
  if (page.width == 0 || page.height == 0) return false;
  using quen::finish::Layout;
  const Layout layout = page.bitsPerSample == 1     ? Layout::Bits1
                        : page.samplesPerPixel == 3 ? Layout::Rgb24
                                                    : Layout::Gray8;
  const quen::finish::PageView view{page.pixels.data(), std::ptrdiff_t(page.bytesPerRow()),
                                    page.width, page.height, layout};
  quen::finish::FinishOptions options;
  options.crop = finish.crop;
  options.deskew = finish.deskew;
  options.upsideDown = finish.upsideDown;
  quen::finish::FinishedPage out;
  if (!quen::finish::finishPage(view, options, out)) return false;
  page.width = out.width;
  page.height = out.height;
  page.pixels = std::move(out.pixels);
  return true;
}

}  // namespace quenscan
