/*
 * Lists the recorded harvests, compares two of them and charts the trend of a chosen scope. Reload
 * is the centre: it reads the list into Harvests_ and refills the table, both combo boxes and the
 * chart from it. Each action opens the database anew and closes it when its local store goes out
 * of scope, so the window holds no lock or handle between clicks. The combo boxes' item data carry
 * the choices: a URL for the bulletin, and a prefixed code for the chart. Reading problems appear
 * in Message, failed exports and deletions in a box.
 */
#include "app/history_window.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "app/accessibility.h"
#include "app/export_action.h"
#include "app/harvest_table.h"
#include "app/status_model.h"
#include "app/trend_chart.h"
#include "crawl/preflight.h"
#include "crawl/progress_text.h"
#include "diff/diff_report.h"
#include "export/export_harvest.h"
#include "output/output_file.h"

namespace zelkor {

namespace {

// A table made here is read-only and selects whole rows, which the window relies on: it counts and
// reads the selection through selectedRows(), and that reports only rows selected in full.
QTableWidget* MakeTable(QWidget* Parent, const char* Name, const QStringList& Headers) {
  auto* table = new QTableWidget(0, static_cast<int>(Headers.size()), Parent);
  table->setObjectName(Name);
  table->setHorizontalHeaderLabels(Headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  // Tab goes on to the next control; the arrow keys move within the table.
  table->setTabKeyNavigation(false);
  return table;
}

// Columns as wide as their contents, but none so wide that the others leave
// the view: a removed section's whole row is one cell (its tool tip shows it all).
void FitColumns(QTableWidget* Table) {
  // A column that needs 500 pixels is cut to 320, one that needs 90 keeps 90. The last column
  // still stretches over whatever is left.
  constexpr int kWidest = 320;
  Table->resizeColumnsToContents();
  for (int column = 0; column < Table->columnCount(); ++column)
    Table->setColumnWidth(column, std::min(Table->columnWidth(column), kWidest));
}

// The differences: key and field as wide as they need up to a share of the
// view, old and new sharing the rest, so all four stay in view; a long value
// ends in "..." and its tool tip holds all of it.
void FitDifferences(QTableWidget* Table) {
  QHeaderView* header = Table->horizontalHeader();
  header->setStretchLastSection(false);
  // In a view 1000 pixels wide, key gets at most 300 and field at most 180. If both use their
  // share, old and new divide the remaining 520 into 260 each.
  const int room = Table->viewport()->width();
  for (int column : {0, 1}) {
    // A width can be set only on a section that is not stretched, hence this mode before the
    // resizing. The user can still drag these two columns.
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    Table->resizeColumnToContents(column);
    Table->setColumnWidth(column, std::min(Table->columnWidth(column), room * (column == 0 ? 30 : 18) / 100));
  }
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  header->setSectionResizeMode(3, QHeaderView::Stretch);
}

// The fields the list of a harvest's sections shows, by their names.
constexpr const char* kSectionFields[] = {"course", "classsection", "students", "instructor", "classname"};

// The code alone when there is no name, else both, as in "CS - Computer Science".
QString Named(const std::string& Code, const std::string& Name) {
  const QString code = DisplayText(Code);
  return Name.empty() ? code : code + " - " + DisplayText(Name);
}

}  // namespace

// The order matters: all widgets are made first, then the tab order and the descriptions are set,
// then the signals are connected, and Reload comes last. The handlers and Reload use nearly every
// widget, so none of them may run before the widgets exist.
THistoryWindow::THistoryWindow(const QString& File, QWidget* Parent)
    : QWidget(Parent, Qt::Window), File_(File) {
  setObjectName("History");
  setWindowTitle("History of harvests");
  resize(1000, 640);

  FileLabel = new QLabel(this);
  FileLabel->setObjectName("HistoryFile");
  // Plain text, here and in the other labels, so that a path or message containing "<" is shown as
  // it is and not read as markup.
  FileLabel->setTextFormat(Qt::PlainText);
  FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Message = new QLabel(this);
  Message->setObjectName("HistoryMessage");
  Message->setTextFormat(Qt::PlainText);
  Message->setWordWrap(true);
  Message->hide();

  BulletinBox = new QComboBox(this);
  BulletinBox->setObjectName("Bulletin");
  // The box keeps a modest minimum width instead of growing with its longest URL, which would
  // force the whole window wider.
  BulletinBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  BulletinBox->setMinimumContentsLength(20);
  auto* bulletinLabel = new QLabel("&Bulletin:", this);
  bulletinLabel->setBuddy(BulletinBox);
  auto* bulletinRow = new QHBoxLayout;
  bulletinRow->addWidget(bulletinLabel);
  bulletinRow->addWidget(BulletinBox, 1);

  Harvests = MakeTable(this, "Harvests", {"When", "Rows", "Clean", "Subjects URL"});
  // Several rows can be selected with Ctrl or Shift: Compare needs two and Delete takes any
  // number.
  Harvests->setSelectionMode(QAbstractItemView::ExtendedSelection);
  CompareButton = new QPushButton("&Compare", this);
  CompareButton->setObjectName("Compare");
  CompareButton->setToolTip("What changed between the two selected harvests, the older first");
  ExportButton = new QPushButton("&Export...", this);
  ExportButton->setObjectName("Export");
  ExportButton->setToolTip("Save the selected harvest's CSV file, byte for byte as it was written");
  DeleteButton = new QPushButton("&Delete...", this);
  DeleteButton->setObjectName("Delete");
  DeleteButton->setToolTip("Remove the selected harvests from the history (Delete)");
  ReloadButton = new QPushButton("&Reload", this);
  ReloadButton->setObjectName("Reload");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CompareButton);
  buttons->addWidget(ExportButton);
  buttons->addWidget(DeleteButton);
  buttons->addStretch(1);
  buttons->addWidget(ReloadButton);
  CompareSummary = new QLabel(this);
  CompareSummary->setObjectName("CompareSummary");
  CompareSummary->setTextFormat(Qt::PlainText);
  CompareSummary->setWordWrap(true);
  Differences = MakeTable(this, "Differences", {"Key", "Field", "Old", "New"});

  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addLayout(bulletinRow);
  leftLayout->addWidget(Harvests, 3);
  leftLayout->addLayout(buttons);
  leftLayout->addWidget(CompareSummary);
  leftLayout->addWidget(Differences, 2);

