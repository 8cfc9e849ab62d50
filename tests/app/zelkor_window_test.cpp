// The main window without a crawl: controls at start, layout, minimum size and
// the save dialog.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "app/history_window.h"
#include "app/outcome_label.h"
#include "app/preferences_dialog.h"
#include "app/save_dialog.h"
#include "app/settings.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"
#include "fresh_settings.h"
#include "support/temp_dir.h"

using zelkor::TZelkor;

namespace {

struct Placed {
  const char* Name;
  const char* Parent;
  QRect Rect;
  const char* Text;
};

// The window as designed, before the first layout.
const Placed kDesigned[] = {
    {"Source", "Client", {8, 8, 617, 80}, "Source"},
    {"SubjectsLabel", "Source", {8, 16, 69, 13}, "Subjects URL:"},
    {"Label2", "Source", {8, 48, 88, 13}, "Departments URL:"},
    {"SubjURL", "Client", {112, 24, 505, 21}, "http://" ZELKOR_BULLETIN_HOST "/cu/bulletin/uwb/subj/"},
    {"DeptURL", "Client", {112, 56, 505, 21}, "http://" ZELKOR_BULLETIN_HOST "/cu/bulletin/uwb/sel/"},
    {"DestBox", "Client", {8, 96, 617, 73}, "Destination"},
    {"Label3", "DestBox", {8, 24, 43, 13}, "Text File:"},
    {"filename", "DestBox", {104, 24, 417, 21}, nullptr},
    {"browse", "DestBox", {528, 24, 75, 25}, "Browse..."},
    {"StatusBox", "Client", {8, 224, 617, 273}, "Status"},
    {"Status", "StatusBox", {8, 16, 601, 225}, nullptr},
    {"autoscroll", "StatusBox", {8, 248, 225, 17}, "Enable Auto-Scroll"},
    {"Go", "Client", {272, 184, 97, 25}, "Go!"},
};

QString TextOf(QWidget* W) {
  if (auto* e = qobject_cast<QLineEdit*>(W)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(W)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(W)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(W)) return g->title();
  return {};
}

// The size of the window's outer frame for a client area of Client: the menu
// bar and the status bar come on top of the designed size.
QSize Outer(TZelkor& W, QSize Client) {
  return Client + QSize(0, W.ExtraHeight());
}

QRect Geometry(TZelkor& W, const char* Name) {
  return W.findChild<QWidget*>(Name)->geometry();
}

// The designed rectangle of Name as this window places it: labels widen to their
// text, and the URL edit boxes start right of their labels when those are wider
// than designed, keeping their right edge.
QRect Expected(TZelkor& W, const Placed& P) {
  QRect rect = P.Rect;
  const QString name = P.Name;
  if (auto* label = W.findChild<QLabel*>(name)) rect.setWidth(label->width());
  if (name == "SubjURL" || name == "DeptURL") rect.setLeft(W.SubjURL->x());
  return rect;
}

}  // namespace

class ZelkorWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void startUp();
  void layout_data();
  void layout();
  void minimumSizeAndMinimise();
  void saveDialogCancelKeepsFilename();
  void saveDialogAcceptsAndAsksBeforeReplacing();
  void saveDialogRefusesReadOnlyFile();
  void everyLabelShowsItsWholeText();
  void defaultOutputPath();
  void placementOnScreen();
  void settingsRoundTrip();
  void garbledSettingsGiveDefaults();
  void settingsFileNotRegularIsNeverOpened();
  void geometryRemembered();
  void menusAndShortcuts();
  void outcomeShownWholeAtTheDefaultWidth();
  void everyMnemonicHasItsWidget();
};

