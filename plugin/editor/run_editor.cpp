#include "plugin/editor/run_editor.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>

namespace thudly::lv2 {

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

}  // namespace

int RunKickEditor(int& argc, char** argv, int linkFd, unsigned long container,
                  KickEditor::Paths paths) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Thudly");
  QGuiApplication::setDesktopFileName("org.thudly.Thudly");
  KickEditor editor(linkFd, std::move(paths));
  editor.linkClosed = [] { QApplication::quit(); };
  if (WindowExists(container)) {
    editor.winId();  // the native window, to be put into the host's
    editor.windowHandle()->setParent(QWindow::fromWinId(WId(container)));
    editor.move(0, 0);
  }
  editor.show();
  return QApplication::exec();
}

}  // namespace thudly::lv2
