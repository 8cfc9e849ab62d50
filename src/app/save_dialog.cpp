/*
 * Sets up a save dialog for CSV files and checks the chosen target before letting it close. Qt
 * calls the accept override when the user confirms, and the base accept, which does the usual
 * checks such as the overwrite question, runs only if the target passes.
 */
#include "app/save_dialog.h"

#include <QFileInfo>
#include <QMessageBox>

namespace zelkor {

TSaveDialog::TSaveDialog(QWidget* Parent) : QFileDialog(Parent) {
  setObjectName("SaveDialog");
  setAcceptMode(AcceptSave);
  setFileMode(AnyFile);
  setNameFilter("CSV File (*.csv)");
  // Qt's own dialog, not the desktop's: the refusal of read-only targets lives in
  // accept(), which a native dialog never calls.
  setOption(DontUseNativeDialog);
  setSizeGripEnabled(true);
}

void TSaveDialog::StartAt(const QString& Path) {
  if (Path.isEmpty()) return;
  const QFileInfo info(Path);
  setDirectory(info.absolutePath());
  selectFile(info.fileName());
}

void TSaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo target(files.first());
    const QFileInfo folder(target.absolutePath());
    // A missing file also reports itself as not writable, so a new name is judged by its folder
    // instead.
    const bool readOnlyFile = target.exists() && !target.isDir() && !target.isWritable();
    const bool readOnlyFolder = !target.exists() && folder.isDir() && !folder.isWritable();
    if (readOnlyFile || readOnlyFolder) {
      QMessageBox::warning(
          this, windowTitle(),
          tr("%1\nThis file cannot be written.\nChoose another file name.").arg(target.absoluteFilePath()));
      // Leaves without the base accept, so the dialog stays open for another name.
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace zelkor