void ZelkorWindowTest::startUp() {
  TZelkor window;
  QCOMPARE(window.windowTitle(), QString("Zelkor 1.1"));
  // The project's icon, the one installed for the desktop entry, not Qt's own.
  const QString icon =
      qEnvironmentVariable("ZELKOR_TEST_DATA") + "/../share/icons/hicolor/scalable/apps/zelkor.svg";
  QVERIFY(!QIcon(icon).pixmap(32).isNull());
  QCOMPARE(window.windowIcon().pixmap(32).toImage(), QIcon(icon).pixmap(32).toImage());
  QCOMPARE(window.pos(), QPoint(349, 202));
  QCOMPARE(window.size(), Outer(window, QSize(637, 533)));
  QCOMPARE(window.font().pixelSize(), 11);
  QCOMPARE(window.Status->font().pixelSize(), 11);
  QCOMPARE(zelkor::TStatusView::ItemHeight, 13);
  for (const Placed& p : kDesigned) {
    auto* control = window.findChild<QWidget*>(p.Name);
    QVERIFY2(control, p.Name);
    QCOMPARE(control->parentWidget()->objectName(), QString(p.Parent));
    if (auto* label = qobject_cast<QLabel*>(control)) {
      // Labels widen to their text in this platform's face, never narrower than designed.
      QVERIFY(label->width() >= std::max(p.Rect.width(), label->sizeHint().width()));
    }
    QCOMPARE(control->geometry(), Expected(window, p));
    if (p.Text) QCOMPARE(TextOf(control), QString(p.Text));
  }
  QCOMPARE(window.filename->text(), QCoreApplication::applicationDirPath() + "/registrar.csv");
  QVERIFY(window.autoscroll->isChecked());
  QCOMPARE(window.Status->selectionMode(), QAbstractItemView::ExtendedSelection);
  QCOMPARE(window.StatusLines->rowCount(), 0);
  QVERIFY(!window.Worker);

  // Keyboard focus order; labels and group boxes take none.
  const std::vector<QWidget*> order = {window.SubjURL, window.DeptURL,    window.filename, window.browse,
                                       window.Status,  window.autoscroll, window.Go};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    QCOMPARE(next, order[i + 1]);
  }

  // Shown: the outer size is as designed, frame included, and the first layout
  // places the controls for the client area inside it.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTRY_COMPARE(window.frameGeometry().size(), Outer(window, QSize(637, 533)));
  QCOMPARE(window.Client->size(), window.size() - QSize(0, window.ExtraHeight()));
  QCOMPARE(window.MenuBar->geometry().bottom() + 1, window.Client->y());
  QCOMPARE(window.Client->geometry().bottom() + 1, window.StatusBar->y());
  // The first start, with no size and place remembered: centred.
  const QRect screen = window.screen()->availableGeometry();
  QCOMPARE(window.frameGeometry().topLeft(),
           zelkor::CentreOnScreen(QRect(QPoint(349, 202), window.frameGeometry().size()), screen));
  QVERIFY(screen.contains(window.frameGeometry()) || window.frameGeometry().topLeft() == screen.topLeft());
  const int W = window.Client->width();
  const int H = window.Client->height();
  QCOMPARE(Geometry(window, "Go"), QRect(static_cast<int>(std::nearbyint((W - 97) / 2.0)), 184, 97, 25));
  QCOMPARE(Geometry(window, "StatusBox"), QRect(8, 224, W - 16, H - 244));
}

void ZelkorWindowTest::layout_data() {
  QTest::addColumn<QSize>("client");
  // Source.w SubjURL.w DeptURL.w DestBox.w filename.w browse.x Go.x StatusBox.w Status.w StatusBox.h
  // Status.h autoscroll.y
  QTest::addColumn<QList<int>>("moved");
  QTest::newRow("designed") << QSize(637, 533)
                            << QList<int>{621, 505, 505, 621, 425, 538, 270, 621, 605, 289, 241, 264};
  QTest::newRow("629: Go 266") << QSize(629, 500)
                               << QList<int>{613, 497, 497, 613, 417, 530, 266, 613, 597, 256, 208, 231};
  QTest::newRow("630: 266.5 to 266") << QSize(630, 500) << QList<int>{614, 498, 498, 614, 418, 531,
                                                                      266, 614, 598, 256, 208, 231};
  QTest::newRow("631: Go 267") << QSize(631, 500)
                               << QList<int>{615, 499, 499, 615, 419, 532, 267, 615, 599, 256, 208, 231};
  QTest::newRow("632: 267.5 to 268") << QSize(632, 500) << QList<int>{616, 500, 500, 616, 420, 533,
                                                                      268, 616, 600, 256, 208, 231};
  QTest::newRow("minimum") << QSize(310, 380)
                           << QList<int>{294, 178, 178, 294, 98, 211, 106, 294, 278, 136, 88, 111};
  QTest::newRow("large") << QSize(1024, 768)
                         << QList<int>{1008, 892, 892, 1008, 812, 925, 464, 1008, 992, 524, 476, 499};
}

