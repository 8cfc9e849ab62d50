// The status list: how bytes are shown, the model, the horizontal extent, and
// auto-scroll, through the window's own host operations.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

#include <climits>
#include <string>

#include "app/find_bar.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"

using zelkor::TStatusView;
using zelkor::TZelkor;

namespace {

// What the crawl does for each line on the GUI thread.
void AddLine(TZelkor& W, const std::string& Line) {
  W.AppendStatusLine(Line);
  if (W.AutoScroll()) W.SelectLastStatusLine();
}

int SelectedRow(TZelkor& W) {
  const QModelIndexList rows = W.Status->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -rows.size() - 1;
}

// The list as it is on screen: what its frames have left in the window's
// backing store.
QImage Shown(TZelkor& W) {
  QWidget* viewport = W.Status->viewport();
  const QPoint at = viewport->mapTo(&W, QPoint(0, 0));
  return W.screen()
      ->grabWindow(W.winId(), at.x(), at.y(), viewport->width(), viewport->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The list painted afresh, every visible row at once.
QImage Repainted(TZelkor& W) {
  return W.Status->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool RowInView(TZelkor& W, int Row) {
  const QRect rect = W.Status->visualRect(W.StatusLines->index(Row));
  return W.Status->viewport()->rect().contains(QRect(0, rect.top(), 1, rect.height()));
}

}  // namespace

class StatusViewTest : public QObject {
  Q_OBJECT

 private slots:
  void displayText_data();
  void displayText();
  void longLinesAreCut();
  void modelKeepsBytes();
  void textWidthAndExtent();
  void autoScrollFollowsNewLines();
  void autoScrollOffKeepsSelectionAndView();
  void framesShowWhatARepaintShows();
  void rowsLookAsTheItemDelegateDrawsThem();
  void findSearchesTheBytes();
  void copySelectAllAndFindOnALongList();
};

void StatusViewTest::displayText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ascii") << QByteArray("Downloading http://x/dept-A.html")
                         << QString("Downloading http://x/dept-A.html");
  QTest::newRow("empty") << QByteArray() << QString();
  QTest::newRow("blank") << QByteArray(" ") << QString(" ");
  QTest::newRow("utf-8") << QByteArray("Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80")
                         << QString::fromUtf8(u8"Z\u00FCrich \u20AC \U0001F600");
  QTest::newRow("latin-1") << QByteArray("Z\xFCrich") << QString::fromUtf8(u8"Z\u00FCrich");
  // One bad byte makes the whole line Latin-1, the valid pair included.
  QTest::newRow("mixed") << QByteArray("\xC3\xBC\xFC") << QString::fromUtf8(u8"\u00C3\u00BC\u00FC");
  QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QString::fromUtf8(u8"\u00C0\u00AF");
  QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString::fromUtf8(u8"\u00ED\u00A0\u0080");
  QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                  << QString::fromUtf8(u8"\u00F4\u0090\u0080\u0080");
  QTest::newRow("truncated sequence") << QByteArray("ab\xE2\x82") << QString::fromUtf8(u8"ab\u00E2\u0082");
  QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBFx") << QChar(0xFEFF) + QString("x");
  QTest::newRow("controls shown") << QByteArray("a\tb\nc\0d\x7F", 8)
                                  << QString::fromUtf8(u8"a\u2409b\u240Ac\u2400d\u2421");
}

void StatusViewTest::displayText() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  QCOMPARE(zelkor::DisplayText(std::string_view(bytes.constData(), bytes.size())), shown);
}

void StatusViewTest::longLinesAreCut() {
  const QString ellipsis(QChar(0x2026));
  const std::string ascii(5'000'000, 'x');
  QCOMPARE(zelkor::DisplayText(ascii), QString(zelkor::kMaxShownChars, 'x') + ellipsis);
  // Cut at a character boundary: still UTF-8, not Latin-1.
  std::string umlauts;
  for (int i = 0; i < 3 * zelkor::kMaxShownChars; ++i) umlauts += "\xC3\xBC";
  QCOMPARE(zelkor::DisplayText(umlauts), QString(zelkor::kMaxShownChars, QChar(0xFC)) + ellipsis);
  std::string faces;
  for (int i = 0; i < zelkor::kMaxShownChars; ++i) faces += "\xF0\x9F\x98\x80";
  const QString shown = zelkor::DisplayText(faces);
  QVERIFY(shown.endsWith(ellipsis));
  QVERIFY(!shown.chopped(1).back().isHighSurrogate());
  QVERIFY(shown.chopped(1).isValidUtf16());
  // Exactly at the limit nothing is cut.
  QCOMPARE(zelkor::DisplayText(std::string(zelkor::kMaxShownChars, 'y')),
           QString(zelkor::kMaxShownChars, 'y'));
}

void StatusViewTest::modelKeepsBytes() {
  zelkor::TStatusModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  const std::string huge(1 << 20, 'h');
  const std::string binary("a\0b\xFF", 4);
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back("  course = 'ABCD " + std::to_string(i) + "'");
  lines.insert(lines.begin() + 1500, huge);
  lines.insert(lines.begin() + 10, binary);
  lines.push_back("");
  for (const std::string& line : lines) model.Append(line);
  QCOMPARE(model.rowCount(), static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i)
    QCOMPARE(model.Line(static_cast<int>(i)), std::string_view(lines[i]));
  QCOMPARE(model.data(model.index(0)).toString(), QString("  course = 'ABCD 0'"));
  QCOMPARE(model.data(model.index(10)).toString(), zelkor::DisplayText(binary));
}

void StatusViewTest::textWidthAndExtent() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QFontMetrics metrics(window.Status->font());
  const std::string line = "Downloading http://127.0.0.1/cu/bulletin/uwb/sel/dept-A.html";
  QCOMPARE(window.TextWidth(line), metrics.horizontalAdvance(QString::fromStdString(line)));
  QVERIFY(window.TextWidth("iiii") < window.TextWidth("WWWW"));

