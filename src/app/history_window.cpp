#include "app/history_window.h"

#include "app/export_action.h"
#include "export/export_harvest.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "app/accessibility.h"
#include "app/status_model.h"
#include "crawl/preflight.h"
#include "diff/diff_report.h"
#include "output/output_file.h"

namespace zelkor {

namespace {

QTableWidget* MakeTable(QWidget* Parent, const char* Name, const QStringList& Headers) {
  auto* table = new QTableWidget(0, static_cast<int>(Headers.size()), Parent);
  table->setObjectName(Name);
  table->setHorizontalHeaderLabels(Headers);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setWordWrap(false);
  return table;
}

QTableWidgetItem* Cell(const QString& Text) {
  auto* item = new QTableWidgetItem(Text);
  item->setToolTip(Text);
  return item;
}

QTableWidgetItem* Number(int64_t Value) {
  auto* item = new QTableWidgetItem(QString::number(Value));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// Columns as wide as their contents, but none so wide that the others leave
// the view: a removed section's whole row is one cell (its tool tip shows it all).
void FitColumns(QTableWidget* Table) {
  constexpr int kWidest = 320;
  Table->resizeColumnsToContents();
  for (int column = 0; column < Table->columnCount(); ++column)
    Table->setColumnWidth(column, std::min(Table->columnWidth(column), kWidest));
}

// "2026-12-16 22:30" in the user's own time zone; the tool tip gives UTC.
QString When(history::UnixTime Time) {
  return QDateTime::fromSecsSinceEpoch(Time).toLocalTime().toString("yyyy-MM-dd HH:mm");
}

// The fields the list of a harvest's sections shows, by their names.
constexpr const char* kSectionFields[] = {"course", "classsection", "students", "instructor", "classname"};

}  // namespace

THistoryWindow::THistoryWindow(const QString& File, QWidget* Parent)
    : QWidget(Parent, Qt::Window), File_(File) {
  setObjectName("History");
  setWindowTitle("History of harvests");
  resize(1000, 640);

  FileLabel = new QLabel(this);
  FileLabel->setObjectName("HistoryFile");
  FileLabel->setTextFormat(Qt::PlainText);
  FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Message = new QLabel(this);
  Message->setObjectName("HistoryMessage");
  Message->setTextFormat(Qt::PlainText);
  Message->setWordWrap(true);
  Message->hide();

  Harvests = MakeTable(this, "Harvests", {"When", "Rows", "Skipped", "Subjects URL"});
  Harvests->setSelectionMode(QAbstractItemView::ExtendedSelection);
  CompareButton = new QPushButton("&Compare", this);
  CompareButton->setObjectName("Compare");
  CompareButton->setToolTip("What changed between the two selected harvests, the older first");
  ExportButton = new QPushButton("&Export...", this);
  ExportButton->setObjectName("Export");
  ExportButton->setToolTip("Save the selected harvest's CSV file, byte for byte as it was written");
  ReloadButton = new QPushButton("&Reload", this);
  ReloadButton->setObjectName("Reload");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CompareButton);
  buttons->addWidget(ExportButton);
  buttons->addStretch(1);
  buttons->addWidget(ReloadButton);
  CompareSummary = new QLabel(this);
  CompareSummary->setObjectName("CompareSummary");
  CompareSummary->setTextFormat(Qt::PlainText);
  Differences = MakeTable(this, "Differences", {"Key", "Field", "Old", "New"});

  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(Harvests, 3);
  leftLayout->addLayout(buttons);
  leftLayout->addWidget(CompareSummary);
  leftLayout->addWidget(Differences, 2);

  SubjectBox = new QComboBox(this);
  SubjectBox->setObjectName("Subject");
  SubjectBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* subjectRow = new QHBoxLayout;
  auto* subjectLabel = new QLabel("&Subject:", this);
  subjectLabel->setBuddy(SubjectBox);
  subjectRow->addWidget(subjectLabel);
  subjectRow->addWidget(SubjectBox, 1);