void ZelkorWindowTest::layout() {
  QFETCH(QSize, client);
  QFETCH(QList<int>, moved);
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.resize(Outer(window, client));
  QTRY_COMPARE(window.Client->size(), client);
  // Every control as designed, but for the twelve coordinates that move.
  std::map<QString, QRect> expected;
  for (const Placed& p : kDesigned) expected[p.Name] = Expected(window, p);
  expected["Source"].setWidth(moved[0]);
  // The URL boxes' right edges: 20 short of the client's, wherever their left is.
  expected["SubjURL"].setRight(112 + moved[1] - 1);
  expected["DeptURL"].setRight(112 + moved[2] - 1);
  expected["DestBox"].setWidth(moved[3]);
  expected["filename"].setWidth(moved[4]);
  expected["browse"].moveLeft(moved[5]);
  expected["Go"].moveLeft(moved[6]);
  expected["StatusBox"].setWidth(moved[7]);
  expected["Status"].setWidth(moved[8]);
  expected["StatusBox"].setHeight(moved[9]);
  expected["Status"].setHeight(moved[10]);
  expected["autoscroll"].moveTop(moved[11]);
  for (const auto& [name, rect] : expected) {
    const QRect actual = Geometry(window, qPrintable(name));
    QVERIFY2(actual == rect, qPrintable(QString("%1 is at %2,%3 %4x%5")
                                            .arg(name)
                                            .arg(actual.x())
                                            .arg(actual.y())
                                            .arg(actual.width())
                                            .arg(actual.height())));
  }
}

void ZelkorWindowTest::minimumSizeAndMinimise() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The minimum is 310 x 380 outer, frame included, with the bars on top.
  QTRY_COMPARE(window.frameGeometry().size(), Outer(window, QSize(637, 533)));
  const QSize frame = window.frameGeometry().size() - window.size();
  QCOMPARE(window.minimumSize() + frame, Outer(window, QSize(310, 380)));
  window.resize(200, 100);
  QTRY_COMPARE(window.frameGeometry().size(), Outer(window, QSize(310, 380)));
  QVERIFY(window.maximumSize().width() > 10000);

  window.resize(700, 600);
  QTRY_COMPARE(window.size(), QSize(700, 600));
  std::vector<QRect> before;
  for (const Placed& p : kDesigned) before.push_back(Geometry(window, p.Name));
  window.showMinimized();
  QTest::qWait(50);
  window.showNormal();
  QTest::qWait(50);
  for (size_t i = 0; i < std::size(kDesigned); ++i) QCOMPARE(Geometry(window, kDesigned[i].Name), before[i]);
}

void ZelkorWindowTest::saveDialogCancelKeepsFilename() {
  zelkor::test::TempDir dir;
  TZelkor window;
  const QString start = QString::fromStdString(dir / "start.csv");
  window.filename->setText(start);

  QString openedIn, openedName, name;
  QStringList filters;
  bool asksBeforeReplacing = false;
  QTimer::singleShot(0, &window, [&] {
    auto* dialog = window.SaveDialog;
    filters = dialog->nameFilters();
    asksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    name = dialog->objectName();
    openedIn = dialog->directory().absolutePath();
    openedName = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
    // Change both folder and name, then cancel.
    dialog->setDirectory(QDir::tempPath());
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("elsewhere.csv");
    dialog->reject();
  });
  window.browseClick();
  QCOMPARE(name, QString("SaveDialog"));
  QCOMPARE(filters, QStringList{"CSV File (*.csv)"});
  QCOMPARE(window.SaveDialog->acceptMode(), QFileDialog::AcceptSave);
  QVERIFY(asksBeforeReplacing);
  QCOMPARE(openedIn, QString::fromStdString(dir.path().string()));
  QCOMPARE(openedName, QString("start.csv"));
  QCOMPARE(window.filename->text(), start);
}

