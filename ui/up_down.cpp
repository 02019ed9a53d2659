#include "ui/up_down.h"

#include <QToolButton>

namespace thudly {

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);  // held down, it keeps stepping
  }
  connect(up_, &QToolButton::clicked, this, [this] { Press(UpDownDirection::Up); });
  connect(down_, &QToolButton::clicked, this, [this] { Press(UpDownDirection::Down); });
}

void TUpDown::Press(UpDownDirection direction) {
  bool allowChange = true;
  const int proposed = Position() + (direction == UpDownDirection::Up ? 1 : -1);
  if (onChangingEx_) onChangingEx_(this, allowChange, proposed, direction);
  // The position stays where it is whatever the handler allowed: there is
  // nothing to move.
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace thudly
