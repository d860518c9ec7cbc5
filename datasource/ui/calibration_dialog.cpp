// The calibration dialog's texts and its Calibrate, Clean and Cancel handling.
#include "datasource/ui/calibration_dialog.h"

#include "datasource/scan/acquisition.h"
#include "datasource/scan/io_library.h"
#include "datasource/ui/text_table.h"
#include "platform/message_box.h"

namespace dunmere {
namespace {

// Fills the dialog's texts from the language table and turns its commands into scanner work.
// Calibrating and cleaning follow one path: prompt until the sensor sees a sheet, run the
// operation through the IoLibrary, then mark the dialog as ended. The numbers below are rows of
// the text table. Texts must be initialised before a command is handled, because the result
// message uses the dialog's caption as its title.
constexpr int kRowCalibrated = 1;
constexpr int kRowInsertItem = 2;
constexpr int kRowCalibrationFailed = 3;
constexpr int kRowCancel = 21;
constexpr int kRowCaption = 23;
constexpr int kRowExplanation = 24;
constexpr int kRowInsertCard = 25;
constexpr int kRowCleaning = 26;
// The scan error messages that also say why a calibration failed.
constexpr int kRowNotConnected = 4;
constexpr int kRowPaperJam = 8;
constexpr int kRowDiskError = 9;
constexpr int kRowPortBusy = 10;

// Expects a result other than 1, which calibrate treats as success. Codes without a message of
// their own get the general failure text.
int failureRow(int result) {
  switch (result) {
    case kCalibrationDeviceFault:
      return kRowNotConnected;
    case kCalibrationBusy:
      return kRowPortBusy;
    case kCalibrationFileError:
      return kRowDiskError;
    case kCalibrationPaperJam:
      return kRowPaperJam;
    default:
      return kRowCalibrationFailed;
  }
}

// Asks for a sheet while the sensor sees none, at most kMaxPaperPrompts times. True when a sheet
// is there; false on Cancel or when the prompts ran out.
bool waitForSheet(IoLibrary& io, platform::WindowHandle owner, const std::string& prompt) {
  // The sensor is read before each prompt, so a sheet already in place raises no question. It is
  // also read once more after the last permitted prompt, before the limit gives up.
  for (int prompts = 0; io.isPaperOn() == 0; ++prompts) {
    if (prompts == kMaxPaperPrompts) return false;
    if (platform::showMessageBox(owner, prompt, "", platform::MessageBoxButtons::OkCancel) ==
        platform::MessageBoxAnswer::Cancel) {
      return false;
    }
  }
  return true;
}

}  // namespace

CalibrationDialog::CalibrationDialog(IoLibrary& io, int paperSource, int languageId,
                                     platform::WindowHandle owner)
    : DialogModel(kTemplateCalibration),
      io_(io),
      paperSource_(paperSource),
      languageId_(languageId),
      owner_(owner) {}

void CalibrationDialog::initialise() {
  caption = TextTable::text(kRowCaption, languageId_);
  control(kCancelButton).text = TextTable::text(kRowCancel, languageId_);
  control(721).text = TextTable::text(kRowExplanation, languageId_);
  control(722).text = TextTable::text(kRowInsertCard, languageId_);
  control(723).text = TextTable::text(kRowCleaning, languageId_);
  // English, French, Spanish and Italian keep the template's button texts.
  if (languageId_ >= 1214 && languageId_ <= 1218) {
    control(kCalibrateButton).text = TextTable::calibrateButtonText(languageId_);
    control(kCleanButton).text = TextTable::cleanButtonText(languageId_);
  }
}

void CalibrationDialog::calibrate(int promptRow) {
  if (waitForSheet(io_, owner_, TextTable::text(promptRow, languageId_))) {
    const int result = io_.calibrate(paperSource_);
    // Only 1 counts as success, so 0 and unknown codes lead to the error message.
    const bool ok = result == 1;
    platform::showMessageBox(
        owner_, TextTable::text(ok ? kRowCalibrated : failureRow(result), languageId_), caption,
        platform::MessageBoxButtons::Ok,
        ok ? platform::MessageBoxIcon::Information : platform::MessageBoxIcon::Error);
  }
  // Reached after success, failure and a cancelled prompt alike, so the Ok answer says that the
  // command is finished, not that calibration worked.
  end(DialogAnswer::Ok);
}

// Differs from onOk only in the text that asks for the sheet.
void CalibrationDialog::onCalibrate() { calibrate(kRowInsertCard); }
void CalibrationDialog::onOk() { calibrate(kRowInsertItem); }

void CalibrationDialog::onClean() {
  // Cleaning runs only once a sheet is seen, and no result message follows.
  if (waitForSheet(io_, owner_, TextTable::text(kRowCleaning, languageId_))) io_.clean();
  end(DialogAnswer::Ok);
}

void CalibrationDialog::onCancel() { end(DialogAnswer::Cancel); }

// Identifiers without a handler are ignored and leave the dialog open.
void CalibrationDialog::onCommand(int id) {
  switch (id) {
    case 1:
      onOk();
      break;
    case kCancelButton:
      onCancel();
      break;
    case kCalibrateButton:
      onCalibrate();
      break;
    case kCleanButton:
      onClean();
      break;
    default:
      break;
  }
}

void CalibrationDialog::end(DialogAnswer answer) {
  // Only records the state for ended() and result() to report; closing the window is not done
  // here.
  ended_ = true;
  result_ = answer;
}

}  // namespace dunmere
