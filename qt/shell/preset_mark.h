// What a shell says of the kick's preset: the name of the preset last
// loaded or saved, and the kick it was then; none when that kick is not
// known, so that any kick differs. A kick matched to a sample carries the
// sample as its reference, until another kick comes.
#pragma once

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

#include "core/io/audio_sample.h"
#include "core/model/kick_session.h"

class QLabel;

namespace thudly {

struct PresetMark {
  QString name;
  std::optional<KickState> saved;
  std::shared_ptr<const KickSample> reference;  // none for a preset

  // The kick differs from the preset named, or is not known to be it.
  bool Modified(const KickState& now) const { return !saved || now != *saved; }
};

// "Preset: NAME", with " *" when `now` is modified, in a label: a long name
// is cut short to fit, whole in the tooltip.
void ShowPresetMark(QLabel* label, const PresetMark& mark, const KickState& now);

}  // namespace thudly

Q_DECLARE_METATYPE(thudly::PresetMark)
