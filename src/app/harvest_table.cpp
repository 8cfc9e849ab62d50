/*
 * Turns a list of harvests into the rows of a table and the entries of the box that filters it.
 * Nothing is kept between calls: the caller passes the whole list, oldest first, each time. The
 * subjects URL ties the two widgets together, as FillBulletins stores it as an entry's data and
 * FillHarvests takes it back as the bulletin to show.
 */
#include "app/harvest_table.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <map>

#include "app/status_model.h"

namespace zelkor {

namespace {

QTableWidgetItem* NumberCell(int64_t Value) {
  auto* item = new QTableWidgetItem(QString::number(Value));
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

}  // namespace

QString CleanText(const history::HarvestInfo& Harvest) {
  // Asked first, because the counts of an imported harvest say nothing of how its crawl went.
  if (Harvest.Imported) return "imported (not known)";
  if (history::IsComplete(Harvest)) return "complete";
  QStringList parts;
  if (Harvest.Skipped > 0) parts << "skipped " + QString::number(Harvest.Skipped);
  if (Harvest.FailedDownloads > 0) parts << "failed " + QString::number(Harvest.FailedDownloads);
  return parts.join(", ");
}

QString LocalTime(history::UnixTime Time) {
  return QDateTime::fromSecsSinceEpoch(Time).toLocalTime().toString("yyyy-MM-dd HH:mm");
}

QString ExportName(const history::HarvestInfo& Harvest) {
  // The date is the local one, as in the table. With neither a base name nor an extension in the
  // path, the result is like harvest-2026-09-14.csv.
  const QFileInfo file(DisplayText(Harvest.CsvPath));
  const QString stem = file.completeBaseName().isEmpty() ? QString("harvest") : file.completeBaseName();
  const QString suffix = file.suffix().isEmpty() ? QString("csv") : file.suffix();
  return stem + "-" + QDateTime::fromSecsSinceEpoch(Harvest.FinishedAt).toLocalTime().toString("yyyy-MM-dd") +
         "." + suffix;
}

void FillBulletins(QComboBox* Box, const std::vector<history::HarvestInfo>& Harvests) {
  // Clearing and refilling would emit currentIndexChanged for passing states; the caller has to
  // refresh what depends on the choice.
  const QSignalBlocker quiet(Box);
  const QString chosen = Box->currentData().toString();
  Box->clear();
  Box->addItem("All bulletins", QString());
  // Each bulletin once, in order, with the number of its harvests.
  std::map<std::string, int> counts;
  for (const history::HarvestInfo& h : Harvests) ++counts[h.SubjectsURL];
  for (const auto& [url, count] : counts) {
    const QString shown = url.empty() ? QString("(no subjects URL)") : DisplayText(url);
    Box->addItem(shown + " (" + QString::number(count) + ")", QString::fromStdString(url));
  }
  // findData gives -1 when the bulletin has no harvests any more, and the choice falls back to
  // all.
  const int kept = Box->findData(chosen);
  Box->setCurrentIndex(kept >= 0 ? kept : 0);
}

QTableWidgetItem* TextCell(const QString& Text) {
  auto* item = new QTableWidgetItem(Text);
  item->setToolTip(Text);
  return item;
}

void FillHarvests(QTableWidget* Table, const std::vector<history::HarvestInfo>& Harvests,
                  const QString& Bulletin) {
  // Pointers spare copying the harvests; they hold because the list does not change during the
  // call.
  std::vector<const history::HarvestInfo*> shown;
  for (const history::HarvestInfo& h : Harvests)
    if (Bulletin.isEmpty() || QString::fromStdString(h.SubjectsURL) == Bulletin) shown.push_back(&h);
  // Newest first.
  std::reverse(shown.begin(), shown.end());
  Table->setRowCount(static_cast<int>(shown.size()));
  for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
    const history::HarvestInfo& h = *shown[static_cast<size_t>(row)];
    auto* when = TextCell(LocalTime(h.FinishedAt));
    // The id travels with the row's first cell, so a row can be traced to its harvest whatever the
    // filter shows.
    when->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(h.Id));
    when->setToolTip("Harvest " + QString::number(h.Id) + ", finished " +
                     QString::fromStdString(history::FormatUtc(h.FinishedAt)) + "\n" +
                     DisplayText(h.CsvPath));
    auto* clean = TextCell(CleanText(h));
    if (!history::IsComplete(h) || h.Imported) {
      // Marked, as on the chart: a harvest whose figures may be short or unknown.
      QFont font = clean->font();
      font.setItalic(true);
      clean->setFont(font);
      clean->setForeground(h.Imported ? QColor(0x50, 0x50, 0x50) : QColor(0xb0, 0x20, 0x10));
    }
    // The table takes ownership of each cell and deletes the one it replaces.
    Table->setItem(row, static_cast<int>(THarvestColumn::When), when);
    Table->setItem(row, static_cast<int>(THarvestColumn::Rows), NumberCell(h.Rows));
    Table->setItem(row, static_cast<int>(THarvestColumn::Clean), clean);
    Table->setItem(row, static_cast<int>(THarvestColumn::Bulletin), TextCell(DisplayText(h.SubjectsURL)));
  }
}

}  // namespace zelkor