  // A huge line is measured as shown: its first characters and an ellipsis.
  const int32_t huge = window.TextWidth(std::string(50'000'000, 'W'));
  QVERIFY(huge > metrics.horizontalAdvance(QString(1000, 'W')));
  QVERIFY(huge < INT_MAX - 10);

  QScrollBar* bar = window.Status->horizontalScrollBar();
  const int viewport = window.Status->viewport()->width();
  QCOMPARE(window.HorizontalExtent(), 0);
  QCOMPARE(bar->maximum(), 0);
  window.SetHorizontalExtent(viewport + 250);
  QCOMPARE(window.HorizontalExtent(), viewport + 250);
  QTRY_COMPARE(bar->maximum(), window.Status->viewport()->width() - viewport + 250);
  window.SetHorizontalExtent(viewport / 2);
  QTRY_COMPARE(bar->maximum(), 0);

  // A scrolled wide line is drawn without trouble.
  window.SetHorizontalExtent(huge + 10);
  AddLine(window, std::string(50'000'000, 'W'));
  bar->setValue(bar->maximum());
  QVERIFY(!window.Status->grab().isNull());
}

void StatusViewTest::autoScrollFollowsNewLines() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 500; ++i) AddLine(window, "line " + std::to_string(i));
  QTRY_VERIFY(RowInView(window, 499));
  QCOMPARE(SelectedRow(window), 499);
  QCOMPARE(window.Status->currentIndex().row(), 499);

  // A line picked by hand holds: the next lines neither take its selection nor
  // scroll it away.
  const int top = window.Status->TopRow();
  const int picked = top + 2;
  const QRect rect = window.Status->visualRect(window.StatusLines->index(picked));
  QTest::mouseClick(window.Status->viewport(), Qt::LeftButton, {}, rect.center());
  QCOMPARE(SelectedRow(window), picked);
  QScrollBar* bar = window.Status->verticalScrollBar();
  const int maximum = bar->maximum();
  AddLine(window, "next");
  AddLine(window, "and next");
  QTRY_COMPARE(bar->maximum(), maximum + 2);  // the frame that shows them has come
  QCOMPARE(SelectedRow(window), picked);
  QCOMPARE(window.Status->TopRow(), top);

  // Escape gives the list back to auto-scroll.
  window.Status->setFocus();
  QTest::keyClick(window.Status, Qt::Key_Escape);
  QCOMPARE(SelectedRow(window), -1);
  AddLine(window, "followed");
  QCOMPARE(SelectedRow(window), 502);
  QTRY_VERIFY(RowInView(window, 502));

  // So does picking the last line: it is where the list follows the crawl.
  QTest::mouseClick(window.Status->viewport(), Qt::LeftButton, {},
                    window.Status->visualRect(window.StatusLines->index(502)).center());
  AddLine(window, "followed again");
  QCOMPARE(SelectedRow(window), 503);
  QTRY_VERIFY(RowInView(window, 503));
}

