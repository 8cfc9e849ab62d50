#include "app/preferences_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

  History = new QCheckBox("Keep a history of harvests", this);
  History->setObjectName("history");
  History->setToolTip(
      "Each crawl that runs to its end is recorded in the database below, after its file is written: "
      "View > History shows, compares and exports the harvests, and charts a subject's enrollment.");
  HistoryFile = new QLineEdit(this);
  HistoryFile->setObjectName("historyFile");
  HistoryFile->setPlaceholderText(HistoryDefaultFile());
  HistoryBrowse = new QPushButton("Browse...", this);
  HistoryBrowse->setObjectName("historyBrowse");
  HistoryBrowse->setAutoDefault(false);
  connect(HistoryBrowse, &QPushButton::clicked, this, &TPreferencesDialog::BrowseHistoryFile);
  connect(History, &QCheckBox::toggled, HistoryFile, &QWidget::setEnabled);
  connect(History, &QCheckBox::toggled, HistoryBrowse, &QWidget::setEnabled);
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(HistoryFile, 1);
  historyRow->addWidget(HistoryBrowse);

  auto* form = new QFormLayout;
  form->addRow("&Connections:", Connections);
  form->addRow("&Retries:", Retries);
  form->addRow("&Wait between requests:", Wait);
  form->addRow("Page c&ache:", Cache);
  form->addRow("&History:", History);
  // A row of two widgets: the label's buddy is named, as the form cannot choose.
  auto* databaseLabel = new QLabel("&Database:", this);
  databaseLabel->setBuddy(HistoryFile);
  form->addRow(databaseLabel, historyRow);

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
  settings.History = History->isChecked();
  settings.HistoryFile = HistoryFile->text().trimmed();
  if (settings.HistoryFile == HistoryDefaultFile()) settings.HistoryFile.clear();
  return settings;
}

void TPreferencesDialog::Show(const TCrawlSettings& Settings) {
  Connections->setValue(Settings.Connections);
  Retries->setValue(Settings.Retries);
  Wait->setValue(Settings.WaitSeconds);
  Cache->setChecked(Settings.Cache);
  History->setChecked(Settings.History);
  HistoryFile->setText(HistoryFileOf(Settings));
  HistoryFile->setEnabled(Settings.History);
  HistoryBrowse->setEnabled(Settings.History);
}

void TPreferencesDialog::BrowseHistoryFile() {
  // An existing database is chosen, or a new one named: no overwrite question,
  // since harvests are added to the file, never written over it.
  const QString chosen = QFileDialog::getSaveFileName(this, "History database", HistoryFile->text(),
                                                      "SQLite databases (*.sqlite *.db);;All files (*)",
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
  if (!chosen.isEmpty()) HistoryFile->setText(chosen);
}

}  // namespace zelkor
