// Control states initialised from a dialog template.
#include "datasource/ui/dialog_model.h"

namespace dunmere {

// The raw pointer stays valid because dialogTemplate returns a reference to static storage.
DialogModel::DialogModel(int templateId) : template_(&dunmere::dialogTemplate(templateId)) {
  caption = template_->caption;
  for (const ControlTemplate& c : template_->controls) {
    // Without this test, frames and separators would all share one state under key -1.
    if (c.id < 0) continue;
    ControlState& s = controls_[c.id];
    s.text = c.text;
    s.visible = (c.style & kStyleHidden) == 0;
    s.enabled = (c.style & kStyleDisabled) == 0;
  }
}

ControlState& DialogModel::control(int id) {
  const auto it = controls_.find(id);
  if (it != controls_.end()) return it->second;
  // Clears what was written through an earlier unknown id; references already handed out see the
  // reset too.
  scratch_ = ControlState{};
  return scratch_;
}

const ControlState& DialogModel::control(int id) const {
  const auto it = controls_.find(id);
  return it != controls_.end() ? it->second : scratch_;
}

}  // namespace dunmere
