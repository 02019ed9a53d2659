/*
 * Clicks on either arrow, auto-repeated ones included, go through Press, which alone emits
 * stepped, so listeners cannot tell them from direct calls.
 */
#include "qt/panel/up_down.h"

#include <QToolButton>

namespace thudly {

NoteStepper::NoteStepper(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    // Neither a click nor Tab moves the keyboard focus here.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);  // held down, it keeps stepping
  }
  connect(up_, &QToolButton::clicked, this, [this] { Press(UpDownDirection::Up); });
  connect(down_, &QToolButton::clicked, this, [this] { Press(UpDownDirection::Down); });
}

void NoteStepper::Press(UpDownDirection direction) { emit stepped(direction); }

void NoteStepper::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower arrow takes an odd height's spare row: 25 splits into 12 and 13.
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace thudly
