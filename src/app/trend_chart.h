// The History window's chart: how enrollment and the number of sections of a
// scope (a subject, a department, the whole bulletin) went from harvest to
// harvest. Two panes over one time line, enrollment above and sections
// below, each on a scale of its own around its data, so a change of a few
// per cent shows; the time line is marked at the harvests' dates; a harvest
// that was not clean (classes skipped, downloads failed) and one imported
// from a file are marked; hovering over a point tells its harvest, its figures
// and the change from the harvest before. Until a scope is chosen, a line of
// text says what to choose, and no chart is drawn.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QCategoryAxis;
class QChartView;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QStackedLayout;
class QValueAxis;
class QXYSeries;

namespace zelkor {

// One harvest's point: its figures for the scope and how it was made.
struct TTrendHarvest {
  int64_t Id = 0;
  int64_t FinishedAt = 0;  // seconds since 1970, UTC
  int64_t Students = 0;
  int64_t Sections = 0;
  int64_t Uncounted = 0;  // sections whose enrollment is not a number
  int64_t Skipped = 0;    // classes the harvest skipped
  int64_t Failed = 0;     // downloads that failed
  bool Imported = false;  // recorded from a file, not by a crawl
  bool Clean() const { return Skipped == 0 && Failed == 0; }
};

// A value axis's range and ticks: round numbers around the data, from 0 only
// when the data come near it.
struct TNiceScale {
  double Low = 0;
  double High = 1;
  double Step = 1;
  int TickCount() const;
};
TNiceScale NiceScale(double Min, double Max, int MostTicks = 6);

// What hovering over point Index of Points says.
QString TrendHoverText(const std::vector<TTrendHarvest>& Points, size_t Index);

class TTrendChart : public QWidget {
  Q_OBJECT

 public:
  explicit TTrendChart(QWidget* Parent = nullptr);

  // Shows Text instead of a chart.
  void ShowPrompt(const QString& Text);
  // Charts Points (oldest first) under Title.
  void ShowTrend(const QString& Title, std::vector<TTrendHarvest> Points);

  const std::vector<TTrendHarvest>& Points() const { return Points_; }
  bool Charted() const;
  // The text the last hover showed.
  const QString& HoverShown() const { return HoverShown_; }
  // Hovering over point Index, as the mouse does.
  void HoverOver(size_t Index);

  QLabel* Prompt;
  QChartView* EnrollmentView;
  QChartView* SectionsView;
  QLineSeries* Enrollment;
  QLineSeries* SectionCount;
  // Harvests that were not clean, and imported ones, on each pane.
  QScatterSeries* NotClean;
  QScatterSeries* Imported;
  QScatterSeries* SectionsNotClean;
  QScatterSeries* SectionsImported;
  QValueAxis* StudentsAxis;
  QValueAxis* SectionsAxis;
  // The time line, its labels at harvests' dates; one per pane.
  QCategoryAxis* TimeAxis;
  QCategoryAxis* SectionsTimeAxis;

 signals:
  // A point of harvest Id was clicked.
  void HarvestClicked(int64_t Id);

 private:
  // Every series of both panes.
  std::array<QXYSeries*, 6> Series() const;
  size_t Nearest(double X) const;
  void Hovered(const QPointF& Point, bool State);

  QStackedLayout* Stack_;
  QWidget* Panes_;
  std::vector<TTrendHarvest> Points_;
  QString HoverShown_;
};

}  // namespace zelkor