  Enrollment = new QLineSeries;
  Enrollment->setObjectName("Enrollment");
  Enrollment->setName("Enrollment (students)");
  Enrollment->setPointsVisible(true);
  SectionCount = new QLineSeries;
  SectionCount->setObjectName("SectionCount");
  SectionCount->setName("Sections");
  SectionCount->setPointsVisible(true);
  auto* chart = new QChart;
  chart->addSeries(Enrollment);
  chart->addSeries(SectionCount);
  auto* time = new QDateTimeAxis;
  time->setObjectName("TimeAxis");
  time->setFormat("MMM d HH:mm");
  time->setTitleText("Harvest finished");
  chart->addAxis(time, Qt::AlignBottom);
  auto* students = new QValueAxis;
  students->setObjectName("StudentsAxis");
  students->setTitleText("Students");
  students->setLabelFormat("%d");
  chart->addAxis(students, Qt::AlignLeft);
  auto* sections = new QValueAxis;
  sections->setObjectName("SectionsAxis");
  sections->setTitleText("Sections");
  sections->setLabelFormat("%d");
  chart->addAxis(sections, Qt::AlignRight);
  Enrollment->attachAxis(time);
  Enrollment->attachAxis(students);
  SectionCount->attachAxis(time);
  SectionCount->attachAxis(sections);
  chart->legend()->setAlignment(Qt::AlignBottom);
  Chart = new QChartView(chart, this);
  Chart->setObjectName("Chart");
  Chart->setRenderHint(QPainter::Antialiasing);
  Chart->setMinimumHeight(240);
  Chart->setToolTip("Click a point to list that harvest's sections of the subject");
  SectionsLabel = new QLabel(this);
  SectionsLabel->setObjectName("SectionsLabel");
  SectionsLabel->setTextFormat(Qt::PlainText);
  QStringList sectionHeaders;
  for (const char* name : kSectionFields) sectionHeaders << name;
  Sections = MakeTable(this, "Sections", sectionHeaders);

  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addLayout(subjectRow);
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

  DescribeForAssistiveTechnology(*this);
  connect(CompareButton, &QPushButton::clicked, this, &THistoryWindow::CompareSelected);
  connect(ExportButton, &QPushButton::clicked, this, &THistoryWindow::ExportSelected);
  connect(ReloadButton, &QPushButton::clicked, this, &THistoryWindow::Reload);
  connect(Harvests, &QTableWidget::itemSelectionChanged, this, &THistoryWindow::UpdateButtons);
  connect(SubjectBox, &QComboBox::currentIndexChanged, this,
          [this] { ShowSubject(SubjectBox->currentData().toString()); });
  connect(Enrollment, &QLineSeries::clicked, this, &THistoryWindow::PointClicked);
  connect(SectionCount, &QLineSeries::clicked, this, &THistoryWindow::PointClicked);
  Reload();
}

void THistoryWindow::SetFile(const QString& File) {
  if (File == File_) return;
  File_ = File;
  Reload();
}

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
  Message->show();
}

void THistoryWindow::Reload() {
  FileLabel->setText("Database: " + File_);
  Message->hide();
  Harvests->setRowCount(0);
  Differences->setRowCount(0);
  CompareSummary->clear();
  const QString subject = ChartedSubject();
  std::vector<history::HarvestInfo> harvests;
  std::vector<history::SubjectName> subjects;
  if (auto store = Open()) {
    try {
      harvests = store->ListHarvests();
      subjects = store->Subjects();
    } catch (const std::exception& e) {
      ShowProblem(DisplayText(e.what()));
    }
  }
  // Newest first.
  std::reverse(harvests.begin(), harvests.end());
  Harvests->setRowCount(static_cast<int>(harvests.size()));
  for (int row = 0; row < static_cast<int>(harvests.size()); ++row) {
    const history::HarvestInfo& h = harvests[static_cast<size_t>(row)];
    auto* when = Cell(When(h.FinishedAt));
    when->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(h.Id));
    when->setToolTip("Harvest " + QString::number(h.Id) + ", finished " +
                     QString::fromStdString(history::FormatUtc(h.FinishedAt)) + "\n" +
                     DisplayText(h.CsvPath));
    Harvests->setItem(row, 0, when);
    Harvests->setItem(row, 1, Number(h.Rows));
    Harvests->setItem(row, 2, Number(h.Skipped));
    Harvests->setItem(row, 3, Cell(DisplayText(h.SubjectsURL)));
  }
  FitColumns(Harvests);

  {
    const QSignalBlocker quiet(SubjectBox);
    SubjectBox->clear();
    for (const history::SubjectName& s : subjects) {
      const QString code = DisplayText(s.Code);
      SubjectBox->addItem(s.Name.empty() ? code : code + " - " + DisplayText(s.Name),
                          QString::fromStdString(s.Code));
    }
    const int kept = SubjectBox->findData(subject);
    SubjectBox->setCurrentIndex(kept >= 0 ? kept : (SubjectBox->count() > 0 ? 0 : -1));
  }
  ShowSubject(SubjectBox->currentData().toString());
  UpdateButtons();
}

