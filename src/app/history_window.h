// The History window (View > History): the harvests kept in the history
// database (of one bulletin, or all), what changed between two of them, a
// harvest's CSV saved again or deleted, and a chart of the enrollment and
// sections of a subject, a department or the whole bulletin over time.
//
// The database is opened for each thing shown and closed again, so a crawl
// recording into it meanwhile (from this window or the companion) is seen on
// Reload and never waits for this window.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "export/export_format.h"
#include "history/history.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zelkor {

class TTrendChart;

class THistoryWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own (Parent only owns it) showing the history in File.
  explicit THistoryWindow(const QString& File, QWidget* Parent = nullptr);

  // Shows the history in File instead.
  void SetFile(const QString& File);
  const QString& File() const { return File_; }

  // Reads the harvests and the subjects again; the chosen subject stays chosen.
  void Reload();
  // Compare: the two harvests selected in the table, the older first.
  void CompareSelected();
  // The differences between harvest OldId and NewId, as the companion's
  // "history diff" gives them, one row per changed field (key, field, old, new).
  void Compare(int64_t OldId, int64_t NewId);
  // Export...: asks where to save the selected harvest: its CSV byte for
  // byte, or an export for spreadsheets.
  void ExportSelected();
  // Writes harvest Id's CSV to Path, byte for byte the file it wrote, or
  // with a Form what File > Export for spreadsheet writes for that file. On
  // failure a box says why, naming the file; returns whether it was written.
  bool ExportHarvest(int64_t Id, const QString& Path, std::optional<exporting::Format> Form = std::nullopt);
  // Delete...: the selected harvests, once the user has confirmed.
  void DeleteSelected();
  // Removes harvests Ids from the history, as "zelkor-cli history delete"
  // does; a box says why when it cannot. Returns whether they went.
  bool DeleteHarvests(const std::vector<int64_t>& Ids);
  // Charts what the chart box's item Data names: "b:" the whole bulletin,
  // "d:CODE" a department, "s:CODE" a subject; "" nothing (a line of text
  // says what to choose).
  void ShowScope(const QString& Data);
  // Charts the subject whose subjectcode is Code.
  void ShowSubject(const QString& Code);
  // The bulletin the table and the chart are limited to ("": every one).
  QString ChosenBulletin() const;
  // Lists harvest Id's sections of the charted subject, with their enrollment.
  void ShowHarvestSections(int64_t Id);

  // The harvest shown in row Row of the table.
  int64_t HarvestIdAt(int Row) const;
  // The subject charted now, or empty.
  QString ChartedSubject() const;

  QLabel* FileLabel;
  // Which bulletin's harvests are shown: all, or one subjects URL.
  QComboBox* BulletinBox;
  // When, rows, clean, subjects URL: newest first.
  QTableWidget* Harvests;
  QPushButton* CompareButton;
  QPushButton* ExportButton;
  QPushButton* DeleteButton;
  QPushButton* ReloadButton;
  QLabel* CompareSummary;
  // Key, field, old, new.
  QTableWidget* Differences;
  // What the chart shows: nothing yet, the whole bulletin, a department or a subject.
  QComboBox* ScopeBox;
  TTrendChart* Chart;
  QLabel* SectionsLabel;
  QTableWidget* Sections;
  // What went wrong reading the history, or how to start one; hidden when all is well.
  QLabel* Message;

 private:
  // The store, or nothing with Message saying why.
  std::optional<history::HistoryStore> Open();
  void ShowProblem(const QString& Text);
  void UpdateButtons();
  // The table again, for the chosen bulletin.
  void ShowHarvests();

  QString File_;
  std::vector<history::HarvestInfo> Harvests_;
};

}  // namespace zelkor
