// The paper path.
#include "sim/feeder.h"

#include <algorithm>

#include "sim/physics_constants.h"

namespace sim {

void Feeder::insert(std::shared_ptr<const Sheet> sheet, double gapInches) {
  if (!sheet || sheet->empty()) return;
  double leadingEdge = physics::kInsertDepth;
  if (!sheets_.empty()) {
    const SheetOnPath& last = sheets_.back();
    leadingEdge =
        std::min(leadingEdge, last.leadingEdge - last.sheet->pathLengthInches() - gapInches);
  }
  sheets_.push_back({std::move(sheet), leadingEdge});
}

void Feeder::stack(std::shared_ptr<const Sheet> sheet) {
  if (!sheet || sheet->empty()) return;
  tray_.push_back(std::move(sheet));
}

void Feeder::loadWaiting() {
  if (tray_.empty() || paperAtEntry()) return;
  std::shared_ptr<const Sheet> next = std::move(tray_.front());
  tray_.pop_front();
  insert(std::move(next));
}

void Feeder::move(double inches) {
  if (jammed_ || inches == 0) return;
  // Pulled back, a sheet comes to rest at the entry and the ones behind it close up to it,
  // each keeping the gap it had to the sheet before it.
  double rest = physics::kEntryRelease;
  double previousTrailing = 0;
  bool first = true;
  for (SheetOnPath& s : sheets_) {
    const double gap = first ? 0.0 : std::max(0.0, previousTrailing - s.leadingEdge);
    previousTrailing = s.leadingEdge - s.sheet->pathLengthInches();
    first = false;
    s.leadingEdge += inches;
    if (inches < 0) s.leadingEdge = std::max(s.leadingEdge, rest - gap);
    rest = std::min(0.0, s.leadingEdge - s.sheet->pathLengthInches());
  }
  const auto gone = std::remove_if(sheets_.begin(), sheets_.end(), [](const SheetOnPath& s) {
    return s.leadingEdge - s.sheet->pathLengthInches() > physics::kExitFromEntry;
  });
  ejected_ += int(sheets_.end() - gone);
  sheets_.erase(gone, sheets_.end());
}

bool Feeder::paperAtEntry() const {
  // The sensor sees the sheet that lies across the entry; one queued a gap behind it is not
  // seen until it reaches the entry.
  return std::any_of(sheets_.begin(), sheets_.end(), [](const SheetOnPath& s) {
    return s.leadingEdge >= 0 && s.leadingEdge - s.sheet->pathLengthInches() <= 0;
  });
}

Feeder::View Feeder::at(double pathPosition) const {
  for (const SheetOnPath& s : sheets_) {
    const double y = s.leadingEdge - pathPosition;
    if (y >= 0 && y < s.sheet->pathLengthInches()) return {s.sheet.get(), y};
  }
  return {};
}

}  // namespace sim