void ZelkorWindowTest::saveDialogAcceptsAndAsksBeforeReplacing() {
  zelkor::test::TempDir dir;
  zelkor::test::WriteFile(dir / "exists.csv", "old");
  TZelkor window;
  window.filename->setText(QString::fromStdString(dir / "start.csv"));

  // A new name is taken as typed, without an added extension.
  QTimer::singleShot(0, &window, [&] {
    window.SaveDialog->findChild<QLineEdit*>("fileNameEdit")->setText("chosen");
    window.SaveDialog->accept();
  });
  window.browseClick();
  QCOMPARE(window.filename->text(), QString::fromStdString(dir / "chosen"));

  // An existing file: the dialog asks first.
  QString question;
  QTimer::singleShot(0, &window, [&] {
    QTimer::singleShot(50, &window, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      question = box->text();
      box->button(QMessageBox::Yes)->click();
    });
    window.SaveDialog->findChild<QLineEdit*>("fileNameEdit")->setText("exists.csv");
    window.SaveDialog->accept();
  });
  window.browseClick();
  QVERIFY2(question.contains("exists.csv"), qPrintable(question));
  QCOMPARE(window.filename->text(), QString::fromStdString(dir / "exists.csv"));
}

void ZelkorWindowTest::saveDialogRefusesReadOnlyFile() {
  if (geteuid() == 0) QSKIP("root may write any file, so no file is read-only here");
  zelkor::test::TempDir dir;
  const std::string locked = dir / "locked.csv";
  zelkor::test::WriteFile(locked, "x");
  QVERIFY(QFile::setPermissions(QString::fromStdString(locked), QFile::ReadOwner));
  TZelkor window;
  window.filename->setText(QString::fromStdString(dir / "start.csv"));

  bool refused = false;
  QTimer::singleShot(0, &window, [&] {
    QTimer::singleShot(50, &window, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        refused = true;
        box->accept();
      }
    });
    window.SaveDialog->findChild<QLineEdit*>("fileNameEdit")->setText("locked.csv");
    window.SaveDialog->accept();
    const bool stillOpen = window.SaveDialog->isVisible();
    window.SaveDialog->reject();
    refused = refused && stillOpen;
  });
  window.browseClick();
  QVERIFY(refused);
  QCOMPARE(window.filename->text(), QString::fromStdString(dir / "start.csv"));
}

// No caption is cut or hidden: each label is wide enough for its text in the
// face this platform has, and no control lies over any part of that text.
void ZelkorWindowTest::everyLabelShowsItsWholeText() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Designed and smallest: the edit boxes shrink towards the labels.
  for (const QSize outer : {Outer(window, QSize(637, 533)), window.minimumSize()}) {
    window.resize(outer);
    QTRY_COMPARE(window.size(), outer);
    QList<QLabel*> labels = window.Client->findChildren<QLabel*>();
    labels.removeIf([](QLabel* label) { return !label->isVisible(); });  // the closed find bar's
    QCOMPARE(labels.size(), 3);
    for (QLabel* label : labels) {
      const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
      QVERIFY2(textWidth <= label->contentsRect().width(),
               qPrintable(
                   QString("%1: text %2 wide in %3").arg(label->text()).arg(textWidth).arg(label->width())));
      const QRect text(label->mapTo(&window, label->contentsRect().topLeft()),
                       QSize(textWidth, label->contentsRect().height()));
      for (QWidget* other : window.findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(other) && !qobject_cast<QAbstractButton*>(other)) continue;
        if (!other->isVisible()) continue;
        const QRect covers(other->mapTo(&window, QPoint(0, 0)), other->size());
        QVERIFY2(!text.intersects(covers),
                 qPrintable(QString("%1 covers the end of \"%2\"").arg(other->objectName(), label->text())));
      }
    }
    // Buttons and the check box hold their captions too, inside the area their
    // style leaves for the caption.
    for (QAbstractButton* button : window.Client->findChildren<QAbstractButton*>()) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
      const QRect room = button->style()->subElementRect(
          check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
      QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(button->text()) <= room.width(),
               qPrintable(button->text()));
    }
  }
}

