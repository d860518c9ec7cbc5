// The paper path: sheets from the entry (paper sensor) past the sensor line to the exit.
// Positions are path coordinates in inches from the entry; a sheet is known by where its
// leading edge is. A sheet is put in up to the rollers (kInsertDepth); sheets put in while
// another is on the path queue up right behind it.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "sim/sheet.h"

namespace sim {

class Feeder {
 public:
  struct SheetOnPath {
    std::shared_ptr<const Sheet> sheet;
    double leadingEdge = 0;  // path position, inches
  };

  // A sheet that queues behind another keeps `gapInches` from its trailing edge.
  void insert(std::shared_ptr<const Sheet> sheet, double gapInches = 0);
  // Puts a sheet on the input tray, behind any already there. The tray feeds like an automatic
  // document feeder: the next sheet goes in (as by insert) once loadWaiting finds the paper
  // sensor clear.
  void stack(std::shared_ptr<const Sheet> sheet);
  // Takes the next sheet from the tray when no sheet covers the paper sensor. The controller
  // calls it whenever the motor stands still.
  void loadWaiting();
  [[nodiscard]] std::size_t waiting() const { return tray_.size(); }
  // The sheet the tray feeds next; nullptr when the tray is empty.
  [[nodiscard]] std::shared_ptr<const Sheet> firstWaiting() const {
    return tray_.empty() ? nullptr : tray_.front();
  }
  void clear() {
    sheets_.clear();
    tray_.clear();
  }
  // Moves every sheet (negative: backward) unless jammed. Sheets pulled back out of the entry
  // stay lying at it; sheets whose trailing edge passes the exit are ejected.
  void move(double inches);
  void setJammed(bool jammed) { jammed_ = jammed; }
  [[nodiscard]] bool jammed() const { return jammed_; }

  [[nodiscard]] bool paperAtEntry() const;
  [[nodiscard]] bool empty() const { return sheets_.empty(); }
  [[nodiscard]] const std::vector<SheetOnPath>& sheets() const { return sheets_; }
  // The sheet covering a path position and the distance of that position from its leading
  // edge; sheet is null when nothing covers it.
  struct View {
    const Sheet* sheet = nullptr;
    double y = 0;
  };
  [[nodiscard]] View at(double pathPosition) const;
  [[nodiscard]] int ejected() const { return ejected_; }

 private:
  std::vector<SheetOnPath> sheets_;
  std::deque<std::shared_ptr<const Sheet>> tray_;
  bool jammed_ = false;
  int ejected_ = 0;
};

}  // namespace sim
