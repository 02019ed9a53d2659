/*
 * Fits a preset's name into a label by shortening the name alone, never the prefix or the modified
 * mark.
 */
#include "qt/shell/preset_mark.h"

#include <QLabel>

namespace thudly {

void ShowPresetMark(QLabel* label, const PresetMark& mark, const KickState& now) {
  const QString prefix = "Preset: ", modified = mark.Modified(now) ? " *" : "";
  const QFontMetrics metrics = label->fontMetrics();
  const int room = label->contentsRect().width() - metrics.horizontalAdvance('x') -
                   metrics.horizontalAdvance(prefix + modified);
  const QString name = metrics.elidedText(mark.name, Qt::ElideRight, room);
  label->setText(prefix + name + modified);
  // elidedText returns a name that fits unchanged, so equality means nothing was cut and clears
  // the tooltip.
  label->setToolTip(name == mark.name ? QString() : prefix + mark.name);
}

}  // namespace thudly
