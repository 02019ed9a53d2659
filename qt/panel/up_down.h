// The body note's stepper: a pair of small arrow buttons that report which
// one was pressed. It holds no position of its own; the window moves the
// body-frequency slider to the next note up or down.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace thudly {

enum class UpDownDirection { None, Up, Down };

class NoteStepper : public QWidget {
 public:
  explicit NoteStepper(QWidget* parent);

  // Called on every press, held presses repeating.
  std::function<void(UpDownDirection)> onStep;

  // Presses an arrow as the user would.
  void Press(UpDownDirection direction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace thudly
