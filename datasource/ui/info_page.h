// The Information page: what the I/O library reports about the scanner connection, the version
// and date of the library file, the scanner picture and the about notice.
#pragma once

#include <string>

#include "datasource/ui/dialog_model.h"
#include "datasource/ui/sheet_commands.h"
#include "datasource/ui/ui_context.h"

namespace dunmere {

class InfoPage : public DialogModel {
 public:
  InfoPage(UiContext& context, SheetCommands& sheet);

  void initialise();
  // Device refresh, each time the page becomes the active page.
  void onActivate();
  void onCancel() { sheet_.sendCommand(kCommandCancel); }
  // Help on this page shows nothing and counts as handled.
  bool onHelp(int) { return true; }

  // Where the scanner picture sits, in dialog units (centred in the left half of its frame).
  [[nodiscard]] int pictureX() const { return pictureX_; }
  [[nodiscard]] int pictureY() const { return pictureY_; }
  // The I/O library file whose version and date the page shows: the one in the system folder,
  // else the one loaded.
  [[nodiscard]] std::string libraryPath() const;

 private:
  UiContext& context_;
  SheetCommands& sheet_;
  int pictureX_ = 0;
  int pictureY_ = 0;
};

}  // namespace dunmere
