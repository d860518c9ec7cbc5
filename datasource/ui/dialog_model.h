// The state of a dialog's controls as a native view shows them: text, checked, enabled,
// visible, list items and selection, track-bar range, position and ticks. Models change this
// state in their handlers; a view creates its controls from the template and mirrors it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "datasource/ui/dialog_template.h"

namespace dunmere {

struct ControlState {
  std::string text;  // UTF-8
  bool checked = false;
  bool enabled = true;
  bool visible = true;
  std::vector<std::string> items;                                     // list contents
  int selection = -1;                                                 // list selection, -1 none
  int rangeMin = 0, rangeMax = 100, position = 0, tickFrequency = 1;  // track bars and bars
  bool focused = false;
};

class DialogModel {
 public:
  explicit DialogModel(int templateId);
  virtual ~DialogModel() = default;

  [[nodiscard]] const DialogTemplate& dialogTemplate() const { return *template_; }
  [[nodiscard]] int templateId() const { return template_->id; }
  // State of a control of the template; an unknown id gets a detached scratch state.
  ControlState& control(int id);
  [[nodiscard]] const ControlState& control(int id) const;
  [[nodiscard]] bool hasControl(int id) const { return controls_.count(id) != 0; }

  std::string caption;

 private:
  const DialogTemplate* template_;
  std::map<int, ControlState> controls_;
  ControlState scratch_;
};

}  // namespace dunmere