int64_t THistoryWindow::HarvestIdAt(int Row) const {
  const QTableWidgetItem* item = Harvests->item(Row, 0);
  return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

QString THistoryWindow::ChartedSubject() const {
  return SubjectBox->currentData().toString();
}

void THistoryWindow::UpdateButtons() {
  const int selected = static_cast<int>(Harvests->selectionModel()->selectedRows().size());
  CompareButton->setEnabled(selected == 2);
  ExportButton->setEnabled(selected == 1);
}

void THistoryWindow::CompareSelected() {
  const QModelIndexList rows = Harvests->selectionModel()->selectedRows();
  if (rows.size() != 2) return;
  // The table is newest first: the lower row is the older harvest.
  const int upper = std::min(rows[0].row(), rows[1].row());
  const int lower = std::max(rows[0].row(), rows[1].row());
  Compare(HarvestIdAt(lower), HarvestIdAt(upper));
}

void THistoryWindow::Compare(int64_t OldId, int64_t NewId) {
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
      Differences->insertRow(row);
      Differences->setItem(row, 0, Cell(DisplayText(Key)));
      Differences->setItem(row, 1, Cell(DisplayText(Field)));
      Differences->setItem(row, 2, Cell(DisplayText(Old)));
      Differences->setItem(row, 3, Cell(DisplayText(New)));
      ++row;
    };
    Differences->setUpdatesEnabled(false);
    for (const diff::ChangeRow& change : diff::ChangeRows(d))
      add(change.Key, change.Field, change.Old, change.New);
    Differences->setUpdatesEnabled(true);
    FitColumns(Differences);
    QString summary = "Harvest " + QString::number(OldId) + " to " + QString::number(NewId) + ": " +
                      QString::number(d.Changed) + " changed, " + QString::number(d.Added) + " added, " +
                      QString::number(d.Removed) + " removed, " + QString::number(d.Unchanged) + " unchanged";
    if (d.Reordered) summary += "; the common sections are in another order";
    CompareSummary->setText(summary);
  } catch (const std::exception& e) {
    Differences->setUpdatesEnabled(true);
    ShowProblem(DisplayText(e.what()));
  }
}

void THistoryWindow::ExportSelected() {
  const QModelIndexList rows = Harvests->selectionModel()->selectedRows();
  if (rows.size() != 1) return;
  const int64_t id = HarvestIdAt(rows[0].row());
  const QString proposed = "harvest-" + QString::number(id) + ".csv";
  const QString exact = "Harvest CSV, byte for byte (*.csv)";
  QString chosen = exact;
  const QString path =
      QFileDialog::getSaveFileName(this, "Export harvest " + QString::number(id), proposed,
                                   (QStringList{exact} + ExportFilters()).join(";;"), &chosen);
  if (path.isEmpty()) return;
  ExportHarvest(id, path, FormatOfFilter(chosen));
}