void ZelkorWindowTest::defaultOutputPath() {
  zelkor::test::TempDir dir;
  const QString writable = QString::fromStdString(dir.path().string());
  QCOMPARE(zelkor::DefaultOutputPath(writable), writable + "/registrar.csv");

  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!QDir(documents).exists()) documents = QDir::homePath();
  // Folders this user cannot write to: one that does not exist, one of the
  // kernel's that is read-only even for root, and one without write permission.
  QStringList unwritable = {writable + "/missing", "/proc/self"};
  if (geteuid() != 0) {
    const QString locked = writable + "/locked";
    QVERIFY(QDir().mkdir(locked));
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    unwritable << locked;
  }
  // System folders, even where this user may write (root): never there.
  unwritable << "/usr/bin"
             << "/usr/local/bin"
             << "/opt/zelkor"
             << "/snap/zelkor/1/bin"
             << "/bin"
             << "/sbin";
  for (const QString& folder : unwritable) {
    QCOMPARE(zelkor::DefaultOutputPath(folder), documents + "/registrar.csv");
  }
}

void ZelkorWindowTest::placementOnScreen() {
  const QRect screen(0, 0, 1280, 900);
  const struct {
    QRect frame;
    QPoint expected;
  } cases[] = {
      {{349, 202, 637, 580}, {349, 202}},   // fits: as designed
      {{349, 202, 1274, 1160}, {2, 0}},     // scale factor 2: larger than the screen, title bar kept on it
      {{349, 202, 1000, 600}, {139, 149}},  // off the right edge: centred
      {{-5, 202, 637, 580}, {321, 159}},    // off the left edge: centred
  };
  for (const auto& [frame, expected] : cases) QCOMPARE(zelkor::PlaceOnScreen(frame, screen), expected);
  // A second screen to the right: centred on that one.
  QCOMPARE(zelkor::PlaceOnScreen({1600, 700, 637, 580}, {1280, 0, 1280, 900}), QPoint(1601, 159));
  // Centred wherever it is, the title bar kept on the screen.
  QCOMPARE(zelkor::CentreOnScreen({349, 202, 637, 580}, screen), QPoint(321, 159));
  QCOMPARE(zelkor::CentreOnScreen({0, 0, 1274, 1160}, screen), QPoint(2, 0));
  QCOMPARE(zelkor::CentreOnScreen({0, 0, 637, 580}, {1280, 0, 1280, 900}), QPoint(1601, 159));
}

namespace {

QString SettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/zelkor/zelkor.conf";
}

void WriteSettings(const QByteArray& Text) {
  QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
  QFile file(SettingsFile());
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(Text);
}

}  // namespace

