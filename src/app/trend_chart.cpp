/*
 * Draws the students and sections of a run of harvests as two panes, one above the other over the
 * same range of time, or a text prompt in their place. ShowTrend goes through ShowPrompt first,
 * which empties Points_ and all six series, then fills them, fits the scales, labels the times and
 * turns the stack to the panes. A hover or click brings only a position: Nearest turns its x into
 * an index into Points_, from which the tooltip or the clicked harvest's Id is taken. Points must
 * come in rising order of FinishedAt, since the first and last set the time range and each is
 * compared with the one before.
 */
#include "app/trend_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <set>

#include "crawl/progress_text.h"

namespace zelkor {

namespace {

// The most labels the time line holds, dates alone or with their times;
// more harvests share them.
constexpr size_t kMostDateLabels = 7;
constexpr size_t kMostTimeLabels = 4;

// The time axes count milliseconds, the harvests seconds. Series, axis ranges, labels and Nearest
// all convert here, so their x values can be compared directly.
qreal Millis(int64_t Seconds) {
  return static_cast<qreal>(Seconds) * 1000.0;
}

QDateTime Local(int64_t Seconds) {
  return QDateTime::fromSecsSinceEpoch(Seconds).toLocalTime();
}

// Groups thousands the English way whatever the user's locale: 12345 gives "12,345".
QString Number(int64_t Value) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(Value));
}

// "+28 (+2.1 %)", "-3", "no change".
QString Change(int64_t Now, int64_t Before, bool Share) {
  if (Now == Before) return "no change";
  // The sign is written by hand, so Number gets the bare difference.
  QString text = (Now > Before ? "+" : "-") + Number(std::llabs(Now - Before));
  // The share is of the earlier figure: 1,028 after 1,000 gives "+28 (+2.8 %)". With 0 before
  // there is nothing to divide by, and the difference stands alone.
  if (Share && Before != 0)
    text += QString(" (%1%2 %)")
                .arg(Now > Before ? "+" : "-")
                .arg(std::abs(static_cast<double>(Now - Before)) * 100.0 / static_cast<double>(Before), 0,
                     'f', 1);
  return text;
}

QLineSeries* Line(const QString& ObjectName, const QString& Name) {
  auto* line = new QLineSeries;
  line->setObjectName(ObjectName);
  line->setName(Name);
  // A trend of one harvest has no line segment to draw; its point must show by itself.
  line->setPointsVisible(true);
  return line;
}

QScatterSeries* Marks(QChart* Chart, const QString& Name, QScatterSeries::MarkerShape Shape,
                      const QColor& Fill, const QColor& Edge) {
  auto* marks = new QScatterSeries;
  marks->setName(Name);
  marks->setMarkerShape(Shape);
  marks->setMarkerSize(11);
  marks->setColor(Fill);
  marks->setBorderColor(Edge);
  // The chart owns the series from here on. MakePane adds the figures' line before the marks, so
  // the marks lie over it.
  Chart->addSeries(marks);
  return marks;
}

// One pane: a line of figures, the marks of harvests that were not clean and
// of imported ones over it, a time line below and a scale titled Title.
struct TPane {
  // The pane only passes pointers on. The chart owns the series and axes added to it, and the
  // QChartView made from it later takes over the chart.
  QChart* Chart;
  QScatterSeries* NotClean;
  QScatterSeries* Imported;
  QCategoryAxis* Time;
  QValueAxis* Scale;
};

TPane MakePane(QLineSeries* Figures, const QString& TimeName, const QString& ScaleName,
               const QString& Title) {
  TPane pane;
  pane.Chart = new QChart;
  pane.Chart->legend()->hide();
  pane.Chart->setMargins(QMargins(4, 4, 4, 4));
  pane.Chart->addSeries(Figures);
  pane.NotClean = Marks(pane.Chart, "Not clean", QScatterSeries::MarkerShapeTriangle,
                        QColor(0xd0, 0x30, 0x20), QColor(0x80, 0x10, 0x10));
  pane.Imported = Marks(pane.Chart, "Imported", QScatterSeries::MarkerShapeRectangle, Qt::transparent,
                        QColor(0x30, 0x30, 0x30));
  pane.Time = new QCategoryAxis;
  pane.Time->setObjectName(TimeName);
  pane.Time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  pane.Chart->addAxis(pane.Time, Qt::AlignBottom);
  pane.Scale = new QValueAxis;
  pane.Scale->setObjectName(ScaleName);
  pane.Scale->setTitleText(Title);
  pane.Scale->setLabelFormat("%.0f");
  pane.Chart->addAxis(pane.Scale, Qt::AlignLeft);
  // Series and axes must be in the chart before they are attached. Sharing both axes puts each
  // mark exactly on the line's point for the same harvest.
  for (QAbstractSeries* series : pane.Chart->series()) {
    series->attachAxis(pane.Time);
    series->attachAxis(pane.Scale);
  }
  return pane;
}

