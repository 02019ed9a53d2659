// A label that sizes itself to its text and stays anchored: a left-aligned
// one keeps its left edge, a right-aligned one its right edge and grows to
// the left.
#pragma once

#include <QLabel>
#include <QLocale>
#include <string>

namespace thudly {

// The user's decimal separator, as every value label writes it.
inline std::string LocaleDecimal() { return QLocale().decimalPoint().toStdString(); }

class ValueLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Anchor { Left, Right };

  // `x` is the anchored edge: the left edge, or the right edge (exclusive).
  ValueLabel(QWidget* parent, Anchor anchor, int x, int top)
      : QLabel(parent), anchor_(anchor), x_(x), top_(top) {
    setAlignment((anchor == Anchor::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    Place();
  }

  void SetCaption(const QString& text) {
    setText(text);
    Place();
  }
  // Moves the anchored edge and the top.
  void MoveAnchor(int x, int top) {
    x_ = x;
    top_ = top;
    Place();
  }

 signals:
  // A double-click on the label (to type a value over it).
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
  }

 private:
  void Place() {
    adjustSize();
    move(anchor_ == Anchor::Right ? x_ - width() : x_, top_);
  }

  Anchor anchor_;
  int x_;
  int top_;
};

}  // namespace thudly
