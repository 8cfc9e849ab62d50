#include "app/preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelkor {

TPreferencesDialog::TPreferencesDialog(const TCrawlSettings& Settings, QWidget* Parent) : QDialog(Parent) {
  setObjectName("Preferences");
  setWindowTitle("Preferences");

  Connections = new QSpinBox(this);
  Connections->setObjectName("connections");
  Connections->setRange(1, TCrawlSettings::MaxConnections);
  Connections->setToolTip(
      "Pages fetched at once, ahead of the crawl. 1 fetches one page at a time. "
      "The status lines and the file are the same either way.");
  Retries = new QSpinBox(this);
  Retries->setObjectName("retries");
  Retries->setRange(0, TCrawlSettings::MaxRetries);
  Retries->setToolTip(
      "More tries for a transfer that may pass on another try (a reset connection, "
      "a time-out, HTTP 429, 500, 502, 503 or 504).");
  Wait = new QDoubleSpinBox(this);
  Wait->setObjectName("wait");
  Wait->setRange(0, TCrawlSettings::MaxWaitSeconds);
  Wait->setDecimals(3);
  Wait->setSingleStep(0.1);
  Wait->setSuffix(" s");
  Wait->setToolTip("The least time between one response and the next request, to spare a busy server.");
  Cache = new QCheckBox("Keep pages and ask for them again only if they changed", this);
  Cache->setObjectName("cache");
  Cache->setToolTip("Pages are kept in " + CacheFolder() +
                    ". With more than one connection, they are asked for ahead of the crawl too.");

  auto* form = new QFormLayout;
  form->addRow("&Connections:", Connections);
  form->addRow("&Retries:", Retries);
  form->addRow("&Wait between requests:", Wait);
  form->addRow("Page &cache:", Cache);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(TCrawlSettings{}); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  Show(Settings);
}

TCrawlSettings TPreferencesDialog::Settings() const {
  TCrawlSettings settings;
  settings.Connections = Connections->value();
  settings.Retries = Retries->value();
  settings.WaitSeconds = Wait->value();
  settings.Cache = Cache->isChecked();
  return settings;
}

void TPreferencesDialog::Show(const TCrawlSettings& Settings) {
  Connections->setValue(Settings.Connections);
  Retries->setValue(Settings.Retries);
  Wait->setValue(Settings.WaitSeconds);
  Cache->setChecked(Settings.Cache);
}

}  // namespace zelkor
