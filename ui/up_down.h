// A pair of small arrow buttons that report which one was pressed. It has no
// position of its own: every press asks for a change and is refused, so the
// direction is all it ever reports.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace thudly {

enum class UpDownDirection { None, Up, Down };

class TUpDown : public QWidget {
 public:
  // Called on every press: sender, allow-change flag (written by the
  // handler), the proposed new position, the direction.
  using ChangingEx = std::function<void(QObject*, bool&, int, UpDownDirection)>;

  explicit TUpDown(QWidget* parent);
  void SetOnChangingEx(ChangingEx handler) { onChangingEx_ = std::move(handler); }
  int Position() const { return 0; }

  // Presses an arrow as the user would.
  void Press(UpDownDirection direction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  ChangingEx onChangingEx_;
};

}  // namespace thudly
