// The History window's chart on a history of known figures: its scales and
// tick labels, its time line, the marked harvests, the hover text, the scopes
// and the bulletin filter, and its numbers held against the companion's
// `history trend`, run as a user runs it.
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/history_window.h"
#include "app/trend_chart.h"
#include "fresh_settings.h"
#include "history_fixture.h"

using zelkor::NiceScale;
using zelkor::THistoryWindow;
using zelkor::test::KnownHistory;

namespace {

// The companion's trend of one scope, as CSV rows: harvest id, sections, students.
std::vector<std::array<int64_t, 3>> CompanionTrend(const KnownHistory& H, const std::string& Scope) {
  const std::string command = "'" ZELKOR_CLI_PATH "' history trend " + Scope + " --subjects '" +
                              zelkor::test::kBulletin + "' --format csv --history-file '" + H.Path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  // The header names the columns; the figures are found by name.
  const QStringList lines = QString::fromStdString(out).split("\r\n", Qt::SkipEmptyParts);
  const QStringList header = lines.value(0).split(',');
  const auto column = [&](const char* Name) { return header.indexOf(Name); };
  std::vector<std::array<int64_t, 3>> rows;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList f = lines[i].split(',');
    rows.push_back({f.value(column("harvest")).toLongLong(), f.value(column("sections")).toLongLong(),
                    f.value(column("students")).toLongLong()});
  }
  return rows;
}

void Choose(THistoryWindow& W, const QString& Data) {
  const int index = W.ScopeBox->findData(Data);
  QVERIFY2(index >= 0, qPrintable(Data));
  W.ScopeBox->setCurrentIndex(index);
}

}  // namespace

class TrendChartTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void niceScales();
  void knownSeries();
  void manyHarvestsShareTheTimeLine();
  void scopesAndBulletinsEqualTheCompanion();
};

// Round steps around the data, from 0 only when the data come near it.
void TrendChartTest::niceScales() {
  const struct {
    double Min, Max;
    int Ticks;
    double Low, High, Step;
  } cases[] = {
      {1355, 1383, 6, 1350, 1390, 10},  // a 2 % change fills the pane
      {1200, 1383, 6, 1150, 1400, 50},
      {54, 56, 4, 53, 57, 1},     // counts: whole steps
      {13, 55, 4, 0, 60, 20},     // near 0, from 0
      {100, 100, 6, 94, 106, 2},  // flat: room around it
      {0, 0, 4, 0, 2, 1},
      {5, 123456, 6, 0, 150000, 50000},
      {99, 102, 4, 98, 104, 2},  // no point on the pane's edge
  };
  for (const auto& c : cases) {
    const zelkor::TNiceScale s = NiceScale(c.Min, c.Max, c.Ticks);
    const QString what =
        QString("%1..%2: %3..%4 by %5").arg(c.Min).arg(c.Max).arg(s.Low).arg(s.High).arg(s.Step);
    QVERIFY2(s.Low == c.Low && s.High == c.High && s.Step == c.Step, qPrintable(what));
    QVERIFY2(s.Low <= c.Min && s.High >= c.Max && s.TickCount() <= c.Ticks + 1, qPrintable(what));
    QVERIFY2(std::abs((s.High - s.Low) / s.Step - std::round((s.High - s.Low) / s.Step)) < 1e-9,
             qPrintable(what));
  }
}

