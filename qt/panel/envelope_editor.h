// The envelope editor: the kick's node list drawn as white handles joined by
// white lines over a grid of level lines, edited with the mouse. A left press on
// empty ground adds a node and drags it, on a node drags that node; a right
// release on an inner node deletes it. Every accepted step re-renders.
//
// The editor's normal size is 385 x 197: the node grid, 373 x 185, inside a
// margin of 6 pixels, one editor pixel to a grid pixel. A larger editor
// spreads the grid over its room, with handles of the same size and lines
// one pixel wide, and takes each pointer position to the nearest grid pixel
// before the node rules see it, so that a gesture stores the same nodes at
// any size.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "core/model/kick_session.h"

namespace thudly {

class ValueLabel;

inline constexpr int kNodeMargin = 6;
inline constexpr int kEnvelopeEditorWidth = kEnvelopeGridWidth + 2 * kNodeMargin;    // 385
inline constexpr int kEnvelopeEditorHeight = kEnvelopeGridHeight + 2 * kNodeMargin;  // 197

// The grid levels of the editor, in dB.
inline constexpr std::array<int, 5> kEnvelopeGridLevels = {-3, -6, -9, -12, -15};

inline constexpr QRgb kEnvelopeGround = qRgb(116, 137, 139);
inline constexpr QRgb kEnvelopeFrame = qRgb(255, 255, 0);
inline constexpr QRgb kEnvelopeGrid = qRgb(0, 0, 0);
inline constexpr QRgb kEnvelopeNode = qRgb(255, 255, 255);

// Where the node grid lies in an editor of a given size, the normal size or
// larger: its first column and row just inside the margin at the top left,
// its last ones just inside it at the bottom right.
struct EnvelopeGeometry {
  int width = kEnvelopeEditorWidth;
  int height = kEnvelopeEditorHeight;

  // The editor pixel nearest a grid pixel: where its node is drawn.
  QPoint ToEditor(int px, int py) const;
  // The grid pixel nearest an editor position, ties to even; it may lie off
  // the grid.
  QPoint ToGrid(QPoint p) const;
  // A node's handle around its editor pixel: 6 pixels wide and 7 high at
  // any size.
  static QRect Handle(QPoint centre) { return {centre.x() - 3, centre.y() - 3, 6, 7}; }
  // The lowest shown node whose handle holds an editor position, or -1.
  int NodeAt(const Envelope& nodes, QPoint p) const;
  // The editor row of a grid level: the grid row
  // Round((1 - 10^(dB / 20)) * 185), placed as a node's row is.
  int LevelRow(int levelDb) const;
};

class EnvelopeEditor : public QWidget {
 public:
  // How the editor changes the kick: each node edit is an operation on the
  // session, handed to `edit`; the edits from one `gestureStarts` to the
  // next are one gesture.
  using NodeEdit = std::function<Changes(KickSession&)>;
  struct Edits {
    std::function<void(const NodeEdit&)> edit;
    // A press, or a right-button release, begins a gesture.
    std::function<void()> gestureStarts;
  };

  // The read-outs show the level and the sweep frequency of the session's
  // last render at the node or the pointer.
  EnvelopeEditor(QWidget* parent, const KickSession& session, ValueLabel* nodeInfo,
                 ValueLabel* freqInfo, Edits edits);

  // Paints the grid into the background, making it first.
  void DrawEnvelopeBackground();
  // Redraws the editor from the background and the node list, at once.
  void DrawEnvelope();

  const QImage& Image() const { return image_; }
  EnvelopeGeometry Geometry() const { return {width(), height()}; }

  // The mouse, in editor coordinates.
  void Press(Qt::MouseButton button, int x, int y);
  void MoveTo(int x, int y);
  void Release(Qt::MouseButton button, int x, int y);
  void Leave();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const Envelope& Nodes() const { return session_.Nodes(); }
  // The editor's size in the screen's pixels, and an image of that size.
  QSize DeviceSize() const;
  QImage NewImage() const;
  // Draws the picture without showing it.
  void Compose();
  void DrawNodeHandle(QPoint centre);
  void ShowNodeLevel(int i);
  void ShowCursorLevel(int row);
  void ShowFrequencyAt(float x);

  const KickSession& session_;
  ValueLabel* nodeInfo_;
  ValueLabel* freqInfo_;
  Edits edits_;
  QImage image_;
  std::optional<QImage> background_;

  // The drag under way: the node (-1 for none), the pointer's offset from
  // it in grid pixels when pressed, and the columns it may take.
  int dragNode_ = -1;
  QPoint dragOffset_;
  Envelope::DragLimits dragLimits_{};
};

}  // namespace thudly
