// The History window's table of harvests and its filter by bulletin: one row
// a harvest, newest first, with when it finished, its rows, how clean it was
// (complete, or classes skipped and downloads failed; imported ones marked)
// and the bulletin (subjects URL) it came from.
#pragma once

#include <QString>

#include <vector>

#include "history/history.h"

class QComboBox;
class QTableWidget;
class QTableWidgetItem;

namespace zelkor {

// The table's columns.
enum class THarvestColumn { When, Rows, Clean, Bulletin };

// "complete", "skipped 2, failed 1", "imported (not known)".
QString CleanText(const history::HarvestInfo& Harvest);

// The file name Export proposes: the harvest's own file's name with its date
// ("registrar-2026-09-14.csv").
QString ExportName(const history::HarvestInfo& Harvest);

// "2026-12-16 22:30" in the user's own time zone.
QString LocalTime(history::UnixTime Time);

// Fills Box with "All bulletins" and each subjects URL of Harvests, keeping
// the one chosen before when it is still there. The item data is the URL
// ("" for all).
void FillBulletins(QComboBox* Box, const std::vector<history::HarvestInfo>& Harvests);

// Fills Table with the harvests of Bulletin ("": every one), newest first.
// Column When holds the harvest's id as Qt::UserRole.
void FillHarvests(QTableWidget* Table, const std::vector<history::HarvestInfo>& Harvests,
                  const QString& Bulletin);

// A table cell with its whole text in its tooltip, for when it is cut.
QTableWidgetItem* TextCell(const QString& Text);

}  // namespace zelkor
