// The body note's stepper: a pair of small arrow buttons that report which
// one was pressed. It holds no position of its own.
#pragma once

#include <QWidget>

class QToolButton;

namespace thudly {

enum class UpDownDirection { None, Up, Down };

class NoteStepper : public QWidget {
  Q_OBJECT

 public:
  explicit NoteStepper(QWidget* parent);

  // Presses an arrow as the user would.
  void Press(UpDownDirection direction);

 signals:
  // On every press, held presses repeating.
  void stepped(thudly::UpDownDirection direction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace thudly