void ZelkorWindowTest::settingsRoundTrip() {
  WriteSettings(
      "[window]\nsubjects=http://host.test/subj/\ndepartments=http://host.test/sel/\noutput=/tmp/fall.csv\n"
      "[crawl]\nconnections=8\nretries=2\nwait=0.25\ncache=true\n");
  {
    TZelkor window;
    QCOMPARE(window.SubjURL->text(), QString("http://host.test/subj/"));
    QCOMPARE(window.DeptURL->text(), QString("http://host.test/sel/"));
    QCOMPARE(window.filename->text(), QString("/tmp/fall.csv"));
    QCOMPARE(window.CrawlSettings, (zelkor::TCrawlSettings{8, 2, 0.25, true}));
    window.show();
    window.DeptURL->setText("http://other.test/sel/");
    QVERIFY(window.close());
  }
  // Written on close, and read by the next window.
  QSettings file(SettingsFile(), QSettings::IniFormat);
  QCOMPARE(file.value("window/departments").toString(), QString("http://other.test/sel/"));
  QCOMPARE(file.value("window/output").toString(), QString("/tmp/fall.csv"));
  QCOMPARE(file.value("crawl/connections").toInt(), 8);
  TZelkor next;
  QCOMPARE(next.DeptURL->text(), QString("http://other.test/sel/"));

  // The Preferences: Restore Defaults gives the specified crawl, and what is
  // accepted is saved.
  zelkor::TPreferencesDialog dialog(next.CrawlSettings);
  QCOMPARE(dialog.Settings(), next.CrawlSettings);
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
  QCOMPARE(dialog.Settings(), zelkor::TCrawlSettings{});
  dialog.Connections->setValue(4);
  zelkor::SaveCrawlSettings(dialog.Settings());
  QCOMPARE(zelkor::LoadCrawlSettings(), (zelkor::TCrawlSettings{4, 0, 0, false}));

  // The politeness options, each off by default, round trip too.
  const zelkor::TCrawlSettings polite{.Compressed = true,
                                      .Robots = true,
                                      .From = "registrar@example.edu",
                                      .Contact = "https://example.edu/crawler",
                                      .Adapt = true,
                                      .AdaptMaxSeconds = 30};
  dialog.Show(polite);
  QCOMPARE(dialog.Settings(), polite);
  zelkor::SaveCrawlSettings(dialog.Settings());
  QCOMPARE(zelkor::LoadCrawlSettings(), polite);
  // Control characters cannot be typed into the header fields.
  dialog.From->clear();
  QTest::keyClicks(dialog.From, "me\tyou");
  QCOMPARE(dialog.From->text(), QString("meyou"));
}

void ZelkorWindowTest::garbledSettingsGiveDefaults() {
  const zelkor::TCrawlSettings defaults;
  const struct {
    QByteArray text;
    zelkor::TCrawlSettings expected;
  } cases[] = {
      {"", defaults},
      {"\x01\xff\x00[[[crawl\n=\n", defaults},
      {"[crawl]\nconnections=abc\nretries=\nwait=nan\ncache=maybe\n", defaults},
      {"[crawl]\nconnections=0\nretries=-5\nwait=-1\n", {1, 0, 0, false}},
      {"[crawl]\nconnections=100000\nretries=99999999999999999999\nwait=inf\n", {64, 0, 0, false}},
      {"[crawl]\nconnections=1000\nretries=101\nwait=7200\ncache=1\n", {64, 100, 3600, true}},
      // A header value with a control character would end its line early: none is sent.
      {"[crawl]\nfrom=\"me@example.edu\\r\\nX-Injected: 1\"\ncontact=\"a\\tb\"\nadapt_max=0\nrobots=maybe\n",
       defaults},
  };
  for (const auto& [text, expected] : cases) {
    zelkor::test::ForgetWindowSettings();
    WriteSettings(text);
    QCOMPARE(zelkor::LoadCrawlSettings(), expected);
    TZelkor window;  // starts, with the specified defaults where nothing sensible was remembered
    QCOMPARE(window.CrawlSettings, expected);
    QCOMPARE(window.Go->text(), QString("Go!"));
  }
  // An unreadable file: the defaults.
  zelkor::test::ForgetWindowSettings();
  WriteSettings("[crawl]\nconnections=8\n");
  QVERIFY(QFile::setPermissions(SettingsFile(), {}));
  if (geteuid() != 0) QCOMPARE(zelkor::LoadCrawlSettings(), defaults);
  QVERIFY(QFile::setPermissions(SettingsFile(), QFile::ReadOwner | QFile::WriteOwner));
}

namespace {

// What the code under test writes to standard error, caught in a file.
class TStderrCatch {
 public:
  TStderrCatch() : Saved_(dup(2)) {
    QVERIFY(File_.open());
    dup2(File_.handle(), 2);
  }
  ~TStderrCatch() {
    dup2(Saved_, 2);
    close(Saved_);
  }
  QByteArray Text() {
    File_.seek(0);
    return File_.readAll();
  }

 private:
  int Saved_;
  QTemporaryFile File_;
};

}  // namespace

