// A window manager's request to close the window (WM_DELETE_WINDOW) always
// closes it. Qt drops such a request while a modal dialog blocks the window
// (a file dialog, an error box), which leaves the window open after the
// user asked to close it: this filter closes the dialogs, then the window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>

namespace thudly {

class CloseThroughDialogs final : public QAbstractNativeEventFilter {
 public:
  // Installs itself on the application for `window`; without an X11
  // connection (the offscreen platform, Wayland) it does nothing.
  explicit CloseThroughDialogs(QWidget* window);
  ~CloseThroughDialogs() override;
  CloseThroughDialogs(const CloseThroughDialogs&) = delete;
  CloseThroughDialogs& operator=(const CloseThroughDialogs&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> window_;
  std::uint32_t protocols_ = 0;     // the atom WM_PROTOCOLS
  std::uint32_t deleteWindow_ = 0;  // the atom WM_DELETE_WINDOW
};

}  // namespace thudly