  ScopeBox = new QComboBox(this);
  ScopeBox->setObjectName("Scope");
  ScopeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ScopeBox->setMinimumContentsLength(20);
  auto* scopeRow = new QHBoxLayout;
  auto* scopeLabel = new QLabel("C&hart:", this);
  scopeLabel->setBuddy(ScopeBox);
  scopeRow->addWidget(scopeLabel);
  scopeRow->addWidget(ScopeBox, 1);

  Chart = new TTrendChart(this);
  Chart->setToolTip("Point at a harvest for its figures; click a subject's point to list its sections");
  SectionsLabel = new QLabel(this);
  SectionsLabel->setObjectName("SectionsLabel");
  SectionsLabel->setTextFormat(Qt::PlainText);
  QStringList sectionHeaders;
  // The headers come from the same array that ShowHarvestSections walks to fill the cells, so the
  // two cannot get out of step.
  for (const char* name : kSectionFields) sectionHeaders << name;
  Sections = MakeTable(this, "Sections", sectionHeaders);

  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addLayout(scopeRow);
  rightLayout->addWidget(Chart, 3);
  rightLayout->addWidget(SectionsLabel);
  rightLayout->addWidget(Sections, 2);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FileLabel);
  layout->addWidget(Message);
  layout->addWidget(split, 1);

  // Left to right, top to bottom, as the window reads.
  SetTabOrder({BulletinBox, Harvests, CompareButton, ExportButton, DeleteButton, ReloadButton, Differences,
               ScopeBox, Sections});
  // Bound to the table alone: the Delete key does this only while the table has the focus.
  auto* deleteKey = new QShortcut(QKeySequence::Delete, Harvests, nullptr, nullptr, Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, &THistoryWindow::DeleteSelected);
  // F5 reads the history again, as in a file manager or a browser.
  auto* reloadKey = new QShortcut(QKeySequence::Refresh, this);
  connect(reloadKey, &QShortcut::activated, this, &THistoryWindow::Reload);

