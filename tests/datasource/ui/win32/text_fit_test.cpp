// Every text of the control panel, the calibration dialog and the progress window fits its
// control in each of the nine languages: the windows are built as the native views build them,
// with the fonts they ask for, and each text is measured with its control's own font. Labels
// may wrap within their height; buttons, radio buttons, check boxes and list entries get one
// line. Runs under Wine on a display (the Chinese and Japanese faces replaced by a CJK font).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datasource/scan/io_library.h"
#include "datasource/ui/calibration_dialog.h"
#include "datasource/ui/custom_settings_page.h"
#include "datasource/ui/info_page.h"
#include "datasource/ui/native_dialog_driver.h"
#include "datasource/ui/progress_dialog.h"
#include "datasource/ui/text_table.h"
#include "platform/native_dialog.h"
#include "platform/profile.h"
#include "platform/win32/wide_text.h"

namespace dunmere {
namespace {

constexpr int kLanguages[] = {1210, 1211, 1212, 1213, 1214, 1215, 1216, 1217, 1218};
// Pixels a button's face keeps free around its text: its edges and the focus rectangle.
constexpr int kPushButtonMargin = 8;
// Room beside the text of a radio button or check box: the box and the gap after it, the focus
// rectangle at the far side.
constexpr int kCheckMarkRoom = 19;

struct Misfit {
  int language;
  std::string dialog;
  int control;
  std::string text;
  // Pixels. A label that wraps needs its one-line width, and its height as wrapped.
  int neededWidth, neededHeight, width, height;
};

class NoSheet : public SheetCommands {
 public:
  void sendCommand(int) override {}
  void postCommand(int) override {}
};

class Measurer {
 public:
  Measurer(int language, std::string dialog, std::vector<Misfit>& misfits)
      : language_(language), dialog_(std::move(dialog)), misfits_(misfits) {}

  void check(HWND window) {
    EnumChildWindows(window, &Measurer::visit, reinterpret_cast<LPARAM>(this));
  }

 private:
  static BOOL CALLBACK visit(HWND child, LPARAM self) {
    reinterpret_cast<Measurer*>(self)->checkControl(child);
    return TRUE;
  }

  void checkControl(HWND control) {
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (!(style & WS_VISIBLE)) return;
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    const std::wstring kind = className;
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const int id = GetDlgCtrlID(control);
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      const LONG type = style & SS_TYPEMASK;
      if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
        const std::wstring text = windowText(control);
        if (!text.empty()) {
          checkGlyphs(dc, id, text);
          RECT need{0, 0, client.right, 0};
          const UINT prefix = style & SS_NOPREFIX ? DT_NOPREFIX : 0;
          DrawTextW(dc, text.c_str(), -1, &need,
                    DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | prefix);
          if (need.right > client.right || need.bottom > client.bottom)
            add(id, text, lineWidth(dc, text, !prefix), need.bottom, client);
        }
      }
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      const LONG type = style & BS_TYPEMASK;
      int room = client.right;
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
        room -= kPushButtonMargin;
      else if (type == BS_AUTORADIOBUTTON || type == BS_AUTOCHECKBOX)
        room -= kCheckMarkRoom;
      else
        room = -1;
      const std::wstring text = windowText(control);
      if (room >= 0 && !text.empty()) {
        checkGlyphs(dc, id, text);
        const int width = lineWidth(dc, text, true);
        if (width > room) add(id, text, width, 0, {0, 0, room, client.bottom});
      }
    } else if (_wcsicmp(kind.c_str(), L"ComboBox") == 0) {
      const int room = client.right - GetSystemMetrics(SM_CXVSCROLL) - kPushButtonMargin;
      const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        std::wstring item(static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0)),
                          L'\0');
        SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        const int width = lineWidth(dc, item, false);
        if (width > room) add(id, item, width, 0, {0, 0, room, client.bottom});
      }
    }
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
  }

  // Every character has a glyph in the control's font (a Chinese or Japanese text in a face
  // without them would be measured, and shown, as empty boxes).
  void checkGlyphs(HDC dc, int id, const std::wstring& text) {
    std::vector<WORD> glyphs(text.size());
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
      return;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (glyphs[i] == 0xFFFF && text[i] > 0x2000) {
        misfits_.push_back(
            {language_, dialog_ + " (no glyph)", id, platform::win32::fromWide(text), 0, 0, 0, 0});
        return;
      }
  }

  static std::wstring windowText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
  }

  static int lineWidth(HDC dc, const std::wstring& text, bool mnemonics) {
    RECT need{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &need,
              DT_CALCRECT | DT_SINGLELINE | (mnemonics ? 0 : DT_NOPREFIX));
    return need.right;
  }

  void add(int id, const std::wstring& text, int width, int height, const RECT& room) {
    misfits_.push_back({language_, dialog_, id, platform::win32::fromWide(text), width, height,
                        static_cast<int>(room.right), static_cast<int>(room.bottom)});
  }

  int language_;
  std::string dialog_;
  std::vector<Misfit>& misfits_;
};

void measure(const DialogModel& model, int language, const std::string& name,
             const std::set<int>& canvases, std::vector<Misfit>& misfits) {
  auto view = platform::createNativeDialog(describeDialog(model, language, canvases), nullptr,
                                           false, nullptr);
  ASSERT_TRUE(view) << name;
  mirrorDialog(model, *view);
  Measurer(language, name, misfits).check(static_cast<HWND>(view->window()));
}

TEST(TextFit, EveryTextFitsItsControlInEveryLanguage) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("quen-text-fit-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::string settings = (folder / "Ostrel.INI").string();
  std::vector<Misfit> misfits;
  for (const int language : kLanguages) {
    ASSERT_TRUE(
        platform::writeProfileString(settings, "MAIN", "Language", std::to_string(language)));
    IoLibrary io;  // none loaded: what the pages show without a scanner
    quen::ScanParams params{};
    params.scanMode = 4;
    params.resolution = 300;
    params.right = 350;
    params.bottom = 220;
    UiServices services;
    UiContext context{io,       params, settings, (folder / "Ostrel.hlp").string(),
                      services, {},     nullptr};
    NoSheet sheet;

    CustomSettingsPage custom(context, sheet);
    custom.initialise();
    custom.onTimer(CustomSettingsPage::kTimerId);  // the paper-sensor line
    measure(custom, language, "Custom Settings", {700, 1103, 1104}, misfits);

    InfoPage info(context, sheet);
    info.initialise();
    info.onActivate();
    measure(info, language, "Information", {}, misfits);

    CalibrationDialog calibration(io, 0, language);
    calibration.initialise();
    measure(calibration, language, "Calibration", {}, misfits);

    ProgressDialog progress(services, language, 4, true, 1000, 1000, 196, 238);
    ASSERT_TRUE(progress.create());
    measure(progress, language, "Progress", {ProgressDialog::kThumbnailBox}, misfits);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);

  std::ostringstream report;
  for (const Misfit& m : misfits)
    report << m.language << " " << m.dialog << " control " << m.control << " \"" << m.text
           << "\": needs " << m.neededWidth << " x " << m.neededHeight << " px, has " << m.width
           << " x " << m.height << "\n";
  EXPECT_TRUE(misfits.empty()) << report.str();
}

}  // namespace
}  // namespace dunmere