// A FIFO (or a folder) where the settings file should be: opening it to read
// would block the start. The window starts with the defaults, says so once,
// and saves nothing over it.
void ZelkorWindowTest::settingsFileNotRegularIsNeverOpened() {
  const QByteArray path = QFile::encodeName(SettingsFile());
  QCOMPARE(QFile::encodeName(zelkor::SettingsFile()), path);
  QDir().mkpath(QFileInfo(SettingsFile()).absolutePath());
  QFile::remove(SettingsFile());
  // Removed whatever happens: the next test's settings would block on it.
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(SettingsFile());
    QDir().rmdir(SettingsFile());
  });
  TStderrCatch err;
  for (const bool fifo : {true, false}) {
    if (fifo) {
      QCOMPARE(mkfifo(path.constData(), 0600), 0);
    } else {
      QVERIFY(QFile::remove(SettingsFile()));
      QVERIFY(QDir().mkdir(SettingsFile()));
    }
    TZelkor window;
    QCOMPARE(window.CrawlSettings, zelkor::TCrawlSettings{});
    QCOMPARE(window.SubjURL->text(), QString("http://" ZELKOR_BULLETIN_HOST "/cu/bulletin/uwb/subj/"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.filename->setText("/tmp/elsewhere.csv");
    QVERIFY(window.close());
    zelkor::SaveCrawlSettings({4, 1, 0, false});
    QCOMPARE(zelkor::LoadCrawlSettings(), zelkor::TCrawlSettings{});
    struct stat info {};
    QCOMPARE(stat(path.constData(), &info), 0);
    QVERIFY(fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
  }
  QCOMPARE(err.Text(), "zelkor: " + path +
                           " is not a regular file, so the settings are not read from it or saved to it; the "
                           "defaults are used\n");
}

void ZelkorWindowTest::geometryRemembered() {
  QRect frame;
  {
    TZelkor first;
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    // The first start: the designed size, centred.
    QTRY_COMPARE(first.frameGeometry().size(), Outer(first, QSize(637, 533)));
    const QRect screen = first.screen()->availableGeometry();
    QCOMPARE(first.frameGeometry().topLeft(), zelkor::CentreOnScreen(first.frameGeometry(), screen));
    first.resize(first.size() - QSize(50, 40));
    first.move(screen.topLeft() + QPoint(20, 30));
    QTRY_COMPARE(first.pos(), screen.topLeft() + QPoint(20, 30));
    frame = first.frameGeometry();
    QVERIFY(first.close());
  }
  QSettings file(SettingsFile(), QSettings::IniFormat);
  QVERIFY(!file.value("window/geometry").toByteArray().isEmpty());
  TZelkor next;
  next.show();
  QVERIFY(QTest::qWaitForWindowExposed(&next));
  QTRY_COMPARE(next.frameGeometry(), frame);
  // The layout follows the restored size.
  QCOMPARE(Geometry(next, "StatusBox").width(), next.Client->width() - 16);

  // A garbled value: as on the first start.
  zelkor::SaveWindowGeometry("not a geometry");
  TZelkor garbled;
  garbled.show();
  QVERIFY(QTest::qWaitForWindowExposed(&garbled));
  QTRY_COMPARE(garbled.frameGeometry().size(), Outer(garbled, QSize(637, 533)));
}

void ZelkorWindowTest::menusAndShortcuts() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto action = [&](const char* Name) { return window.findChild<QAction*>(Name); };
  QCOMPARE(action("Quit")->shortcut(), QKeySequence(QKeySequence::Quit));
  QCOMPARE(action("About")->shortcut(), QKeySequence(Qt::Key_F1));
  QVERIFY(window.actions().contains(action("Quit")));  // reachable while the menus are closed
  QVERIFY(window.actions().contains(action("About")));

  bool aboutShown = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        aboutShown = box->text().contains("Zelkor 1.1") && box->text().contains("MIT");
        box->accept();
      }
    }
  });
  action("About")->trigger();
  QVERIFY(aboutShown);

  // Quit closes the window exactly as its close button does.
  action("Quit")->trigger();
  QVERIFY(!window.isVisible());
}