  DescribeForAssistiveTechnology(*this);
  connect(CompareButton, &QPushButton::clicked, this, &THistoryWindow::CompareSelected);
  connect(ExportButton, &QPushButton::clicked, this, &THistoryWindow::ExportSelected);
  connect(DeleteButton, &QPushButton::clicked, this, &THistoryWindow::DeleteSelected);
  connect(ReloadButton, &QPushButton::clicked, this, &THistoryWindow::Reload);
  connect(Harvests, &QTableWidget::itemSelectionChanged, this, &THistoryWindow::UpdateButtons);
  // The trend is limited to the chosen bulletin as well, so the chart is drawn again along with
  // the table.
  connect(BulletinBox, &QComboBox::currentIndexChanged, this, [this] {
    ShowHarvests();
    ShowScope(ScopeBox->currentData().toString());
  });
  connect(ScopeBox, &QComboBox::currentIndexChanged, this,
          [this] { ShowScope(ScopeBox->currentData().toString()); });
  connect(Chart, &TTrendChart::HarvestClicked, this, &THistoryWindow::ShowHarvestSections);
  Reload();
}

void THistoryWindow::SetFile(const QString& File) {
  // The same path again costs no reading and leaves the selection and the comparison as they are.
  if (File == File_) return;
  File_ = File;
  Reload();
}

// An empty result means that the reason is already in Message, so callers have only to give up.
// The store is opened read-only; looking at the history cannot change it.
std::optional<history::HistoryStore> THistoryWindow::Open() {
  try {
    std::optional<history::HistoryStore> store;
    store.emplace(QFile::encodeName(File_).toStdString(), history::HistoryStore::OpenMode::ReadOnly);
    return store;
  } catch (const history::HistoryUsageError&) {
    ShowProblem("No harvest has been recorded in " + File_ +
                " yet. To keep a history, turn on \"Keep a history of harvests\" in Edit > Preferences; each "
                "crawl that runs to its end is then recorded.");
  } catch (const std::exception& e) {
    ShowProblem(DisplayText(e.what()));
  }
  return std::nullopt;
}

void THistoryWindow::ShowProblem(const QString& Text) {
  Message->setText(Text);
  // The message stays until the next Reload, which hides it before reading again.
  Message->show();
}

void THistoryWindow::Reload() {
  FileLabel->setText("Database: " + File_);
  Message->hide();
  // The comparison is dropped on each reload, since one of its two harvests may be gone.
  Differences->setRowCount(0);
  CompareSummary->clear();
  // Read before the box is cleared, so that the same entry can be chosen again below.
  const QString scope = ScopeBox->currentData().toString();
  Harvests_.clear();
  std::vector<history::SubjectName> subjects, departments;
  if (auto store = Open()) {
    try {
      // The harvests are read first: if the subjects or departments then fail, the table still
      // shows the harvests, next to the message.
      Harvests_ = store->ListHarvests();
      subjects = store->Subjects();
      departments = store->Departments();
    } catch (const std::exception& e) {
      ShowProblem(DisplayText(e.what()));
    }
  }
  FillBulletins(BulletinBox, Harvests_);
  // Called directly, because FillBulletins keeps the box from signalling the change.
  ShowHarvests();
  {
    // Without this, clearing and filling the box would run ShowScope for entries that are current
    // only in passing, each time opening the database.
    const QSignalBlocker quiet(ScopeBox);
    ScopeBox->clear();
    ScopeBox->addItem("Choose what to chart", QString());
    if (!Harvests_.empty()) {
      // Two characters tell the kinds apart: "b:" is the bulletin, "d:CS" a department and "s:CS"
      // a subject. A department and a subject with the same code thus stay distinct for findData.
      // ShowScope and ChartedSubject depend on the prefix being two characters long.
      ScopeBox->addItem("The whole bulletin", QString("b:"));
      ScopeBox->insertSeparator(ScopeBox->count());
      for (const history::SubjectName& d : departments)
        ScopeBox->addItem("Department " + Named(d.Code, d.Name), "d:" + QString::fromStdString(d.Code));
      ScopeBox->insertSeparator(ScopeBox->count());
      for (const history::SubjectName& s : subjects)
        ScopeBox->addItem("Subject " + Named(s.Code, s.Name), "s:" + QString::fromStdString(s.Code));
    }
    // A scope that no longer exists gives -1, and the box goes back to its prompt.
    const int kept = ScopeBox->findData(scope);
    ScopeBox->setCurrentIndex(kept >= 0 ? kept : 0);
  }
  // Needed even when the same scope is kept: the box was silenced, and the figures behind the
  // entry may have changed.
  ShowScope(ScopeBox->currentData().toString());
  UpdateButtons();
}

