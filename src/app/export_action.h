// File > Export for spreadsheet... (Ctrl+E): the harvest as a workbook, a
// UTF-8 CSV file or JSON Lines, for people, beside the harvest the crawl
// wrote, which stays as it is. The export runs on a thread of its own, so a
// large harvest never freezes the window; the status bar says where it went.
//
// Everything here runs on the GUI thread but the export itself.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "export/export_format.h"

class QAction;
class QFileDialog;
class QWidget;

namespace zelkor {

// The save dialogs' file type of each format ("Excel workbook (*.xlsx)"...).
QString ExportFilter(exporting::Format Form);
// All three, in the order the dialogs offer them.
QStringList ExportFilters();
// The format a file type names; nothing for another one (the byte-exact CSV).
std::optional<exporting::Format> FormatOfFilter(const QString& Filter);
// Why Target must not take an export: it is the history at History, or one of
// its side files (by what the paths resolve to); else nothing.
QString HistoryTargetProblem(const QString& Target, const QString& History);

class TExportAction : public QObject {
  Q_OBJECT

 public:
  // Window: the dialogs' parent. LastHarvest: the file the window's last
  // crawl wrote (empty when none). ShowOutcome: puts Text in the window's
  // status bar, with Open for File (none when File is empty). History: the
  // history file, never written over (none when empty).
  TExportAction(QWidget* Window, std::function<QString()> LastHarvest,
                std::function<void(const QString& Text, const QString& File)> ShowOutcome,
                std::function<QString()> History = {});
  // Waits for an export under way to end: the window's close does not drop it.
  ~TExportAction() override;

  // File > Export for spreadsheet..., Ctrl+E; off while an export runs.
  QAction* Action;
  // Where the export goes (made on first use); which harvest, when the
  // window has written none.
  QFileDialog* SaveDialog = nullptr;
  QFileDialog* HarvestDialog = nullptr;

  // Asks for a harvest when the window has written none, then where the
  // export goes, and starts it. The dialogs are window-modal and do not block.
  void Trigger();
  // Exports Harvest to Target as Form on a thread of its own. False, with a
  // box saying why, when it cannot start (Target is the harvest, or cannot be
  // written, or is the history or one of its side files).
  bool Start(const QString& Harvest, const QString& Target, exporting::Format Form);
  bool Running() const { return Thread_.joinable(); }
  // Stops an export under way (nothing is published) and waits for it.
  void Stop();

 signals:
  // An export ended; Text is what the status bar says, Written whether the
  // file is in place.
  void Finished(const QString& Text, bool Written);

 private:
  void AskForTarget(const QString& Harvest);
  void Done(const QString& Text, const QString& File, const QString& Problem);
  void ShowProblem(const QString& Title, const QString& Text);

  QWidget* Window_;
  std::function<QString()> LastHarvest_;
  std::function<void(const QString&, const QString&)> ShowOutcome_;
  std::function<QString()> History_;
  // The harvest the save dialog is open for.
  QString Harvest_;
  // The last export's file and its harvest: an export shown in the status
  // bar is not a harvest to export again.
  QString ExportedFile_, ExportedHarvest_;
  std::thread Thread_;
  std::atomic<bool> Stopping_{false};
};

}  // namespace zelkor
