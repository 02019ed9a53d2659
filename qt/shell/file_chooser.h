// The shells' file dialogs: Qt's own dialog, the same on every desktop,
// set up from a FileChoice and answered by the user (or by a test).
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace thudly {

struct FileChoice {
  QFileDialog::AcceptMode mode;
  QString title;
  QString folder;         // where the dialog opens
  QString fileName = {};  // the name proposed; empty: none
  QStringList filters;
  QString defaultSuffix = {};  // added to a name typed without one; empty: none
  int* filterIndex = nullptr;  // the filter selected, and the one chosen kept, when given
  QString place = {};          // a folder added to the dialog's places; empty: none
};

// Shows a dialog and returns whether the user accepted it. Tests put their
// own in place to answer the dialog.
using RunFileDialog = std::function<bool(QFileDialog&)>;
inline bool ExecFileDialog(QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

// The file the user chose, or none when the dialog was cancelled.
std::optional<QString> ChooseFile(QWidget* parent, const FileChoice& choice,
                                  const RunFileDialog& run);

}  // namespace thudly
