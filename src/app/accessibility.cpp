/*
 * Gives the controls of the crawl window and the history window the names and descriptions a
 * screen reader announces, and chains widgets into a keyboard focus order. Two overloads, one for
 * each window, pass the controls through one helper that writes the widget's accessible
 * properties. Some descriptions are copied from tooltips, so a window must have built its controls
 * and set those tooltips before it is passed in.
 */
#include "app/accessibility.h"

#include <QAbstractItemView>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "app/find_bar.h"
#include "app/history_window.h"
#include "app/outcome_label.h"
#include "app/status_accessible.h"
#include "app/status_view.h"
#include "app/trend_chart.h"
#include "app/zelkor_window.h"

namespace zelkor {

namespace {

// An empty Name leaves the accessible name alone, so a button falls back on its caption. The
// description is written even when empty, which clears an earlier one.
void Describe(QWidget* Control, const QString& Name, const QString& Description) {
  if (!Name.isEmpty()) Control->setAccessibleName(Name);
  Control->setAccessibleDescription(Description);
}

}  // namespace

void DescribeForAssistiveTechnology(TZelkor& W) {
  InstallStatusListAccessibility();
  // The URL and file labels lie beside their edit boxes without leading to
  // them (they have no mnemonic), so the boxes are named here.
  Describe(W.SubjURL, "Subjects URL", "The subject index: the folder listing of the bulletin's subjects");
  Describe(W.DeptURL, "Departments URL", "The folder that holds the department pages, ending in a slash");
  Describe(W.filename, "Text file", "The CSV file the harvest is written to");
  Describe(W.browse, {}, "Choose the text file");
  // No name of its own: its caption is its name.
  Describe(W.Go, {}, "Starts a crawl; while one runs, pauses it or lets it continue");
  Describe(W.Status, "Status", "The crawl's status lines, one line for each step");
  Describe(W.autoscroll, {}, "Keeps the last status line in view while the crawl runs");
  Describe(W.StatusText, {}, "How the crawl is going, then how it ended");
  Describe(W.SubjectsBar, "Subjects done", "The share of the bulletin's subjects harvested so far");
  // The tooltip's text is copied once, here; a tooltip changed later does not change the
  // description.
  Describe(W.OpenOutput, {}, W.OpenOutput->toolTip());
  Describe(W.ShowInFolder, {}, W.ShowInFolder->toolTip());
  Describe(W.OpenHistory, {}, W.OpenHistory->toolTip());
  Describe(W.OutcomeDetails, {}, "Shows the whole of the outcome beside it");
  Describe(W.MenuBar, "Menu bar", {});
  Describe(W.FindBar->Text, "Find in the status list",
           "Return finds the next line, Shift+Return the one before");
  Describe(W.FindBar->Result, {}, "Whether the text was found");
  Describe(W.FindBar->CloseButton, "Close the find bar", "Escape closes it too");
  // The button Qt puts in the find box to clear it.
  for (QToolButton* clear : W.FindBar->Text->findChildren<QToolButton*>()) Describe(clear, "Clear", {});
}

void DescribeForAssistiveTechnology(THistoryWindow& W) {
  Describe(W.Harvests, "Harvests",
           "The recorded harvests, newest first; select one to export it, two to compare them");
  Describe(W.CompareButton, {}, W.CompareButton->toolTip());
  Describe(W.ExportButton, {}, W.ExportButton->toolTip());
  Describe(W.ReloadButton, {}, "Reads the history file again");
  Describe(W.Differences, "Differences",
           "What changed between the two compared harvests: key, field, old and new value");
  // A list box is called by what it holds, not by its current item.
  Describe(W.BulletinBox, "Bulletin", "Shows the harvests of one bulletin, or of all");
  // Both list boxes need their names before the loop at the end, which copies each box's name to
  // its drop-down list; a box named after it would leave that list's name empty.
  Describe(W.ScopeBox, "Chart", "What the chart shows: the whole bulletin, a department or a subject");
  Describe(W.DeleteButton, {}, W.DeleteButton->toolTip());
  Describe(
      W.Chart, "Chart",
      "Enrollment and sections of the chosen subject, department or bulletin, one point for each harvest");
  // The chart's two views are named separately so that they can be told apart inside it.
  Describe(W.Chart->EnrollmentView, "Enrollment chart", "Students in each harvest");
  Describe(W.Chart->SectionsView, "Sections chart", "Sections in each harvest");
  Describe(W.Sections, "Sections",
           "The sections of the chosen subject in one harvest, with their enrollment");
  // A list box's drop-down list is named as the box is.
  for (QComboBox* box : W.findChildren<QComboBox*>()) box->view()->setAccessibleName(box->accessibleName());
}

// Links neighbours pairwise: for A, B, C it calls setTabOrder(A, B), then (B, C). The pairs must
// run front to back, because each call places its second widget right after its first. An empty
// list or a single widget changes nothing.
void SetTabOrder(std::initializer_list<QWidget*> Widgets) {
  QWidget* before = nullptr;
  for (QWidget* widget : Widgets) {
    // The first widget has no predecessor to follow. A null entry would split the chain, since the
    // pair after it is skipped too.
    if (before) QWidget::setTabOrder(before, widget);
    before = widget;
  }
}

}  // namespace zelkor