bool THistoryWindow::ExportHarvest(int64_t Id, const QString& Path, std::optional<exporting::Format> Form) {
  QString problem;
  const std::string target = QFile::encodeName(Path).toStdString();
  if (const auto file = HistoryFileAt(target, QFile::encodeName(File_).toStdString())) {
    // Moving the export into place would replace the database it came from, or its log.
    problem = "Cannot write " + Path + ": it is " +
              (*file == QFile::encodeName(File_).toStdString()
                   ? QString("the history file itself")
                   : "the history's side file " + QFile::decodeName(QByteArray::fromStdString(*file)));
  } else if (const auto refused = TOutputFile::CheckWritable(target)) {
    // As a crawl's output: a read-only file is refused, not replaced.
    problem = "Cannot write " + Path + ": " + QString::fromStdString(*refused);
  } else if (auto store = Open(); store && Form) {
    try {
      exporting::ExportOptions options;
      options.Form = *Form;
      options.SheetName = history::FormatUtc(store->Harvest(Id).FinishedAt).substr(0, 10) + " (harvest " +
                          std::to_string(Id) + ")";
      // The bytes as recorded, a row at a time, their SHA-256 checked at the end.
      exporting::ExportHarvestBytes([&](const auto& Write) { store->ExportCsv(Id, Write); }, options, target);
    } catch (const std::exception& e) {
      problem = DisplayText(e.what());
    }
  } else if (store) {
    try {
      const std::string bytes = store->ExportCsv(Id);
      // Written beside and moved into place: a failure leaves any file there as it was.
      QSaveFile out(Path);
      if (!out.open(QIODevice::WriteOnly) ||
          out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
          !out.commit()) {
        problem = "Cannot write " + Path + ": " + out.errorString();
      }
    } catch (const std::exception& e) {
      problem = DisplayText(e.what());
    }
  } else {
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

void THistoryWindow::ShowSubject(const QString& Code) {
  Trend_.clear();
  Enrollment->clear();
  SectionCount->clear();
  Sections->setRowCount(0);
  SectionsLabel->clear();
  if (!Code.isEmpty()) {
    if (auto store = Open()) {
      try {
        Trend_ = store->SubjectTrend(Code.toStdString());
      } catch (const std::exception& e) {
        ShowProblem(DisplayText(e.what()));
      }
    }
  }
  QChart* chart = Chart->chart();
  chart->setTitle(Code.isEmpty() ? QString() : "Enrollment in " + Code);
  int64_t maxStudents = 0, maxSections = 0;
  for (const history::TrendPoint& p : Trend_) {
    const qreal x = static_cast<qreal>(p.FinishedAt) * 1000.0;
    Enrollment->append(x, static_cast<qreal>(p.Students));
    SectionCount->append(x, static_cast<qreal>(p.Sections));
    maxStudents = std::max(maxStudents, p.Students);
    maxSections = std::max(maxSections, p.Sections);
  }
  // The axes: the harvests' times, with a little room either side (an hour
  // when there is one harvest), and counts from 0.
  const QList<QAbstractAxis*> timeAxes = chart->axes(Qt::Horizontal);
  const QList<QAbstractAxis*> valueAxes = chart->axes(Qt::Vertical);
  if (!Trend_.empty() && !timeAxes.isEmpty()) {
    const qint64 first = Trend_.front().FinishedAt * 1000, last = Trend_.back().FinishedAt * 1000;
    const qint64 margin = std::max<qint64>((last - first) / 20, 3'600'000);
    timeAxes.front()->setRange(QDateTime::fromMSecsSinceEpoch(first - margin),
                               QDateTime::fromMSecsSinceEpoch(last + margin));
  }
  for (QAbstractAxis* axis : valueAxes) {
    const int64_t top = axis->objectName() == "StudentsAxis" ? maxStudents : maxSections;
    axis->setRange(0, static_cast<qreal>(std::max<int64_t>(top, 1)) * 1.1);
  }
  if (!Trend_.empty()) ShowHarvestSections(Trend_.back().HarvestId);
}

void THistoryWindow::PointClicked(const QPointF& Point) {
  if (Trend_.empty()) return;
  const auto nearest = std::min_element(Trend_.begin(), Trend_.end(), [&](const auto& A, const auto& B) {
    return std::abs(static_cast<qreal>(A.FinishedAt) * 1000.0 - Point.x()) <
           std::abs(static_cast<qreal>(B.FinishedAt) * 1000.0 - Point.x());
  });
  ShowHarvestSections(nearest->HarvestId);
}

void THistoryWindow::ShowHarvestSections(int64_t Id) {
  Sections->setRowCount(0);
  const QString code = ChartedSubject();
  if (code.isEmpty()) return;
  auto store = Open();
  if (!store) return;
  try {
    const std::vector<harvest::HarvestRow> rows = store->SubjectSections(Id, code.toStdString());
    const history::HarvestInfo info = store->Harvest(Id);
    Sections->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      int column = 0;
      for (const char* name : kSectionFields) {
        const std::string& value = rows[static_cast<size_t>(row)][*diff::FieldIndex(name)];
        Sections->setItem(row, column++, std::string_view(name) == "students"
                                             ? [&] {
                                                 auto* item = Cell(DisplayText(value));
                                                 item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                                                 return item;
                                               }()
                                             : Cell(DisplayText(value)));
      }
    }
    FitColumns(Sections);
    SectionsLabel->setText(code + " in harvest " + QString::number(Id) + " (" + When(info.FinishedAt) +
                           "): " + QString::number(rows.size()) +
                           (rows.size() == 1 ? " section" : " sections"));
    SectionsLabel->setProperty("harvest", QVariant::fromValue<qlonglong>(Id));
  } catch (const std::exception& e) {
    ShowProblem(DisplayText(e.what()));
  }
}

}  // namespace zelkor
