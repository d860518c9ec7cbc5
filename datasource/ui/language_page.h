// The Language page: nine picture buttons, one per interface language, outlined in white (the
// language in use in blue) and in red under the mouse; a click chooses the language and closes
// the sheet with it.
#pragma once

#include <array>

#include "datasource/resources/resource_ids.h"
#include "datasource/ui/canvas.h"
#include "datasource/ui/dialog_model.h"
#include "datasource/ui/sheet_commands.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {

class LanguagePage : public DialogModel {
 public:
  // Picture-button controls by language index (English, French, Spanish, Italian, German,
  // Chinese traditional, Chinese simplified, Japanese, Dutch).
  static constexpr std::array<int, 9> kButtonIds = {1131, 1138, 1137, 1136, 1135,
                                                    1132, 1134, 1133, 1158};
  static constexpr std::array<int, 9> kButtonBitmaps = {IDB_LANGUAGE_ENGLISH,
                                                        IDB_LANGUAGE_FRENCH,
                                                        IDB_LANGUAGE_SPANISH,
                                                        IDB_LANGUAGE_ITALIAN,
                                                        IDB_LANGUAGE_GERMAN,
                                                        IDB_LANGUAGE_CHINESE_TRADITIONAL,
                                                        IDB_LANGUAGE_CHINESE_SIMPLIFIED,
                                                        IDB_LANGUAGE_JAPANESE,
                                                        IDB_LANGUAGE_DUTCH};

  static constexpr int kFirstLanguageId = 1210;  // English; the index adds to it
  static constexpr Rgb kCurrentLanguage{0, 70, 200};

  LanguagePage(UiContext& context, SheetCommands& sheet);

  // Window creation. The rectangles are the buttons' in page client pixels, by language
  // index; without them they follow the template at 6 x 13 dialog base units.
  void initialise(const std::array<PixelRect, 9>* buttonRects = nullptr);

  [[nodiscard]] int hitTest(int x, int y) const;
  void paint();
  void onMouseMove(int x, int y);
  void onLeftButtonDown(int x, int y);
  void onCancel() { sheet_.sendCommand(kCommandCancel); }

  // The page's own drawing surface, where the outlines are drawn.
  [[nodiscard]] Canvas& surface() { return surface_; }
  [[nodiscard]] int selection() const { return selection_; }  // 1-based, -1 before a click
  [[nodiscard]] int hover() const { return hover_; }
  [[nodiscard]] UiCursor cursor() const { return cursor_; }
  [[nodiscard]] const std::array<PixelRect, 9>& buttonRects() const { return rects_; }

 private:
  void outline(int index, Rgb colour);
  [[nodiscard]] int current() const;
  [[nodiscard]] Rgb restingColour(int index) const;

  UiContext& context_;
  SheetCommands& sheet_;
  std::array<PixelRect, 9> rects_{};
  int selection_ = -1;
  int hover_ = -1;
  UiCursor cursor_ = UiCursor::kArrow;
  Canvas surface_;
};

}  // namespace dunmere