// The time line's labels: at harvests' times, as many as fit, each a date
// ("Sep 14"), with the time where two labelled harvests share a date.
void LabelTimes(QCategoryAxis* Axis, const std::vector<TTrendHarvest>& Points, bool Labels) {
  // The old labels go first: append ignores a label the axis already has. The loop walks a list of
  // its own, so removing does not disturb it.
  for (const QString& label : Axis->categoriesLabels()) Axis->remove(label);
  const size_t n = Points.size();
  const auto choose = [&](size_t Most) {
    // Rounds up: 20 harvests with Most 7 give (20 + 6) / 7 = 3, so indexes 0, 3, ... 18 are taken.
    // The last, 19, is then only 1 away, less than 3 / 2 + 1 = 2, so it replaces 18.
    const size_t every = std::max<size_t>(1, (n + Most - 1) / Most);
    std::vector<size_t> chosen;
    for (size_t i = 0; i < n; i += every) chosen.push_back(i);
    // Needs at least one harvest, or there is no back() to read; ShowTrend returns early on an
    // empty trend.
    if (chosen.back() != n - 1) {
      // The latest harvest is always labelled; it takes the place of the one before when they crowd.
      if (chosen.size() > 1 && n - 1 - chosen.back() < every / 2 + 1) chosen.pop_back();
      chosen.push_back(n - 1);
    }
    return chosen;
  };
  // insert tells whether the day was new, so one repeated day among the chosen harvests is enough.
  // Days are counted in local time, as the labels show them.
  const auto shareADay = [&](const std::vector<size_t>& Chosen) {
    std::set<QString> days;
    bool shared = false;
    for (size_t i : Chosen) shared |= !days.insert(Local(Points[i].FinishedAt).toString("yyyy-MM-dd")).second;
    return shared;
  };
  // Dates alone where the labelled harvests fall on days of their own; else
  // the times too, in fewer labels, so they still fit.
  std::vector<size_t> chosen = choose(kMostDateLabels);
  const bool sharedDay = shareADay(chosen);
  if (sharedDay) chosen = choose(kMostTimeLabels);
  // The format follows the first choice: the times stay even if the fewer harvests now chosen no
  // longer share a day.
  const QString format = sharedDay ? "MMM d HH:mm" : "MMM d";
  // A category's label is its key: a blank one per unlabelled pane keeps them apart.
  QString blank;
  for (size_t i : chosen) {
    const QString label = Labels ? Local(Points[i].FinishedAt).toString(format) : (blank += ' ');
    // The value is the upper end of the category and must lie beyond the one before, or append
    // adds nothing; hence the rising order of the points.
    Axis->append(label, Millis(Points[i].FinishedAt));
  }
}

}  // namespace

// Low and High are multiples of Step, so the quotient is whole but for floating-point error, which
// lround removes. The 1 counts the tick at the other end: 950 to 1,200 by 50 has 6.
int TNiceScale::TickCount() const {
  return static_cast<int>(std::lround((High - Low) / Step)) + 1;
}

