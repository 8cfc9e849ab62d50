// The dialog that chooses the output file: one filter, "CSV File (*.csv)"; it
// asks before an existing file is replaced and refuses a file, or a folder for a
// new file, that cannot be written.
#pragma once

#include <QFileDialog>

namespace zelkor {

class TSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TSaveDialog(QWidget* Parent = nullptr);

  // Opens on Path: its folder, with its name filled in.
  void StartAt(const QString& Path);

 public slots:
  void accept() override;
};

}  // namespace zelkor
