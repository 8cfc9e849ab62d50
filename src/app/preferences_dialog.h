// The Preferences dialog: the four crawl settings, with Restore Defaults.
#pragma once

#include <QDialog>

#include "app/settings.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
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
};

}  // namespace zelkor
