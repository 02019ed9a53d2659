#include "qt/editor/run_editor.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace thudly {

namespace {

// Whether the window exists on the editor's display: a container id that
// is stale or from another display would leave the editor unseen.
bool WindowExists(unsigned long window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || window == 0) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection, xcb_drawable_t(window));
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
      xcb_get_geometry_reply(connection, cookie, nullptr), &std::free);
  return reply != nullptr;
}

// Every click in the embedded editor asks its container for the keyboard
// (XEMBED's request, which Qt sends only while its window is not the
// active one). A window manager that focuses the host's window at every
// click in it (Openbox) takes the keys from the editor at each click, and
// the plugin's UI gives them back when asked.
class FocusOnClick : public QObject {
 public:
  FocusOnClick(xcb_connection_t* connection, xcb_window_t container, QObject* parent)
      : QObject(parent), connection_(connection), container_(container) {
    constexpr std::string_view kName = "_XEMBED";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, kName.size(), kName.data()), nullptr),
        &std::free);
    xembed_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && xembed_ != XCB_ATOM_NONE) {
      constexpr std::uint32_t kRequestFocus = 3;
      xcb_client_message_event_t message;
      std::memset(&message, 0, sizeof message);
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = container_;
      message.type = xembed_;
      message.data.data32[0] = XCB_CURRENT_TIME;
      message.data.data32[1] = kRequestFocus;
      xcb_send_event(connection_, 0, container_, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&message));
      xcb_flush(connection_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t container_;
  xcb_atom_t xembed_ = XCB_ATOM_NONE;
};

}  // namespace

int RunKickEditor(int& argc, char** argv, int linkFd, unsigned long container,
                  KickEditor::Paths paths) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Thudly");
  QGuiApplication::setDesktopFileName("org.thudly.Thudly");
  KickEditor editor(linkFd, std::move(paths));
  QObject::connect(&editor, &KickEditor::linkClosed, &app, &QApplication::quit);
  QObject::connect(&editor, &KickEditor::errorOccurred, &editor, [&editor](const QString& text) {
    QMessageBox::critical(&editor, editor.windowTitle(), text);
  });
  if (WindowExists(container)) {
    editor.winId();  // the native window, to be put into the host's
    editor.windowHandle()->setParent(QWindow::fromWinId(WId(container)));
    editor.move(0, 0);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    editor.windowHandle()->installEventFilter(
        new FocusOnClick(x11->connection(), xcb_window_t(container), &editor));
  }
  editor.show();
  return QApplication::exec();
}

}  // namespace thudly