void StatusViewTest::autoScrollOffKeepsSelectionAndView() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 100; ++i) AddLine(window, "line " + std::to_string(i));
  QTRY_VERIFY(RowInView(window, 99));
  window.autoscroll->setChecked(false);
  window.Status->verticalScrollBar()->setValue(10);
  const QRect rect = window.Status->visualRect(window.StatusLines->index(12));
  QTest::mouseClick(window.Status->viewport(), Qt::LeftButton, {}, rect.center());
  QCOMPARE(SelectedRow(window), 12);

  for (int i = 0; i < 300; ++i) AddLine(window, "more " + std::to_string(i));
  QTest::qWait(20);
  QCOMPARE(SelectedRow(window), 12);
  QCOMPARE(window.Status->TopRow(), 10);
  QCOMPARE(window.StatusLines->rowCount(), 400);

  // Checked again, the next line is selected and brought into view.
  window.autoscroll->setChecked(true);
  AddLine(window, "last");
  QCOMPARE(SelectedRow(window), 400);
  QTRY_VERIFY(RowInView(window, 400));
}

void StatusViewTest::framesShowWhatARepaintShows() {
  // Frames scroll what is painted and repaint only the rows that changed; the
  // result must be what painting every row anew gives.
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  int next = 0;
  const auto add = [&](int Count) {
    for (int i = 0; i < Count; ++i, ++next)
      AddLine(window, "line " + std::to_string(next) + std::string(next % 7, 'x'));
  };
  // Frames come from a timer; a busy machine may delay them, so wait for the
  // picture to match rather than for a fixed time.
  const auto settled = [&] {
    return QTest::qWaitFor([&] { return Shown(window) == Repainted(window); }, 10'000);
  };
  add(3);  // the list is not full yet
  QVERIFY(settled());
  for (int burst : {1, 2, 5, 1, 17, 3, 40, 1}) {  // scrolls by fewer and more rows than fit
    add(burst);
    QVERIFY2(settled(), qPrintable(QString("after a burst of %1").arg(burst)));
  }
  // Scrolled by hand, up and down, by a row and by pages.
  window.autoscroll->setChecked(false);
  QScrollBar* bar = window.Status->verticalScrollBar();
  for (int top : {bar->maximum() - 1, bar->maximum() - 9, 2, 3, bar->maximum()}) {
    bar->setValue(top);
    QVERIFY2(settled(), qPrintable(QString("scrolled to %1").arg(top)));
  }
  // A click moves the selection; new lines out of view change nothing shown.
  QTest::mouseClick(window.Status->viewport(), Qt::LeftButton, {},
                    window.Status->visualRect(window.StatusLines->index(bar->value() + 1)).center());
  add(10);
  QVERIFY(settled());
  window.autoscroll->setChecked(true);
  add(1);
  QVERIFY(settled());
}

// The list draws its rows itself, for speed; they must look exactly as Qt's
// item delegate draws a text item: a selected, a current and a plain row, with
// and without focus, enabled and not.
void StatusViewTest::rowsLookAsTheItemDelegateDrawsThem() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  for (const std::string& line :
       {std::string("Downloading http://127.0.0.1/cu/bulletin/uwb/sel/dept-A.html"),
        std::string("  classname = 'Z\xC3\xBCrich \xE2\x82\xAC'"), std::string("bad \xFF\xFE bytes, a\ttab"),
        std::string(), std::string("Done.")})
    AddLine(window, line);
  TStatusView* view = window.Status;
  // initViewItemOption is protected; this reaches it as the view's own paint does.
  struct Access : TStatusView {
    using TStatusView::initViewItemOption;
  };
  const auto delegateDrawn = [&] {
    QPixmap picture(view->viewport()->size());
    picture.fill(view->viewport()->palette().color(view->viewport()->backgroundRole()));
    QPainter painter(&picture);
    QStyleOptionViewItem base;
    (view->*&Access::initViewItemOption)(&base);
    QStyledItemDelegate delegate;
    for (int row = 0; row < window.StatusLines->rowCount(); ++row) {
      const QModelIndex index = window.StatusLines->index(row);
      QStyleOptionViewItem option = base;
      option.rect = view->visualRect(index);
      if (view->selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
      if (view->hasFocus() && index == view->currentIndex()) option.state |= QStyle::State_HasFocus;
      delegate.paint(&painter, option, index);
    }
    painter.end();
    return picture.toImage().convertToFormat(QImage::Format_RGB32);
  };
  const auto same = [&] {
    return QTest::qWaitFor([&] { return Repainted(window) == delegateDrawn(); }, 10'000);
  };
  QVERIFY2(same(), "the last row selected and current, no focus");
  view->setFocus();
  QVERIFY2(same(), "with focus");
  view->selectionModel()->setCurrentIndex(window.StatusLines->index(1), QItemSelectionModel::NoUpdate);
  QVERIFY2(same(), "the current row not the selected one");
  window.setEnabled(false);
  QVERIFY2(same(), "disabled");
}

void StatusViewTest::findSearchesTheBytes() {
  zelkor::TStatusModel lines;
  for (const char* line : {"Downloading http://x/dept-A.html", "  classname = 'Z\xC3\xBCrich'",
                           "Z\xFCrich in Latin-1", "Done.", "\xC3\xBC as Latin-1 \xFF", "downloading again"})
    lines.Append(line);
  const struct {
    const char* text;  // UTF-8
    int from;
    bool forward;
    int found;
  } cases[] = {
      {"Downloading", 0, true, 0},       // the first row itself
      {"downloading", 1, true, 5},       // ASCII letters in either case
      {"DOWNLOADING", 5, true, 5},       //
      {"downloading", 4, false, 0},      // back, past the rows that do not hold it
      {"downloading", 1, false, 0},      //
      {"done.", 4, true, 3},             // round past the end
      {"z\xC3\xBCrich", 0, true, 1},     // UTF-8 line
      {"z\xC3\xBCrich", 2, true, 2},     // the same text in a Latin-1 line
      {"\xC3\x83\xC2\xBC", 0, true, 4},  // "Ã¼", as the invalid line shows those bytes
      {"\xC3\xBC as", 0, true, -1},      // not as bytes alone
      {"missing", 3, true, -1},
      {"", 0, true, -1},
  };
  for (const auto& [text, from, forward, found] : cases) {
    QVERIFY2(lines.Find(QString::fromUtf8(text), from, forward) == found, text);
  }
}

// Copy, Select All and Find as the user reaches them, on a list as long as a
// large crawl leaves.
void StatusViewTest::copySelectAllAndFindOnALongList() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));  // for the keys
  constexpr int kLines = 100'000;
  for (int i = 0; i < kLines; ++i) AddLine(window, "line " + std::to_string(i));
  AddLine(window, "a\ttab and Z\xFCrich");
  const int last = kLines;
  TStatusView* view = window.Status;
  QTRY_VERIFY(RowInView(window, last));

  // The context menu offers them, with their keys.
  QStringList menu;
  for (QAction* action : view->actions()) {
    if (!action->isSeparator()) menu << action->text() + " " + action->shortcut().toString();
  }
  QCOMPARE(menu, (QStringList{"&Copy Ctrl+C", "Select &All Ctrl+A", "&Find... Ctrl+F"}));

  // Lines picked with Shift are copied as text, one a line; control characters
  // as their pictures, Latin-1 bytes as their characters.
  view->setFocus();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(window.StatusLines->index(last - 2)).center());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                    view->visualRect(window.StatusLines->index(last)).center());
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(),
           QString::fromUtf8(u8"line 99998\nline 99999\na\u2409tab and Z\u00FCrich"));

  // Select All takes every line, and new lines leave it alone.
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(view->selectionModel()->selection().size(), 1);
  QCOMPARE(view->selectionModel()->selection().first().height(), kLines + 1);
  AddLine(window, "after all");
  QCOMPARE(view->selectionModel()->selection().first().height(), kLines + 1);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  const QString all = QGuiApplication::clipboard()->text();
  QCOMPARE(all.count('\n'), kLines);
  QVERIFY(all.startsWith("line 0\nline 1\n"));

  // Find: Ctrl+F opens the bar under the list, which makes room for it.
  const int listHeight = view->height();
  QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
  zelkor::TFindBar* bar = window.FindBar;
  QVERIFY(bar->isVisible());
  QVERIFY(bar->Text->hasFocus());
  QVERIFY(view->height() < listHeight);
  QVERIFY(view->geometry().bottom() < bar->geometry().top());
  QVERIFY(bar->geometry().bottom() < window.autoscroll->geometry().top());

  // Typing finds as it goes: the matching line is selected and scrolled to.
  QTest::keyClicks(bar->Text, "LINE 5000");
  QCOMPARE(SelectedRow(window), 5000);
  QTRY_VERIFY(RowInView(window, 5000));
  // Return and the Next button: the next line that holds it; Shift+Return and
  // Previous: the one before, round past the start.
  QTest::keyClick(bar->Text, Qt::Key_Return);
  QCOMPARE(SelectedRow(window), 50000);
  bar->Next->click();
  QCOMPARE(SelectedRow(window), 50001);
  QTest::keyClick(bar->Text, Qt::Key_Return, Qt::ShiftModifier);
  QCOMPARE(SelectedRow(window), 50000);
  bar->Previous->click();
  QCOMPARE(SelectedRow(window), 5000);
  bar->Previous->click();
  QCOMPARE(SelectedRow(window), 50009);
  QTRY_VERIFY(RowInView(window, 50009));
  QVERIFY(bar->Result->text().isEmpty());
  // A line found is held against auto-scroll like any line picked by hand.
  AddLine(window, "more");
  QCOMPARE(SelectedRow(window), 50009);
  // Latin-1 bytes are found by the character they show.
  bar->Text->setText(QString::fromUtf8(u8"z\u00FCrich"));
  bar->Next->click();
  QCOMPARE(SelectedRow(window), last);

  // Nothing found: said so, and the selection stays.
  QTest::keyClicks(bar->Text, "nowhere");
  QCOMPARE(bar->Result->text(), QString("Not found"));
  QCOMPARE(SelectedRow(window), last);

  // Escape closes the bar and gives the list its height back.
  QTest::keyClick(bar->Text, Qt::Key_Escape);
  QVERIFY(!bar->isVisible());
  QCOMPARE(view->height(), listHeight);
}

QTEST_MAIN(StatusViewTest)
#include "status_view_test.moc"