// The outcomes a crawl ends with, with the status bar's buttons beside them as
// after a recorded crawl: whole in two lines at the window's usual width. A
// longer one is cut on its second line, with Details for the whole of it.
void ZelkorWindowTest::outcomeShownWholeAtTheDefaultWidth() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.OpenOutput->show();
  window.ShowInFolder->show();
  window.OpenHistory->show();
  const int barHeight = window.StatusBar->height();
  const QString file = "~/Documents/registrar.csv";
  const QString whole[] = {
      "12,345 rows written to " + file + "; recording it in the history",
      "12,345 rows written to " + file + "; 2 classes skipped; 3 failed downloads; recorded as harvest 14",
      "Stopped: 1,234 rows in ~/Documents/registrar.partial.csv; " + file + " was left as it was",
      "Nothing harvested: the server at 127.0.0.1:8080 could not be reached (Connection refused); no file "
      "was "
      "written",
  };
  for (const QString& text : whole) {
    window.StatusText->setText(text);
    QVERIFY2(!window.StatusText->Cut(), qPrintable(text));
    QCOMPARE(window.StatusText->ShownLines().join(QString()), text);
    QVERIFY(window.OutcomeDetails->isHidden());
    QCOMPARE(window.StatusBar->height(), barHeight);
  }

  const QString longer = whole[1] + "; not recorded in the history: " + QString(200, 'x');
  window.StatusText->setText(longer);
  QVERIFY(window.StatusText->Cut());
  QCOMPARE(window.StatusText->ShownLines().size(), 2);
  QVERIFY(window.StatusText->ShownLines().back().endsWith(QChar(0x2026)));
  QTRY_VERIFY(window.OutcomeDetails->isVisible());
  QCOMPARE(window.StatusBar->height(), barHeight);
  QString detailed;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      detailed = box->text();
      box->accept();
    }
  });
  window.OutcomeDetails->click();
  QCOMPARE(detailed, longer);
  window.StatusText->setText(whole[0]);
  QVERIFY(window.OutcomeDetails->isHidden());
}

namespace {

// The letter after the "&" of Text ("&&" is an ampersand), lower case, or 0.
QChar Mnemonic(const QString& Text) {
  for (qsizetype i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != '&') continue;
    if (Text[i + 1] != '&') return Text[i + 1].toLower();
    ++i;
  }
  return {};
}

// Every label with a mnemonic has the widget it leads to, and no two controls
// of one window share a letter.
void CheckMnemonics(QWidget* Window) {
  std::map<QChar, QString> taken;
  const auto take = [&](const QString& Text, QWidget* Control) {
    const QChar letter = Mnemonic(Text);
    if (letter.isNull() || !Control->isVisibleTo(Window)) return;
    const auto [at, fresh] = taken.emplace(letter, Text);
    QVERIFY2(fresh, qPrintable(Window->objectName() + ": \"" + Text + "\" and \"" + at->second +
                               "\" share Alt+" + QString(letter)));
  };
  for (QLabel* label : Window->findChildren<QLabel*>()) {
    if (Mnemonic(label->text()).isNull()) continue;
    QVERIFY2(label->buddy(), qPrintable(Window->objectName() + ": \"" + label->text() + "\" leads nowhere"));
    take(label->text(), label);
  }
  for (QAbstractButton* button : Window->findChildren<QAbstractButton*>()) take(button->text(), button);
  for (QGroupBox* box : Window->findChildren<QGroupBox*>()) take(box->title(), box);
  if (auto* bar = Window->findChild<QMenuBar*>())
    for (QAction* menu : bar->actions()) take(menu->text(), bar);
}

}  // namespace

void ZelkorWindowTest::everyMnemonicHasItsWidget() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.OutcomeDetails->show();
  CheckMnemonics(&window);
  zelkor::TPreferencesDialog preferences(window.CrawlSettings, &window);
  preferences.show();
  CheckMnemonics(&preferences);
  // A label whose buddy is missing shows its "&": the History file's label once did.
  for (QLabel* label : preferences.findChildren<QLabel*>())
    QVERIFY2(!label->text().contains('&') || label->buddy(), qPrintable(label->text()));
  zelkor::test::TempDir dir;
  zelkor::THistoryWindow history(QString::fromStdString(dir / "history.sqlite"));
  history.show();
  CheckMnemonics(&history);
}

QTEST_MAIN(ZelkorWindowTest)
#include "zelkor_window_test.moc"
