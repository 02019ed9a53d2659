// What a shell says of the kick's preset: the name of the preset last
// loaded or saved, and the kick it was then; none when that kick is not
// known, so that any kick differs.
#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

#include "core/model/kick_session.h"

class QLabel;

namespace thudly {

struct PresetMark {
  QString name;
  std::optional<KickState> saved;

  // The kick differs from the preset named, or is not known to be it.
  bool Modified(const KickState& now) const { return !saved || now != *saved; }
};

// "Preset: NAME", with " *" when `now` is modified, in a label: a long name
// is cut short to fit, whole in the tooltip.
void ShowPresetMark(QLabel* label, const PresetMark& mark, const KickState& now);

}  // namespace thudly

Q_DECLARE_METATYPE(thudly::PresetMark)