void THistoryWindow::ShowHarvests() {
  FillHarvests(Harvests, Harvests_, ChosenBulletin());
  FitColumns(Harvests);
  // Refilling can remove selected rows, so the buttons are set again here.
  UpdateButtons();
}

QString THistoryWindow::ChosenBulletin() const {
  return BulletinBox->currentData().toString();
}

int64_t THistoryWindow::HarvestIdAt(int Row) const {
  // Column 0 is When, where FillHarvests stores the id. A row that does not exist gives 0.
  const QTableWidgetItem* item = Harvests->item(Row, 0);
  return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

QString THistoryWindow::ChartedSubject() const {
  const QString data = ScopeBox->currentData().toString();
  // "s:CS" gives CS; "d:CS", "b:" and the prompt give an empty string, meaning that no subject is
  // charted.
  return data.startsWith("s:") ? data.mid(2) : QString();
}

void THistoryWindow::UpdateButtons() {
  const int selected = static_cast<int>(Harvests->selectionModel()->selectedRows().size());
  CompareButton->setEnabled(selected == 2);
  ExportButton->setEnabled(selected == 1);
  DeleteButton->setEnabled(selected >= 1);
}

void THistoryWindow::CompareSelected() {
  const QModelIndexList rows = Harvests->selectionModel()->selectedRows();
  if (rows.size() != 2) return;
  // The table is newest first: the lower row is the older harvest.
  const int upper = std::min(rows[0].row(), rows[1].row());
  const int lower = std::max(rows[0].row(), rows[1].row());
  // Rows 1 and 4 give Compare(id at 4, id at 1), in whichever order they were clicked.
  Compare(HarvestIdAt(lower), HarvestIdAt(upper));
}

void THistoryWindow::Compare(int64_t OldId, int64_t NewId) {
  // Emptied before the database is opened, so that a failure does not leave an earlier comparison
  // standing beside its message.
  Differences->setRowCount(0);
  CompareSummary->clear();
  auto store = Open();
  if (!store) return;
  try {
    const history::StoredDiff stored = store->Compare(OldId, NewId);
    const diff::HarvestDiff& d = stored.Diff;
    int row = 0;
    const auto add = [&](const std::string& Key, const std::string& Field, const std::string& Old,
                         const std::string& New) {
      // The row must exist before its cells are set, as the table does not take an item outside
      // its rows.
      Differences->insertRow(row);
      Differences->setItem(row, 0, TextCell(DisplayText(Key)));
      Differences->setItem(row, 1, TextCell(DisplayText(Field)));
      Differences->setItem(row, 2, TextCell(DisplayText(Old)));
      Differences->setItem(row, 3, TextCell(DisplayText(New)));
      ++row;
    };
    // Painting is off while the rows go in one by one, so that a long list of differences is drawn
    // once.
    Differences->setUpdatesEnabled(false);
    for (const diff::ChangeRow& change : diff::ChangeRows(d))
      add(change.Key, change.Field, change.Old, change.New);
    Differences->setUpdatesEnabled(true);
    FitDifferences(Differences);
    QString summary = "Harvest " + QString::number(OldId) + " to " + QString::number(NewId) + ": " +
                      QString::number(d.Changed) + " changed, " + QString::number(d.Added) + " added, " +
                      QString::number(d.Removed) + " removed, " + QString::number(d.Unchanged) + " unchanged";
    if (d.Reordered) summary += "; the common sections are in another order";
    CompareSummary->setText(summary);
  } catch (const std::exception& e) {
    // An exception may have come while painting was off; without this the table would stay frozen.
    Differences->setUpdatesEnabled(true);
    ShowProblem(DisplayText(e.what()));
  }
}

void THistoryWindow::ExportSelected() {
  const QModelIndexList rows = Harvests->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  const int64_t id = HarvestIdAt(rows[0].row());
  const auto info =
      std::find_if(Harvests_.begin(), Harvests_.end(), [&](const auto& h) { return h.Id == id; });
  // The list read last may lack the id; the name is then made from the id alone, as in
  // harvest-7.csv.
  const QString proposed =
      info != Harvests_.end() ? ExportName(*info) : "harvest-" + QString::number(id) + ".csv";
  const QString exact = "Harvest CSV, byte for byte (*.csv)";
  // Passed in as the type chosen at first, and holding the user's choice afterwards. The
  // byte-exact type is unknown to FormatOfFilter, so it becomes an empty format, which
  // ExportHarvest takes as a request for the recorded bytes.
  QString chosen = exact;
  const QString path =
      QFileDialog::getSaveFileName(this, "Export harvest " + QString::number(id), proposed,
                                   (QStringList{exact} + ExportFilters()).join(";;"), &chosen);
  if (path.isEmpty()) return;
  ExportHarvest(id, path, FormatOfFilter(chosen));
}

void THistoryWindow::DeleteSelected() {
  const QModelIndexList rows = Harvests->selectionModel()->selectedRows();
  // The Delete key leads here too, whatever the state of the button, so the selection can be
  // empty.
  if (rows.isEmpty()) return;
  std::vector<int64_t> ids;
  QStringList named;
  for (const QModelIndex& row : rows) {
    const int64_t id = HarvestIdAt(row.row());
    ids.push_back(id);
    const auto info =
        std::find_if(Harvests_.begin(), Harvests_.end(), [&](const auto& h) { return h.Id == id; });
    if (info == Harvests_.end()) continue;
    named << "harvest " + QString::number(id) + " of " + LocalTime(info->FinishedAt) + " (" +
                 QString::fromStdString(CountOf(info->Rows, "row", "rows")) + ", " +
                 DisplayText(info->SubjectsURL) + ")";
  }
  // One harvest is named in the question itself. For several the question gives their number, and
  // the names go into the box's details.
  QMessageBox box(QMessageBox::Warning, "Delete",
                  ids.size() == 1
                      ? "Delete " + named.value(0) + " from the history?"
                      : "Delete these " + QString::number(ids.size()) + " harvests from the history?",
                  QMessageBox::NoButton, this);
  box.setObjectName("ConfirmDelete");
  box.setTextFormat(Qt::PlainText);
  if (ids.size() > 1) box.setDetailedText(named.join("\n"));
  box.setInformativeText(
      "It can no longer be compared, charted or exported. The CSV files on disk stay as they are.");
  QPushButton* remove = box.addButton("&Delete", QMessageBox::DestructiveRole);
  remove->setObjectName("DeleteConfirmed");
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  // Return keeps the harvests: deleting takes a deliberate choice.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  // The clicked button is compared, not the result of exec(), which has no defined meaning for a
  // button added with a text of its own.
  if (box.clickedButton() == remove) DeleteHarvests(ids);
}

bool THistoryWindow::DeleteHarvests(const std::vector<int64_t>& Ids) {
  QString problem;
  // Another writer (a crawl recording a large harvest, the companion) may
  // hold the history for a while: the window waits a moment for it, not the
  // minute a store waits, since it waits on the GUI thread.
  using Clock = std::chrono::steady_clock;
  // Empty until the store reports that it is waiting, so an opening that does not wait is never
  // cut short. From that report on, Stop answers true once more than two seconds have passed. Both
  // functions refer to this variable, which is declared outside the try block and so outlives the
  // store.
  std::optional<Clock::time_point> waiting;
  history::HistoryStore::Watch watch;
  watch.Waiting = [&waiting] { waiting = Clock::now(); };
  watch.Stop = [&waiting] { return waiting && Clock::now() - *waiting > std::chrono::seconds(2); };
  // The store is closed at the end of this block, before Reload opens the same file for reading.
  try {
    // The one place this window writes: opened for it, and closed again.
    history::HistoryStore store(QFile::encodeName(File_).toStdString(),
                                history::HistoryStore::OpenMode::MustExist, watch);
    store.DeleteHarvests(Ids);
  } catch (const history::HistoryStopped&) {
    problem = "The history is busy: a crawl or the companion is writing to it. Try again once it is done.";
  } catch (const std::exception& e) {
    problem = DisplayText(e.what());
  }
  // Done after a failure as well, and before the box opens, so that the table behind it shows what
  // the history now holds.
  Reload();
  if (problem.isEmpty()) return true;
  QMessageBox box(QMessageBox::Warning, "Delete", "Nothing was deleted.", QMessageBox::Ok, this);
  box.setObjectName("DeleteFailed");
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(problem);
  box.exec();
  return false;
}

// The branches below are tried in order: a refused target, then the export in a format, then the
// recorded bytes. Each either writes the file or leaves its reason in problem, and the end of the
// method turns that into the box and the result.
bool THistoryWindow::ExportHarvest(int64_t Id, const QString& Path, std::optional<exporting::Format> Form) {
  const std::string target = QFile::encodeName(Path).toStdString();
  QString problem = HistoryTargetProblem(Path, File_);
  if (!problem.isEmpty()) {
    // The database the export comes from, or its log: never replaced.
  } else if (const auto refused = TOutputFile::CheckWritable(target)) {
    // As a crawl's output: a read-only file is refused, not replaced.
    problem = "Cannot write " + Path + ": " + QString::fromStdString(*refused);
  } else if (auto store = Open(); store && Form) {
    try {
      exporting::ExportOptions options;
      options.Form = *Form;
      // The first ten characters of the UTC time are its date, giving a name like "2026-12-16
      // (harvest 7)". Near midnight this can be another day than the table's local time shows.
      options.SheetName = history::FormatUtc(store->Harvest(Id).FinishedAt).substr(0, 10) + " (harvest " +
                          std::to_string(Id) + ")";
      // The bytes as recorded, a row at a time, their SHA-256 checked at the end.
      exporting::ExportHarvestBytes([&](const auto& Write) { store->ExportCsv(Id, Write); }, options, target);
    } catch (const std::exception& e) {
      problem = DisplayText(e.what());
    }
  } else if (store) {
    try {
      // The whole file is held in memory here, unlike in the branch above.
      const std::string bytes = store->ExportCsv(Id);
      // Written beside and moved into place: a failure leaves any file there as it was.
      QSaveFile out(Path);
      // A short write counts as a failure. Only commit() puts the file in place; if it is not
      // reached, QSaveFile discards what was written.
      if (!out.open(QIODevice::WriteOnly) ||
          out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
          !out.commit()) {
        problem = "Cannot write " + Path + ": " + out.errorString();
      }
    } catch (const std::exception& e) {
      problem = DisplayText(e.what());
    }
  } else {
    // The store did not open, and Open has just put the reason in Message.
    problem = Message->text();
  }
  if (problem.isEmpty()) return true;
  QMessageBox box(QMessageBox::Warning, "Export", "Harvest " + QString::number(Id) + " was not exported.",
                  QMessageBox::Ok, this);
  box.setObjectName("ExportFailed");
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(problem);
  box.exec();
  return false;
}

void THistoryWindow::ShowScope(const QString& Data) {
  // The sections belong to the scope shown before; they are emptied first, as a department or the
  // bulletin lists none.
  Sections->setRowCount(0);
  SectionsLabel->clear();
  // This is the data of the first entry, which is no scope but the invitation to choose one. The
  // chart's text depends on whether there is a harvest at all.
  if (Data.isEmpty()) {
    Chart->ShowPrompt(Harvests_.empty()
                          ? QString("No harvest to chart yet.")
                          : QString("Choose what to chart above: the whole bulletin, a department "
                                    "or a subject."));
    return;
  }
  history::TrendScope scope;
  scope.SubjectsURL = ChosenBulletin().toStdString();
  QString title;
  // Strips the prefix: "d:CS" leaves CS, and "b:" leaves an empty code.
  const QString code = Data.mid(2);
  scope.Code = code.toStdString();
  if (Data.startsWith("s:")) {
    scope.What = history::TrendScope::Kind::kSubject;
    title = "Subject " + code;
  } else if (Data.startsWith("d:")) {
    scope.What = history::TrendScope::Kind::kDepartment;
    title = "Department " + code;
  } else {
    scope.What = history::TrendScope::Kind::kBulletin;
    title = "The whole bulletin";
  }
  std::vector<TTrendHarvest> points;
  if (auto store = Open()) {
    try {
      for (const history::TrendPoint& p : store->EnrollmentTrend(scope)) {
        TTrendHarvest point{.Id = p.HarvestId,
                            .FinishedAt = p.FinishedAt,
                            .Students = p.Students,
                            .Sections = p.Sections,
                            .Uncounted = p.Uncounted};
        // The trend's points carry no word of how a crawl went, so that is added from the list in
        // Harvests_. A harvest missing there, recorded since the last Reload for instance, keeps
        // the point's defaults.
        const auto info = std::find_if(Harvests_.begin(), Harvests_.end(),
                                       [&](const auto& h) { return h.Id == p.HarvestId; });
        if (info != Harvests_.end()) {
          point.Skipped = info->Skipped;
          point.Failed = info->FailedDownloads;
          point.Imported = info->Imported;
        }
        points.push_back(point);
      }
    } catch (const std::exception& e) {
      ShowProblem(DisplayText(e.what()));
    }
  }
  // Called with whatever was read, even nothing, so that the chart of the previous scope does not
  // stay under the new choice.
  Chart->ShowTrend(title, points);
  // For a subject the sections of the last point are listed at once, without a click on the chart.
  if (!points.empty() && scope.What == history::TrendScope::Kind::kSubject)
    ShowHarvestSections(points.back().Id);
}

void THistoryWindow::ShowSubject(const QString& Code) {
  const int index = ScopeBox->findData("s:" + Code);
  // Changing the index makes the box signal, and that draws the chart. A code not in the box
  // changes nothing, and neither does the subject already chosen.
  if (index >= 0) ScopeBox->setCurrentIndex(index);
}

void THistoryWindow::ShowHarvestSections(int64_t Id) {
  Sections->setRowCount(0);
  const QString code = ChartedSubject();
  // A click on the chart of a department or of the bulletin ends here, as sections are listed by
  // subject only.
  if (code.isEmpty()) return;
  auto store = Open();
  if (!store) return;
  try {
    const std::vector<harvest::HarvestRow> rows = store->SubjectSections(Id, code.toStdString());
    // Both reads come before the table gets its rows, so if either fails it stays empty and only
    // the message appears.
    const history::HarvestInfo info = store->Harvest(Id);
    Sections->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      int column = 0;
      for (const char* name : kSectionFields) {
        // FieldIndex is used without a test, so each name in kSectionFields must be a field it
        // knows.
        const std::string& value = rows[static_cast<size_t>(row)][*diff::FieldIndex(name)];
        // The lambda is there to set the alignment within the expression: the number of students
        // stands at the right like other figures, though it is kept as text.
        Sections->setItem(row, column++, std::string_view(name) == "students"
                                             ? [&] {
                                                 auto* item = TextCell(DisplayText(value));
                                                 item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                                                 return item;
                                               }()
                                             : TextCell(DisplayText(value)));
      }
    }
    FitColumns(Sections);
    SectionsLabel->setText(code + " in harvest " + QString::number(Id) + " (" + LocalTime(info.FinishedAt) +
                           "): " + QString::number(rows.size()) +
                           (rows.size() == 1 ? " section" : " sections"));
    SectionsLabel->setProperty("harvest", QVariant::fromValue<qlonglong>(Id));
  } catch (const std::exception& e) {
    ShowProblem(DisplayText(e.what()));
  }
}

}  // namespace zelkor