// Picks a step of 1, 2, 2.5, 5 or 10 times a power of ten and widens the range to multiples of it.
// For 980 to 1,180 with 6 ticks, room makes it 970 to 1,190, the raw step is 220 / 5 = 44, the
// step 50, and the scale runs from 950 to 1,200.
TNiceScale NiceScale(double Min, double Max, int MostTicks) {
  if (Max < Min) std::swap(Min, Max);
  // A flat line gets room around it.
  if (Max - Min < 1e-9) {
    const double room = std::max(1.0, std::abs(Max) * 0.05);
    Min -= room;
    Max += room;
    // A band around 0 is slid up with its width kept, as counts do not go below 0: -1 to 1 becomes
    // 0 to 2.
    if (Min < 0 && Max - room >= 0) {
      Max -= Min;
      Min = 0;
    }
  } else {
    // Room for the points at the ends, which would sit on the pane's edge.
    const double room = (Max - Min) * 0.05;
    // The room must not push a range without negatives below 0: 2 to 100 would start at -2.9 and
    // starts at 0.
    Min = Min >= 0 ? std::max(0.0, Min - room) : Min - room;
    Max += room;
  }
  // N ticks enclose N - 1 steps. The range was widened above, so raw is positive and its logarithm
  // finite.
  const double raw = (Max - Min) / std::max(1, MostTicks - 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // Stays when raw is over 5 magnitudes: 72 has magnitude 10 and gets a step of 100.
  double step = 10 * magnitude;
  for (const double nice : {1.0, 2.0, 2.5, 5.0}) {
    if (nice * magnitude >= raw) {
      step = nice * magnitude;
      break;
    }
  }
  // Counts: whole steps.
  step = std::max(step, 1.0);
  TNiceScale scale;
  scale.Low = std::floor(Min / step) * step;
  scale.High = std::ceil(Max / step) * step;
  // At least one step, so there are at least the two ticks a value axis needs.
  if (scale.High - scale.Low < step) scale.High = scale.Low + step;
  // Near 0, the scale starts there.
  if (scale.Low > 0 && scale.Low <= step) scale.Low = 0;
  scale.Step = step;
  return scale;
}

// Index must be below Points.size(). The harvest before is simply the element before, so the whole
// list is passed and not one harvest.
QString TrendHoverText(const std::vector<TTrendHarvest>& Points, size_t Index) {
  const TTrendHarvest& p = Points[Index];
  QString text = "Harvest " + QString::number(p.Id) + ", " + Local(p.FinishedAt).toString("yyyy-MM-dd HH:mm");
  text += "\nEnrollment " + Number(p.Students);
  if (Index > 0)
    text += ", " + Change(p.Students, Points[Index - 1].Students, true) + " from the harvest before";
  text += "\nSections " + Number(p.Sections);
  if (Index > 0) text += ", " + Change(p.Sections, Points[Index - 1].Sections, false);
  if (p.Uncounted > 0)
    text += "\n" + QString::fromStdString(CountOf(p.Uncounted, "section", "sections")) +
            " without a number of students, not counted";
  if (!p.Clean()) {
    QStringList why;
    if (p.Skipped > 0) why << QString::fromStdString(CountOf(p.Skipped, "class", "classes")) + " skipped";
    if (p.Failed > 0) why << QString::fromStdString(CountOf(p.Failed, "download", "downloads")) + " failed";
    text += "\nNot clean: " + why.join(", ") + "; the figures may be short";
  }
  if (p.Imported) text += "\nImported from a file: how the harvest went is not known";
  return text;
}

TTrendChart::TTrendChart(QWidget* Parent) : QWidget(Parent) {
  setObjectName("Chart");
  Prompt = new QLabel(this);
  Prompt->setObjectName("ChartPrompt");
  Prompt->setAlignment(Qt::AlignCenter);
  Prompt->setWordWrap(true);
  Prompt->setTextFormat(Qt::PlainText);

  Enrollment = Line("Enrollment", "Enrollment (students)");
  const TPane top = MakePane(Enrollment, "TimeAxis", "StudentsAxis", "Students");
  NotClean = top.NotClean;
  Imported = top.Imported;
  TimeAxis = top.Time;
  StudentsAxis = top.Scale;

  SectionCount = Line("SectionCount", "Sections");
  SectionCount->setColor(QColor(0x20, 0x80, 0x40));
  const TPane bottom = MakePane(SectionCount, "SectionsTimeAxis", "SectionsAxis", "Sections");
  SectionsNotClean = bottom.NotClean;
  SectionsImported = bottom.Imported;
  SectionsTimeAxis = bottom.Time;
  SectionsAxis = bottom.Scale;

  EnrollmentView = new QChartView(top.Chart, this);
  EnrollmentView->setObjectName("EnrollmentChart");
  EnrollmentView->setRenderHint(QPainter::Antialiasing);
  SectionsView = new QChartView(bottom.Chart, this);
  SectionsView->setObjectName("SectionsChart");
  SectionsView->setRenderHint(QPainter::Antialiasing);
  // What the marks mean, once, under both panes.
  auto* key =
      new QLabel(QString("<span style='color:#d03020'>%1</span> not clean (classes skipped or downloads "
                         "failed)%2%2%3 imported from a file")
                     .arg(QChar(0x25B2))
                     .arg(QChar(0x00A0))
                     .arg(QChar(0x25A1)),
                 this);
  key->setObjectName("ChartKey");
  Panes_ = new QWidget(this);
  auto* panes = new QVBoxLayout(Panes_);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  // The two panes share the height left by the key 3 to 2.
  panes->addWidget(EnrollmentView, 3);
  panes->addWidget(SectionsView, 2);
  panes->addWidget(key);
  Stack_ = new QStackedLayout(this);
  Stack_->addWidget(Prompt);
  Stack_->addWidget(Panes_);
  setMinimumHeight(280);

  // The marks lie over the lines and can take the mouse in their place, so all six series are
  // connected.
  for (QXYSeries* series : Series()) {
    connect(series, &QXYSeries::hovered, this, &TTrendChart::Hovered);
    connect(series, &QXYSeries::clicked, this, [this](const QPointF& Point) {
      // Nearest answers 0 even for an empty list, so emptiness is checked before indexing.
      if (!Points_.empty()) emit HarvestClicked(Points_[Nearest(Point.x())].Id);
    });
  }
  // Comes last, as it uses the series, the prompt and the stack built above.
  ShowPrompt({});
}

// Both the clearing in ShowPrompt and the mouse connections go through this list; a series left
// out would keep its old points and not react.
std::array<QXYSeries*, 6> TTrendChart::Series() const {
  return {Enrollment, NotClean, Imported, SectionCount, SectionsNotClean, SectionsImported};
}

bool TTrendChart::Charted() const {
  return Stack_->currentWidget() == Panes_;
}

void TTrendChart::ShowPrompt(const QString& Text) {
  Points_.clear();
  for (QXYSeries* series : Series()) series->clear();
  Prompt->setText(Text);
  Stack_->setCurrentWidget(Prompt);
}

void TTrendChart::ShowTrend(const QString& Title, std::vector<TTrendHarvest> Points) {
  if (Points.empty()) {
    ShowPrompt("No harvest holds " + Title + ".");
    return;
  }
  // Without this the new points would be appended to those of the trend shown before. It empties
  // Points_, so it must come before the move.
  ShowPrompt({});
  Points_ = std::move(Points);
  EnrollmentView->chart()->setTitle(Title);
  // Starting from the first harvest, not from 0, lets the scales fit the figures themselves.
  int64_t lowStudents = Points_[0].Students, highStudents = lowStudents;
  int64_t lowSections = Points_[0].Sections, highSections = lowSections;
  for (const TTrendHarvest& p : Points_) {
    const qreal x = Millis(p.FinishedAt);
    Enrollment->append(x, static_cast<qreal>(p.Students));
    SectionCount->append(x, static_cast<qreal>(p.Sections));
    // A harvest may be both not clean and imported; it then gets both marks at the same spot.
    if (!p.Clean()) {
      NotClean->append(x, static_cast<qreal>(p.Students));
      SectionsNotClean->append(x, static_cast<qreal>(p.Sections));
    }
    if (p.Imported) {
      Imported->append(x, static_cast<qreal>(p.Students));
      SectionsImported->append(x, static_cast<qreal>(p.Sections));
    }
    lowStudents = std::min(lowStudents, p.Students);
    highStudents = std::max(highStudents, p.Students);
    lowSections = std::min(lowSections, p.Sections);
    highSections = std::max(highSections, p.Sections);
  }
  const auto scale = [](QValueAxis* Axis, int64_t Low, int64_t High, int Ticks) {
    const TNiceScale nice = NiceScale(static_cast<double>(Low), static_cast<double>(High), Ticks);
    Axis->setRange(nice.Low, nice.High);
    // The axis spreads its ticks evenly over the range, so they fall on multiples of the step only
    // with this very count.
    Axis->setTickCount(nice.TickCount());
  };
  scale(StudentsAxis, lowStudents, highStudents, 6);
  scale(SectionsAxis, lowSections, highSections, 4);
  // The harvests' times, with room either side (a day when there is one harvest).
  const qreal first = Millis(Points_.front().FinishedAt), last = Millis(Points_.back().FinishedAt);
  // A twentieth of the span, but at least 12 hours: 40 days get 2 days either side, while a single
  // harvest, whose span is 0, sits in the middle of one day.
  const qreal margin = std::max<qreal>((last - first) / 20, 12 * 3600 * 1000.0);
  for (QCategoryAxis* axis : {TimeAxis, SectionsTimeAxis}) {
    axis->setRange(first - margin, last + margin);
    axis->setStartValue(first - margin);
  }
  // The dates under the lower pane; the upper one keeps the grid lines.
  LabelTimes(TimeAxis, Points_, false);
  LabelTimes(SectionsTimeAxis, Points_, true);
  Stack_->setCurrentWidget(Panes_);
}

// Goes by time alone; the height of the pointer does not count. The strict comparison keeps the
// earlier harvest on a tie: between 100 s and 200 s, an X of 150,000 gives the first.
size_t TTrendChart::Nearest(double X) const {
  size_t best = 0;
  for (size_t i = 1; i < Points_.size(); ++i)
    if (std::abs(Millis(Points_[i].FinishedAt) - X) < std::abs(Millis(Points_[best].FinishedAt) - X))
      best = i;
  return best;
}

void TTrendChart::HoverOver(size_t Index) {
  if (Index >= Points_.size()) return;
  HoverShown_ = TrendHoverText(Points_, Index);
  QToolTip::showText(QCursor::pos(), HoverShown_, this);
}

// State is false when the pointer leaves a series. On a line, Point may lie between two harvests,
// so the nearer one is described.
void TTrendChart::Hovered(const QPointF& Point, bool State) {
  if (!State) {
    QToolTip::hideText();
    return;
  }
  if (!Points_.empty()) HoverOver(Nearest(Point.x()));
}

}  // namespace zelkor
