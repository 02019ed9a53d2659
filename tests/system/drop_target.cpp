// A drop target from another program, for the drag-out test on a real X
// server: a window at the given place that accepts dropped files as copies
// and prints what it saw, a line per event.
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QWidget>
#include <cstdio>

namespace {

class DropTarget : public QWidget {
 public:
  DropTarget() {
    setWindowTitle("drop target");
    setAcceptDrops(true);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (!e->mimeData()->hasUrls()) return;
    e->acceptProposedAction();
    Print("enter", e);
  }
  void dropEvent(QDropEvent* e) override {
    Print("drop", e);
    e->setDropAction(Qt::CopyAction);
    e->accept();
  }

 private:
  // The event, the actions the source allows and the first file.
  static void Print(const char* what, QDropEvent* e) {
    const QString path = e->mimeData()->urls().value(0).toLocalFile();
    std::printf("%s actions=%d %s\n", what, int(e->possibleActions()), qPrintable(path));
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  DropTarget target;
  target.setGeometry(argc > 2 ? std::atoi(argv[1]) : 0, argc > 2 ? std::atoi(argv[2]) : 0, 300,
                     300);
  target.show();
  return QApplication::exec();
}