void TrendChartTest::knownSeries() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  zelkor::TTrendChart* chart = window.Chart;

  // Nothing chosen: a line of text, no chart.
  QVERIFY(!chart->Charted());
  QVERIFY(chart->Prompt->isVisible());
  QVERIFY(!chart->EnrollmentView->isVisible());
  QVERIFY2(chart->Prompt->text().contains("whole bulletin, a department or a subject"),
           qPrintable(chart->Prompt->text()));

  window.BulletinBox->setCurrentIndex(window.BulletinBox->findData(QString(zelkor::test::kBulletin)));
  Choose(window, "s:KORE");
  QVERIFY(chart->Charted());
  QVERIFY(chart->EnrollmentView->isVisible());
  QCOMPARE(chart->Enrollment->count(), 5);
  for (int i = 0; i < 5; ++i) QCOMPARE(chart->Enrollment->at(i).y(), qreal(zelkor::test::kKoreStudents[i]));
  // The students' scale around the data, in round steps; the sections' own.
  QCOMPARE(chart->StudentsAxis->min(), 1350.0);
  QCOMPARE(chart->StudentsAxis->max(), 1390.0);
  QCOMPARE(chart->StudentsAxis->tickCount(), 5);
  QCOMPARE(chart->SectionsAxis->min(), 0.0);
  QCOMPARE(chart->SectionsAxis->max(), 3.0);
  // The two figures in panes of their own.
  QVERIFY(chart->Enrollment->chart() != chart->SectionCount->chart());
  // The time line at the harvests' dates, under the lower pane.
  QCOMPARE(chart->SectionsTimeAxis->categoriesLabels(),
           QStringList({"Sep 10", "Sep 11", "Sep 12", "Sep 13", "Sep 14"}));
  QCOMPARE(chart->SectionsTimeAxis->endValue("Sep 12"),
           qreal(zelkor::test::kFirstHarvest + 2 * 86400) * 1000);

  // Harvest 3 (day 2) was not clean; harvest 1 was imported.
  QCOMPARE(chart->NotClean->count(), 1);
  QCOMPARE(chart->NotClean->at(0), chart->Enrollment->at(2));
  QCOMPARE(chart->SectionsNotClean->at(0), chart->SectionCount->at(2));
  QCOMPARE(chart->Imported->count(), 1);
  QCOMPARE(chart->Imported->at(0), chart->Enrollment->at(0));

  // Hovering: the harvest, its figures and the change from the one before.
  emit chart->Enrollment->hovered(chart->Enrollment->at(2), true);
  const QString said = chart->HoverShown();
  QCOMPARE(said, QString("Harvest %1, 2026-09-12 20:00\n"
                         "Enrollment 1,383, +13 (+0.9 %) from the harvest before\n"
                         "Sections 2, no change\n"
                         "Not clean: 2 classes skipped, 1 download failed; the figures may be short")
                     .arg(known.Ids[2]));
  emit chart->NotClean->hovered(chart->NotClean->at(0), true);
  QCOMPARE(chart->HoverShown(), said);
  emit chart->SectionCount->hovered(chart->SectionCount->at(0), true);
  QVERIFY2(chart->HoverShown().endsWith("\nImported from a file: how the harvest went is not known"),
           qPrintable(chart->HoverShown()));
  QVERIFY(!chart->HoverShown().contains("from the harvest before"));

  // Back to nothing: no chart again.
  Choose(window, "");
  QVERIFY(!chart->Charted());
  QCOMPARE(chart->Enrollment->count(), 0);
}

// Many harvests share the time line: few labels, none twice, the latest
// harvest's among them; dates alone while the labelled harvests fall on days
// of their own, their times too (in fewer labels) where they share one.
void TrendChartTest::manyHarvestsShareTheTimeLine() {
  const struct {
    int Harvests, PerDay;
    bool Times;
    const char* Last;
  } cases[] = {{20, 2, false, "Sep 19"}, {12, 6, true, "Sep 12 01:00"}};
  for (const auto& [harvests, perDay, times, last] : cases) {
    zelkor::TTrendChart chart;
    std::vector<zelkor::TTrendHarvest> points;
    for (int i = 0; i < harvests; ++i)
      points.push_back(
          {.Id = i + 1,
           .FinishedAt = zelkor::test::kFirstHarvest + (i / perDay) * 86400 + (i % perDay) * 3600,
           .Students = 1000 + i,
           .Sections = 50});
    chart.ShowTrend("Subject KORE", points);
    const QStringList labels = chart.SectionsTimeAxis->categoriesLabels();
    QVERIFY2(labels.size() >= 2 && labels.size() <= (times ? 5 : 8), qPrintable(labels.join(" | ")));
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    for (const QString& label : labels) QCOMPARE(label.contains(':'), times);
    QCOMPARE(labels.back(), QString(last));
  }
}

// Each scope's points are the companion's trend of the same scope, and the
// bulletin filter keeps the other bulletin's harvest out of table and chart.
void TrendChartTest::scopesAndBulletinsEqualTheCompanion() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  QCOMPARE(window.Harvests->rowCount(), 6);
  window.BulletinBox->setCurrentIndex(window.BulletinBox->findData(QString(zelkor::test::kBulletin)));
  QCOMPARE(window.Harvests->rowCount(), 5);
  const struct {
    const char* Data;
    const char* Companion;
  } scopes[] = {{"s:KORE", "--subject KORE"},
                {"s:ABCD", "--subject ABCD"},
                {"d:D1", "--department D1"},
                {"d:D2", "--department D2"},
                {"b:", "--total"}};
  for (const auto& [data, companion] : scopes) {
    Choose(window, data);
    const auto expected = CompanionTrend(known, companion);
    QCOMPARE(expected.size(), size_t{5});
    const auto& points = window.Chart->Points();
    QCOMPARE(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
      QCOMPARE(points[i].Id, expected[i][0]);
      QCOMPARE(points[i].Sections, expected[i][1]);
      QCOMPARE(points[i].Students, expected[i][2]);
      QCOMPARE(window.Chart->Enrollment->at(static_cast<int>(i)).y(), qreal(expected[i][2]));
    }
  }
  // The whole bulletin of the other one: its own harvest only.
  window.BulletinBox->setCurrentIndex(window.BulletinBox->findData(QString(zelkor::test::kOtherBulletin)));
  QCOMPARE(window.Harvests->rowCount(), 1);
  Choose(window, "b:");
  QCOMPARE(window.Chart->Points().size(), size_t{1});
  QCOMPARE(window.Chart->Points()[0].Students, int64_t{7});
}

int main(int argc, char** argv) {
  // The dates as the test spells them, wherever it runs.
  setenv("TZ", "UTC", 1);
  tzset();
  QApplication app(argc, argv);
  TrendChartTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "trend_chart_test.moc"
