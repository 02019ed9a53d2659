/*
 * Sets up a dialog from a FileChoice, hands it to the caller's `run` to be answered, and reads
 * path and filter back only on acceptance.
 */
#include "qt/shell/file_chooser.h"

#include <QUrl>

namespace thudly {

std::optional<QString> ChooseFile(QWidget* parent, const FileChoice& choice,
                                  const RunFileDialog& run) {
  QFileDialog dialog(parent, choice.title, choice.folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(choice.mode);
  dialog.setFileMode(choice.mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                            : QFileDialog::ExistingFile);
  dialog.setNameFilters(choice.filters);
  if (choice.filterIndex) dialog.selectNameFilter(choice.filters.value(*choice.filterIndex));
  dialog.setDefaultSuffix(choice.defaultSuffix);
  if (!choice.fileName.isEmpty()) dialog.selectFile(choice.fileName);
  if (!choice.place.isEmpty())
    dialog.setSidebarUrls(dialog.sidebarUrls() << QUrl::fromLocalFile(choice.place));
  // Accepted with no file selected counts as cancelled; either way *filterIndex keeps its old
  // value.
  if (!run(dialog) || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // indexOf gives -1 for a filter not in the list, which is kept as 0.
  if (choice.filterIndex)
    *choice.filterIndex =
        std::max<int>(0, int(choice.filters.indexOf(dialog.selectedNameFilter())));
  return dialog.selectedFiles().first();
}

}  // namespace thudly
