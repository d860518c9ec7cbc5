// Hit testing, outlines and the choice of the Language page.
#include "datasource/ui/language_page.h"

namespace dunmere {

// The surface covers the template's size: 346 units give 519 pixels and 262 give 425, the fraction
// being dropped.
LanguagePage::LanguagePage(UiContext& context, SheetCommands& sheet)
    : DialogModel(kTemplateLanguage),
      context_(context),
      sheet_(sheet),
      surface_(dialogUnitsToPixelsX(346), dialogUnitsToPixelsY(262), Rgb{212, 208, 200}) {}

// Must run before hit testing or painting, because the rectangles start out all zero.
void LanguagePage::initialise(const std::array<PixelRect, 9>* buttonRects) {
  if (buttonRects) {
    rects_ = *buttonRects;
    return;
  }
  for (std::size_t i = 0; i < kButtonIds.size(); ++i) {
    const ControlTemplate* c = dialogTemplate().find(kButtonIds[i]);
    if (!c) continue;
    const int left = dialogUnitsToPixelsX(c->x), top = dialogUnitsToPixelsY(c->y);
    // Position and size are converted separately, each rounding down. For English, x 16 and width
    // 68 give 24 to 126, and y 13 and height 36 give 21 to 79.
    rects_[i] = {left, top, left + dialogUnitsToPixelsX(c->width),
                 top + dialogUnitsToPixelsY(c->height)};
  }
}

int LanguagePage::hitTest(int x, int y) const {
  for (std::size_t i = 0; i < rects_.size(); ++i)
    if (rects_[i].contains(x, y)) return static_cast<int>(i);
  return -1;
}

// Each outline uses the same geometry, so drawing in another colour replaces the previous one.
void LanguagePage::outline(int index, Rgb colour) {
  if (index < 0 || index >= static_cast<int>(rects_.size())) return;
  surface_.setPen({colour, 3, PenStyle::kSolid});
  surface_.frameRect(rects_[static_cast<std::size_t>(index)].inflated(4));
}

// The language in use: the page would otherwise not tell which of the nine is chosen.
int LanguagePage::current() const { return context_.languageId() - kFirstLanguageId; }

Rgb LanguagePage::restingColour(int index) const {
  return index == current() ? kCurrentLanguage : kWhite;
}

void LanguagePage::paint() {
  for (int i = 0; i < static_cast<int>(rects_.size()); ++i) outline(i, restingColour(i));
}

// Redraws outlines only when the hovered button changes, which avoids repainting on each movement
// inside one button.
void LanguagePage::onMouseMove(int x, int y) {
  const int index = hitTest(x, y);
  if (index < 0) {
    cursor_ = UiCursor::kArrow;
    context_.services.setCursor(cursor_);
    if (hover_ >= 0) outline(hover_, restingColour(hover_));
  } else {
    cursor_ = UiCursor::kLanguageHand;
    context_.services.setCursor(cursor_);
    if (index != hover_) {
      if (hover_ >= 0) outline(hover_, restingColour(hover_));
      outline(index, kRed);
    }
  }
  // Updated last, since the branches above need the previous button to restore its colour.
  hover_ = index;
}

void LanguagePage::onLeftButtonDown(int x, int y) {
  const int index = hitTest(x, y);
  if (index < 0) return;
  // Stored 1-based, so the first button gives 1, and set before the command is posted so that its
  // handler can read it.
  selection_ = index + 1;
  sheet_.postCommand(kCommandOk);
}

}  // namespace dunmere
