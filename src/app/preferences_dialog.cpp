/*
 * A dialog that edits a TCrawlSettings. The constructor builds the widgets with their limits,
 * wires the ones that enable others, and ends by filling them through Show; Restore Defaults calls
 * Show again with a default-constructed TCrawlSettings. Settings() goes the other way, building a
 * fresh value from the widgets, so the widgets alone hold the edits and the object passed in is
 * not changed. Show and Settings() mirror each other: a setting added to one belongs in the other
 * too.
 */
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
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelkor {

TPreferencesDialog::TPreferencesDialog(const TCrawlSettings& Settings, QWidget* Parent) : QDialog(Parent) {
  setObjectName("Preferences");
  setWindowTitle("Preferences");

  Connections = new QSpinBox(this);
  Connections->setObjectName("connections");
  // The spin boxes hold setValue to their range: a 0 passed in for the connections is shown as 1,
  // and Settings() then returns 1.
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
  // The value is rounded to milliseconds as it is set, so 0.0004 becomes 0 and 0.1236 becomes
  // 0.124, in the box and in what Settings() returns.
  Wait->setDecimals(3);
  Wait->setSingleStep(0.1);
  Wait->setSuffix(" s");
  Wait->setToolTip("The least time between one response and the next request, to spare a busy server.");
  Cache = new QCheckBox("Keep pages and ask for them again only if they changed", this);
  Cache->setObjectName("cache");
  Cache->setToolTip("Pages are kept in " + CacheFolder() +
                    ". With more than one connection, they are asked for ahead of the crawl too.");

  Compressed = new QCheckBox("Ask for compressed pages", this);
  Compressed->setObjectName("compressed");
  Compressed->setToolTip(
      "Fewer bytes for the server to send: pages come compressed where the server offers it and are "
      "decoded before anything else sees them. The file is the same.");
  Robots = new QCheckBox("Obey robots.txt", this);
  Robots->setObjectName("robots");
  Robots->setToolTip(
      "The site's robots.txt is read before the first page: a class page it disallows is skipped, another "
      "page it disallows is not fetched, and its Crawl-delay becomes the least wait. A robots.txt the site "
      "cannot serve disallows everything, and the crawl ends before its first page.");
  // A validator keeps control characters out: they would end a header line early.
  const auto* noControls = new QRegularExpressionValidator(QRegularExpression("[^\\x00-\\x1f\\x7f]*"), this);
  From = new QLineEdit(this);
  From->setObjectName("from");
  // Both text fields share this validator, which the dialog owns, since setValidator takes no
  // ownership. The pattern also matches an empty text, so either field may be left blank.
  From->setValidator(noControls);
  From->setPlaceholderText("none");
  From->setToolTip(
      "Sent as the From header of every request, so that the server's administrators can reach you.");
  Contact = new QLineEdit(this);
  Contact->setObjectName("contact");
  Contact->setValidator(noControls);
  Contact->setPlaceholderText("none");
  Contact->setToolTip("A page that says who crawls and why, added to the User-Agent as (+URL).");
  Adapt = new QCheckBox("Adapt to the server", this);
  Adapt->setObjectName("adapt");
  Adapt->setToolTip(
      "The wait follows the server's response time (divided by the connections), never below the wait "
      "above or the robots.txt Crawl-delay and never above the most below; it doubles on HTTP 429 or 503.");
  AdaptMax = new QDoubleSpinBox(this);
  AdaptMax->setObjectName("adaptMax");
  // One step of the last decimal is the lowest value, so the longest wait cannot be set to zero.
  AdaptMax->setRange(0.001, TCrawlSettings::MaxWaitSeconds);
  AdaptMax->setDecimals(3);
  AdaptMax->setSuffix(" s");
  AdaptMax->setToolTip("The longest wait the adaptation may reach.");
  connect(Adapt, &QCheckBox::toggled, AdaptMax, &QWidget::setEnabled);
  // The "at most" label is not this box's buddy, so a screen reader is given a name for it here.
  AdaptMax->setAccessibleName("Adaptive wait at most");
  auto* adaptRow = new QHBoxLayout;
  adaptRow->addWidget(Adapt);
  adaptRow->addWidget(new QLabel("at most", this));
  adaptRow->addWidget(AdaptMax, 1);

  History = new QCheckBox("Keep a history of harvests", this);
  History->setObjectName("history");
  History->setToolTip(
      "Each crawl that runs to its end is recorded in the database below, after its file is written: "
      "View > History shows, compares and exports the harvests, and charts a subject's enrollment.");
  HistoryFile = new QLineEdit(this);
  HistoryFile->setObjectName("historyFile");
  // Seen when the field is emptied, which Settings() returns as an empty path, the same as for the
  // default file.
  HistoryFile->setPlaceholderText(HistoryDefaultFile());
  HistoryBrowse = new QPushButton("Browse...", this);
  HistoryBrowse->setObjectName("historyBrowse");
  // Push buttons in a dialog are auto-default, which makes them candidates for the Enter key; this
  // one is left out, so that Enter does not open the file dialog.
  HistoryBrowse->setAutoDefault(false);
  connect(HistoryBrowse, &QPushButton::clicked, this, &TPreferencesDialog::BrowseHistoryFile);
  connect(History, &QCheckBox::toggled, HistoryFile, &QWidget::setEnabled);
  connect(History, &QCheckBox::toggled, HistoryBrowse, &QWidget::setEnabled);
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(HistoryFile, 1);
  historyRow->addWidget(HistoryBrowse);

  auto* form = new QFormLayout;
  // Each row label's letter after the ampersand is its Alt shortcut, and no two rows share one; a
  // new row needs a letter not yet taken. The form makes the field the label's buddy, so the
  // shortcut moves the focus there.
  form->addRow("&Connections:", Connections);
  form->addRow("&Retries:", Retries);
  form->addRow("&Wait between requests:", Wait);
  form->addRow("Pa&ge cache:", Cache);
  form->addRow("Com&pression:", Compressed);
  form->addRow("R&obots:", Robots);
  form->addRow("Your &e-mail address:", From);
  form->addRow("Con&tact page:", Contact);
  // Rows of two widgets: their labels' buddies are named, as the form cannot choose.
  auto* adaptLabel = new QLabel("&Adaptive wait:", this);
  adaptLabel->setBuddy(Adapt);
  form->addRow(adaptLabel, adaptRow);
  form->addRow("&History:", History);
  auto* databaseLabel = new QLabel("&Database:", this);
  databaseLabel->setBuddy(HistoryFile);
  form->addRow(databaseLabel, historyRow);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button has the reset role, which emits neither accepted nor rejected: the dialog stays
  // open with the defaults in its widgets, and Cancel can still follow.
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(TCrawlSettings{}); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Comes last, once the ranges, connections and widgets it relies on exist.
  Show(Settings);
}

TCrawlSettings TPreferencesDialog::Settings() const {
  TCrawlSettings settings;
  settings.Connections = Connections->value();
  settings.Retries = Retries->value();
  settings.WaitSeconds = Wait->value();
  settings.Cache = Cache->isChecked();
  settings.Compressed = Compressed->isChecked();
  settings.Robots = Robots->isChecked();
  // A text of spaces alone counts as empty.
  settings.From = From->text().trimmed();
  settings.Contact = Contact->text().trimmed();
  settings.Adapt = Adapt->isChecked();
  // Read even while its box is disabled, as the history path is, so turning an option off does not
  // lose the value that goes with it.
  settings.AdaptMaxSeconds = AdaptMax->value();
  settings.History = History->isChecked();
  settings.HistoryFile = HistoryFile->text().trimmed();
  // The default path is returned as empty, so the settings name a file only when the user chose
  // another. The match is by exact text: the same file spelled differently stays as typed.
  if (settings.HistoryFile == HistoryDefaultFile()) settings.HistoryFile.clear();
  return settings;
}

void TPreferencesDialog::Show(const TCrawlSettings& Settings) {
  Connections->setValue(Settings.Connections);
  Retries->setValue(Settings.Retries);
  Wait->setValue(Settings.WaitSeconds);
  Cache->setChecked(Settings.Cache);
  Compressed->setChecked(Settings.Compressed);
  Robots->setChecked(Settings.Robots);
  From->setText(Settings.From);
  Contact->setText(Settings.Contact);
  Adapt->setChecked(Settings.Adapt);
  AdaptMax->setValue(Settings.AdaptMaxSeconds);
  // Set here as well as by the toggled connection, because toggled is emitted only on a change: a
  // new check box is unchecked, so showing settings with Adapt off would emit nothing and leave
  // this box enabled. The two history widgets below need the same.
  AdaptMax->setEnabled(Settings.Adapt);
  History->setChecked(Settings.History);
  // HistoryFileOf is asked for the path, since the setting itself is empty when Settings() found
  // the default.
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
  // Empty when the user cancels: the field then keeps its path. A chosen path only goes into the
  // field; the file itself is not touched here.
  if (!chosen.isEmpty()) HistoryFile->setText(chosen);
}

}  // namespace zelkor
