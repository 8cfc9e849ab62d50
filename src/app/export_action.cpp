/*
 * Takes a harvest through the dialogs to a worker thread and its outcome back to the status bar.
 * Trigger finds the harvest, AskForTarget keeps it in Harvest_ and opens the save dialog, and
 * accepting that calls Start. Start checks the target on the GUI thread, then Thread_ writes the
 * file and posts Done, which joins it. An export therefore counts as running until Done or Stop
 * has joined the thread, even when the writing itself is over. Stopping_ is the one field the
 * worker reads.
 */
#include "app/export_action.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>

#include <string>
#include <vector>

#include "app/status_model.h"
#include "crawl/preflight.h"
#include "export/export_harvest.h"
#include "output/output_file.h"

namespace zelkor {

namespace {

std::string Native(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

QString Suffix(exporting::Format Form) {
  return QString::fromLatin1(exporting::FormatName(Form));
}

// The name the save dialog proposes for Harvest's export as Form: beside it,
// never its own name ("fall.csv": fall.xlsx, fall-utf8.csv, fall.jsonl).
QString ProposedName(const QString& Harvest, exporting::Format Form) {
  // Only the last extension is dropped: fall.2026.csv gives fall.2026.xlsx.
  const QString stem = QFileInfo(Harvest).completeBaseName();
  return Form == exporting::Format::Csv ? stem + "-utf8.csv" : stem + "." + Suffix(Form);
}

// What the export did, for the status bar.
QString ResultText(const exporting::ExportResult& Result, const QString& Target) {
  QString text = QString("Exported %1 %2 to %3")
                     .arg(Result.Rows)
                     .arg(Result.Rows == 1 ? "row" : "rows")
                     .arg(QDir::toNativeSeparators(Target));
  if (Result.GuardedCells > 0)
    text += QString("; %1 formula-looking %2 got a leading '")
                .arg(Result.GuardedCells)
                .arg(Result.GuardedCells == 1 ? "cell" : "cells");
  if (Result.CutCells > 0)
    text += QString("; %1 long %2 cut to 32,767 characters")
                .arg(Result.CutCells)
                .arg(Result.CutCells == 1 ? "cell" : "cells");
  return text;
}

// Why Target cannot take the export of Harvest, or nothing.
QString TargetProblem(const QString& Harvest, const QString& Target, const QString& History) {
  if (!Harvest.isEmpty() && SameFile(Native(Harvest), Native(Target)))
    return Target + " is the harvest itself; the export goes beside it, under another name.";
  // Asked before the general write test, which a writable history file could well pass.
  if (QString problem = HistoryTargetProblem(Target, History); !problem.isEmpty()) return problem;
  if (const auto problem = TOutputFile::CheckWritable(Native(Target)))
    return "Cannot write " + Target + ": " + DisplayText(*problem);
  return {};
}

}  // namespace

QString ExportFilter(exporting::Format Form) {
  switch (Form) {
    case exporting::Format::Xlsx:
      return "Excel workbook (*.xlsx)";
    case exporting::Format::Csv:
      return "CSV for spreadsheets, UTF-8 with a header (*.csv)";
    case exporting::Format::JsonLines:
      return "JSON Lines (*.jsonl)";
  }
  return {};
}

QStringList ExportFilters() {
  return {ExportFilter(exporting::Format::Xlsx), ExportFilter(exporting::Format::Csv),
          ExportFilter(exporting::Format::JsonLines)};
}

// The whole filter text is the key, compared with what ExportFilter builds. A new format needs a
// text of its own there and an entry in this list, or it counts as unknown here.
std::optional<exporting::Format> FormatOfFilter(const QString& Filter) {
  for (const exporting::Format form :
       {exporting::Format::Xlsx, exporting::Format::Csv, exporting::Format::JsonLines}) {
    if (Filter == ExportFilter(form)) return form;
  }
  return std::nullopt;
}

QString HistoryTargetProblem(const QString& Target, const QString& History) {
  if (History.isEmpty()) return {};
  const auto file = HistoryFileAt(Native(Target), Native(History));
  if (!file) return {};
  // Moving the export into place would replace the database, or its log.
  return "Cannot write " + Target + ": it is " +
         (*file == Native(History)
              ? QString("the history file itself")
              : "the history's side file " + QFile::decodeName(QByteArray::fromStdString(*file)));
}

TExportAction::TExportAction(QWidget* Window, std::function<QString()> LastHarvest,
                             std::function<void(const QString&, const QString&)> ShowOutcome,
                             std::function<QString()> History)
    : QObject(Window),
      Window_(Window),
      LastHarvest_(std::move(LastHarvest)),
      ShowOutcome_(std::move(ShowOutcome)),
      History_(std::move(History)) {
  Action = new QAction("&Export for spreadsheet...", Window);
  Action->setObjectName("ExportAction");
  Action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  Action->setToolTip(
      "Save the harvest as a workbook, a UTF-8 CSV file with a header or JSON Lines: text decoded, counts "
      "as numbers, no cell a spreadsheet would run as a formula. The harvest itself stays as it is.");
  connect(Action, &QAction::triggered, this, &TExportAction::Trigger);
}

// Destroying a std::thread that is still joinable ends the process, so the join cannot be left
// out. A Done still queued is dropped by Qt together with its receiver, so no outcome is shown
// then.
TExportAction::~TExportAction() {
  // An export the user asked for is finished, not dropped, when the window closes.
  if (Thread_.joinable()) Thread_.join();
}

void TExportAction::Stop() {
  // The flag is lowered again only after the join; left up, it would stop the next export as well.
  // The worker's Done is still queued at that point and turns Action on again when the event loop
  // runs it.
  Stopping_ = true;
  if (Thread_.joinable()) Thread_.join();
  Stopping_ = false;
}

void TExportAction::Trigger() {
  if (Running()) return;
  // After fall.csv was exported to fall.xlsx, the callback may name fall.xlsx. That equals
  // ExportedFile_, so fall.csv is taken again.
  QString harvest = LastHarvest_ ? LastHarvest_() : QString();
  // The status bar shows the last export, not a harvest: that export's harvest.
  if (!harvest.isEmpty() && harvest == ExportedFile_) harvest = ExportedHarvest_;
  // A harvest moved or deleted since the crawl is treated like none: the user is asked for one.
  if (!harvest.isEmpty() && QFileInfo(harvest).isFile()) {
    AskForTarget(harvest);
    return;
  }
  if (!HarvestDialog) {
    HarvestDialog = new QFileDialog(Window_, "Choose the harvest to export");
    HarvestDialog->setObjectName("HarvestDialog");
    HarvestDialog->setAcceptMode(QFileDialog::AcceptOpen);
    HarvestDialog->setFileMode(QFileDialog::ExistingFile);
    HarvestDialog->setNameFilters({"Harvest CSV files (*.csv)", "All files (*)"});
    HarvestDialog->setOption(QFileDialog::DontUseNativeDialog);
    HarvestDialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    connect(HarvestDialog, &QFileDialog::fileSelected, this, &TExportAction::AskForTarget);
  }
  HarvestDialog->open();
}

void TExportAction::AskForTarget(const QString& Harvest) {
  // Kept in a field because the save dialog's handlers are connected once, on first use, and must
  // see the harvest of the present call.
  Harvest_ = Harvest;
  if (!SaveDialog) {
    SaveDialog = new QFileDialog(Window_);
    SaveDialog->setObjectName("ExportDialog");
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters(ExportFilters());
    // Qt's own dialog, as the output file's: the same behaviour on every desktop.
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog->setDefaultSuffix("xlsx");
    // The name follows the chosen type: fall.xlsx becomes fall-utf8.csv, and a
    // name of the user's own gets the type's extension.
    connect(SaveDialog, &QFileDialog::filterSelected, this, [this](const QString& Filter) {
      const auto form = FormatOfFilter(Filter);
      if (!form) return;
      SaveDialog->setDefaultSuffix(Suffix(*form));
      const QStringList chosen = SaveDialog->selectedFiles();
      // With no name typed yet the dialog reports none or its directory, and there is nothing to
      // rename.
      if (chosen.isEmpty() || QFileInfo(chosen.first()).isDir()) return;
      // Qt has given the name the type's extension already: fall.csv, the harvest's own.
      const QFileInfo file(chosen.first());
      // For the harvest fall.csv, a switch from workbook to CSV arrives here as fall.csv; its stem
      // is the harvest's, so it becomes fall-utf8.csv. Going on to JSON Lines, the stem fall-utf8
      // is recognized too and gives fall.jsonl. A name like mine.xlsx matches neither and becomes
      // mine.jsonl.
      const QString stem = QFileInfo(Harvest_).completeBaseName();
      const bool proposed = file.completeBaseName() == stem || file.completeBaseName() == stem + "-utf8";
      const QString name =
          proposed ? ProposedName(Harvest_, *form) : file.completeBaseName() + "." + Suffix(*form);
      // selectFile leaves a name box that has the focus alone: the box itself, then.
      if (auto* box = SaveDialog->findChild<QLineEdit*>("fileNameEdit")) {
        box->setText(name);
        // The harvest Qt's renaming picked in the list is no longer chosen.
        for (auto* view : SaveDialog->findChildren<QAbstractItemView*>()) view->clearSelection();
      } else {
        SaveDialog->selectFile(name);
      }
    });
    connect(SaveDialog, &QFileDialog::fileSelected, this, [this](const QString& Target) {
      // The chosen type decides the format; the target's extension is asked only if the type is
      // unknown, and a workbook is the last resort.
      const auto form = FormatOfFilter(SaveDialog->selectedNameFilter());
      Start(Harvest_, Target,
            form.value_or(exporting::FormatOfPath(Native(Target)).value_or(exporting::Format::Xlsx)));
    });
  }
  const QFileInfo harvest(Harvest);
  // The dialog is kept between exports, so the type chosen last time still stands and the proposed
  // name has to follow it.
  const auto form = FormatOfFilter(SaveDialog->selectedNameFilter()).value_or(exporting::Format::Xlsx);
  SaveDialog->setWindowTitle("Export " + harvest.fileName() + " for spreadsheet");
  SaveDialog->setDirectory(harvest.absolutePath());
  SaveDialog->selectFile(ProposedName(Harvest, form));
  SaveDialog->open();
}

bool TExportAction::Start(const QString& Harvest, const QString& Target, exporting::Format Form) {
  if (Running()) return false;
  // All checks come before Action is turned off and the thread starts, so a refusal leaves nothing
  // to undo.
  if (const QString problem = TargetProblem(Harvest, Target, History_ ? History_() : QString());
      !problem.isEmpty()) {
    ShowProblem("The export was not written.", problem);
    return false;
  }
  exporting::ExportOptions options;
  options.Form = Form;
  options.SheetName = Native(QFileInfo(Harvest).completeBaseName());
  Action->setEnabled(false);
  ShowOutcome_(
      "Exporting " + QDir::toNativeSeparators(Harvest) + " to " + QDir::toNativeSeparators(Target) + "...",
      {});
  // The lambda owns copies of the paths and options, since Start returns while it runs. It also
  // uses this, which stays valid because the destructor joins the thread first.
  Thread_ = std::thread([this, harvest = Native(Harvest), target = Native(Target), options, Target] {
    QString text, file, problem;
    try {
      const exporting::ExportResult result =
          exporting::ExportHarvestFile(harvest, options, target, [this] { return Stopping_.load(); });
      text = ResultText(result, Target);
      file = Target;
    } catch (const exporting::ExportStopped&) {
      text = "Export stopped; nothing was written";
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the process, so a failure is carried
      // back as text. File stays empty, which tells Done that nothing was written.
      problem = DisplayText(e.what());
      text = "Export failed: " + problem;
    }
    // Queued, so that Done runs in the GUI thread's event loop: widgets may be touched only there,
    // and the worker cannot join itself.
    QMetaObject::invokeMethod(
        this, [this, text, file, problem] { Done(text, file, problem); }, Qt::QueuedConnection);
  });
  // Set in time although the thread already runs: Done cannot be called before control is back in
  // the event loop.
  ExportedHarvest_ = Harvest;
  return true;
}

// The join is brief, as the worker has nothing left to do after posting this call. After a stop
// both File and Problem are empty: the status bar tells of it, no box opens, and ExportedFile_ is
// cleared.
void TExportAction::Done(const QString& Text, const QString& File, const QString& Problem) {
  if (Thread_.joinable()) Thread_.join();
  Action->setEnabled(true);
  ExportedFile_ = File;
  ShowOutcome_(Text, File);
  if (!Problem.isEmpty()) ShowProblem("The export was not written.", Problem);
  emit Finished(Text, !File.isEmpty());
}

// open() returns at once, so the box must live on the heap and delete itself when closed. Plain
// text keeps a "<" in a path from being read as markup.
void TExportAction::ShowProblem(const QString& Title, const QString& Text) {
  auto* box =
      new QMessageBox(QMessageBox::Warning, "Export for spreadsheet", Title, QMessageBox::Ok, Window_);
  box->setObjectName("ExportFailed");
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(Text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace zelkor
