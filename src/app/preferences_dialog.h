// The Preferences dialog: the four crawl settings and the history of
// harvests, with Restore Defaults.
#pragma once

#include <QDialog>

#include "app/settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zelkor {

class TPreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TPreferencesDialog(const TCrawlSettings& Settings, QWidget* Parent = nullptr);

  // What the controls hold now.
  TCrawlSettings Settings() const;
  // Puts Settings into the controls.
  void Show(const TCrawlSettings& Settings);

  QSpinBox* Connections;
  QSpinBox* Retries;
  QDoubleSpinBox* Wait;
  QCheckBox* Cache;
  // The politeness options.
  QCheckBox* Compressed;
  QCheckBox* Robots;
  QLineEdit* From;
  QLineEdit* Contact;
  QCheckBox* Adapt;
  QDoubleSpinBox* AdaptMax;
  // "Keep a history of harvests", and the database it is kept in.
  QCheckBox* History;
  QLineEdit* HistoryFile;
  QPushButton* HistoryBrowse;

 private:
  void BrowseHistoryFile();
};

}  // namespace zelkor
