#include "app/zelkor_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "app/accessibility.h"
#include "app/crawl_notifier.h"
#include "app/export_action.h"
#include "app/find_bar.h"
#include "app/history_window.h"
#include "app/outcome_label.h"
#include "app/preferences_dialog.h"
#include "app/return_key.h"
#include "app/save_dialog.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "crawl/bulletin_defaults.h"
#include "crawl/worker_thread.h"
#include "zelkor_version.h"

namespace zelkor {

namespace {

QEvent::Type ServeHandOversEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

template <class Control>
Control* Make(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  auto* control = new Control(Parent);
  control->setObjectName(Name);
  control->setGeometry(Left, Top, Width, Height);
  return control;
}

// A label as wide as its text, and never narrower than designed: the designed
// widths fit the text in a face this platform does not have.
void FitToText(QLabel* Label) {
  Label->resize(std::max(Label->width(), Label->sizeHint().width()), Label->height());
}

}  // namespace

QString DefaultOutputPath(const QString& ExeDir) {
  // A system folder is writable to root, who should not find harvests among
  // the programs.
  bool systemFolder = false;
  for (const char* root : {"/usr", "/bin", "/sbin", "/opt", "/snap"}) {
    const QString prefix = root;
    if (ExeDir == prefix || ExeDir.startsWith(prefix + "/")) systemFolder = true;
  }
  // access() rather than QFileInfo::isWritable: it asks the kernel, so a
  // read-only mount and access control lists count too.
  if (!systemFolder && access(QFile::encodeName(ExeDir).constData(), W_OK) == 0) {
    return ExeDir + "/" + kDefaultOutputName;
  }
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return folder + "/" + kDefaultOutputName;
}

QPoint PlaceOnScreen(const QRect& Frame, const QRect& Available) {
  if (Available.isEmpty() || Available.contains(Frame)) return Frame.topLeft();
  return CentreOnScreen(Frame, Available);
}

QPoint CentreOnScreen(const QRect& Frame, const QRect& Available) {
  if (Available.isEmpty()) return Frame.topLeft();
  const QPoint centred = Available.center() - QPoint(Frame.width() / 2, Frame.height() / 2);
  // A window larger than the screen keeps its title bar on it.
  return {std::max(centred.x(), Available.left()), std::max(centred.y(), Available.top())};
}

TZelkor::TZelkor(QWidget* Parent)
    : QWidget(Parent),
      // The worker's hand-overs wait in the queue until the GUI thread's event
      // loop delivers this event (posting is safe from any thread). One event
      // at a time is enough: the GUI thread serves everything queued by then.
      HandOver_([this] {
        if (!WakePosted_.exchange(true)) PostServeHandOvers();
      }) {
  setObjectName("Zelkor");
  setWindowTitle("Zelkor " ZELKOR_VERSION);
  setWindowIcon(QIcon(":/icons/zelkor.svg"));
  // "MS Sans Serif" is not to be had here: the platform's sans-serif face at the
  // same 11-pixel height.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);

  Client = new QWidget(this);
  Client->setObjectName("Client");
  CreateControls();
  CreateMenus();
  CreateStatusBar();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MenuBar);
  layout->addWidget(Client, 1);
  layout->addWidget(StatusBar);
  // The designed layout follows the client area's size, not the window's.
  Client->installEventFilter(this);
  DescribeForAssistiveTechnology(*this);
  Notifier = new TCrawlNotifier(this);

  move(349, 202);
  resize(DesignedSize + QSize(0, ExtraHeight()));
  setMinimumSize(MinimumOuterSize + QSize(0, ExtraHeight()));
  OnCreate();
  RestoreTexts();
  CrawlSettings = LoadCrawlSettings();
  // The size and place the window had when it was last closed; the designed
  // size, centred, the first time.
  const QByteArray geometry = LoadWindowGeometry();
  GeometryRestored_ = !geometry.isEmpty() && restoreGeometry(geometry);
  // A restored size already counts the frame.
  if (GeometryRestored_) SizedToFrame_ = true;
  // The last run was closed during a crawl: how that crawl ended, once.
  if (const std::optional<TLastOutcome> last = TakeLastOutcome()) ShowOutcomeText(*last);
}

TZelkor::~TZelkor() {
  OnClose();
}

void TZelkor::CreateControls() {
  Source = Make<QGroupBox>(Client, "Source", 8, 8, 617, 80);
  Source->setTitle("Source");
  SubjectsLabel = Make<QLabel>(Source, "SubjectsLabel", 8, 16, 69, 13);
  SubjectsLabel->setText("Subjects URL:");
  FitToText(SubjectsLabel);
  Label2 = Make<QLabel>(Source, "Label2", 8, 48, 88, 13);
  Label2->setText("Departments URL:");
  FitToText(Label2);
  // Children of the window, lying on top of Source in line with its labels; a
  // label wider than designed pushes them right (their right edge stays), so
  // they never cover its end.
  constexpr int kLabelGap = 4;
  URLEditLeft_ = std::max(
      URLEditLeft_,
      Source->x() + std::max(SubjectsLabel->geometry().right(), Label2->geometry().right()) + 1 + kLabelGap);
  const int urlEditWidth = 617 - URLEditLeft_;
  SubjURL = Make<QLineEdit>(Client, "SubjURL", URLEditLeft_, 24, urlEditWidth, 21);
  SubjURL->setText(QString::fromStdString(DefaultSubjectsURL()));
  DeptURL = Make<QLineEdit>(Client, "DeptURL", URLEditLeft_, 56, urlEditWidth, 21);
  DeptURL->setText(QString::fromStdString(DefaultDepartmentsURL()));

  DestBox = Make<QGroupBox>(Client, "DestBox", 8, 96, 617, 73);
  DestBox->setTitle("Destination");
  Label3 = Make<QLabel>(DestBox, "Label3", 8, 24, 43, 13);
  Label3->setText("Text File:");
  FitToText(Label3);
  filename = Make<QLineEdit>(DestBox, "filename", 104, 24, 417, 21);
  browse = Make<QPushButton>(DestBox, "browse", 528, 24, 75, 25);
  browse->setText("Browse...");
  browse->setAutoDefault(false);

  StatusBox = Make<QGroupBox>(Client, "StatusBox", 8, 224, 617, 273);
  StatusBox->setTitle("Status");
  Status = Make<TStatusView>(StatusBox, "Status", 8, 16, 601, 225);
  // Drawn without kerning, like a list box: a line is as wide as the sum of its
  // characters, which is how TextWidth measures it.
  QFont listFont = this->font();
  listFont.setKerning(false);
  Status->setFont(listFont);
  StatusLines = new TStatusModel(this);
  StatusLines->setObjectName("StatusLines");
  Status->setModel(StatusLines);
  autoscroll = Make<QCheckBox>(StatusBox, "autoscroll", 8, 248, 225, 17);
  autoscroll->setText("Enable Auto-Scroll");
  autoscroll->setChecked(true);
  // Turned on again: the list follows the crawl again, whatever the user selected.
  connect(autoscroll, &QCheckBox::toggled, this, [this](bool On) {
    if (On) Status->Follow();
  });
  FindBar = new TFindBar(StatusBox);
  FindBar->hide();
  connect(FindBar, &TFindBar::FindRequested, this, &TZelkor::FindInStatus);
  connect(FindBar, &TFindBar::Closed, this, [this] {
    OnResize();
    Status->setFocus();
  });

  Go = Make<QPushButton>(Client, "Go", 272, 184, 97, 25);
  Go->setText("Go!");
  Go->setAutoDefault(false);

  SetTabOrder({SubjURL, DeptURL, filename, browse, Status, autoscroll, Go});

  connect(Go, &QPushButton::clicked, this, &TZelkor::GoClick);
  connect(browse, &QPushButton::clicked, this, &TZelkor::browseClick);
  // Return in an edit box starts a crawl, as Go does; it neither pauses nor
  // continues one. A whole key stroke in the box: see return_key.h.
  auto* returnKey = new TReturnStroke(this);
  for (QLineEdit* edit : {SubjURL, DeptURL, filename}) returnKey->Watch(edit);
  connect(returnKey, &TReturnStroke::Activated, this, [this] {
    if (Go->text() == "Go!") Go->click();
  });
}

void TZelkor::CreateMenus() {
  MenuBar = new QMenuBar(this);
  MenuBar->setObjectName("MenuBar");
  // In the window, where the layout counts on it, also on desktops with a global menu.
  MenuBar->setNativeMenuBar(false);
  QMenu* file = MenuBar->addMenu("&File");
  Exporter = new TExportAction(
      this, [this] { return OutcomeFile_; },
      [this](const QString& Text, const QString& File) {
        ShowOutcomeText({Text, File});
      },
      [this] { return HistoryFileOf(CrawlSettings); });
  file->addAction(Exporter->Action);
  file->addSeparator();
  QAction* quit = file->addAction("&Quit", this, [this] { close(); });
  quit->setObjectName("Quit");
  quit->setShortcut(QKeySequence::Quit);
  QMenu* edit = MenuBar->addMenu("&Edit");
  FindAction = edit->addAction("&Find...", this, &TZelkor::ShowFindBar);
  FindAction->setObjectName("FindAction");
  FindAction->setShortcut(QKeySequence::Find);
  edit->addSeparator();
  QAction* preferences = edit->addAction("&Preferences...", this, &TZelkor::ShowPreferences);
  preferences->setObjectName("PreferencesAction");
  preferences->setShortcut(QKeySequence::Preferences);
  QMenu* view = MenuBar->addMenu("&View");
  HistoryAction = view->addAction("&History...", this, &TZelkor::ShowHistory);
  HistoryAction->setObjectName("HistoryAction");
  HistoryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QMenu* help = MenuBar->addMenu("&Help");
  QAction* about = help->addAction("&About Zelkor", this, &TZelkor::ShowAbout);
  about->setObjectName("About");
  about->setShortcut(QKeySequence::HelpContents);
  // Shortcuts of a menu bar's actions work while the window is active.
  addActions({quit, preferences, about, FindAction, HistoryAction, Exporter->Action});
  // The status list's context menu: Copy, Select All, then Find.
  auto* separator = new QAction(Status);
  separator->setSeparator(true);
  Status->addActions({separator, FindAction});
}

void TZelkor::CreateStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusText = new TOutcomeLabel(StatusBar);
  StatusText->setObjectName("StatusText");
  OutcomeDetails = new QPushButton("&Details...", StatusBar);
  OutcomeDetails->setObjectName("OutcomeDetails");
  OutcomeDetails->setToolTip("The whole of the text beside it");
  OutcomeDetails->hide();
  connect(StatusText, &TOutcomeLabel::CutChanged, OutcomeDetails, &QWidget::setVisible);
  connect(StatusText, &TOutcomeLabel::DetailsRequested, this, &TZelkor::ShowOutcomeDetails);
  connect(OutcomeDetails, &QPushButton::clicked, this, &TZelkor::ShowOutcomeDetails);
  SubjectsBar = new QProgressBar(StatusBar);
  SubjectsBar->setObjectName("SubjectsBar");
  SubjectsBar->setMaximumWidth(120);
  SubjectsBar->setFormat("%p%");  // of the subjects; the words beside it give the counts
  SubjectsBar->hide();
  OpenOutput = new QPushButton("Open", StatusBar);
  OpenOutput->setObjectName("OpenOutput");
  OpenOutput->setToolTip("Open the file in its default application");
  OpenOutput->hide();
  ShowInFolder = new QPushButton("Show in folder", StatusBar);
  ShowInFolder->setObjectName("ShowInFolder");
  ShowInFolder->setToolTip("Open the folder that holds the file");
  ShowInFolder->hide();
  OpenHistory = new QPushButton("History...", StatusBar);
  OpenHistory->setObjectName("OpenHistory");
  OpenHistory->setToolTip("Open the History window (Ctrl+H)");
  OpenHistory->hide();
  // As tall with the buttons hidden as shown: the bar's height, and so the
  // status list's, must not change when a crawl starts or ends.
  StatusText->setMinimumHeight(std::max(OpenOutput->sizeHint().height(), SubjectsBar->sizeHint().height()));
  StatusBar->addWidget(StatusText, 1);
  StatusBar->addPermanentWidget(OutcomeDetails);
  StatusBar->addPermanentWidget(SubjectsBar);
  StatusBar->addPermanentWidget(OpenOutput);
  StatusBar->addPermanentWidget(ShowInFolder);
  StatusBar->addPermanentWidget(OpenHistory);
  connect(OpenOutput, &QPushButton::clicked, this, &TZelkor::OpenOutcomeFile);
  connect(ShowInFolder, &QPushButton::clicked, this, &TZelkor::ShowOutcomeFolder);
  connect(OpenHistory, &QPushButton::clicked, this, &TZelkor::ShowHistory);
  ProgressTimer_ = new QTimer(this);
  // Four times a second: enough to read, and nothing next to the crawl's own work.
  ProgressTimer_->setInterval(250);
  connect(ProgressTimer_, &QTimer::timeout, this, &TZelkor::ShowProgress);
}

int TZelkor::ExtraHeight() const {
  return MenuBar->sizeHint().height() + StatusBar->sizeHint().height();
}

void TZelkor::RestoreTexts() {
  const TWindowTexts texts = LoadWindowTexts();
  if (texts.Subjects) SubjURL->setText(*texts.Subjects);
  if (texts.Departments) DeptURL->setText(*texts.Departments);
  if (texts.Output && !texts.Output->isEmpty()) filename->setText(*texts.Output);
}

void TZelkor::SaveTexts() {
  SaveWindowTexts(SubjURL->text(), DeptURL->text(), filename->text());
}

void TZelkor::ShowPreferences() {
  TPreferencesDialog dialog(CrawlSettings, this);
  if (dialog.exec() != QDialog::Accepted) return;
  CrawlSettings = dialog.Settings();
  SaveCrawlSettings(CrawlSettings);
  if (HistoryWindow) HistoryWindow->SetFile(HistoryFileOf(CrawlSettings));
}

void TZelkor::ShowAbout() {
  QMessageBox::about(this, "About Zelkor",
                     "<p><b>Zelkor " ZELKOR_VERSION
                     "</b></p>"
                     "<p>Harvests a university's class bulletin into one CSV file: one row for "
                     "every class section.</p>"
                     "<p>Copyright (c) 2026 The Zelkor developers.<br>"
                     "Released under the MIT licence: free to use, copy, change and share, "
                     "without warranty.</p>");
}

void TZelkor::OnCreate() {
  filename->setText(DefaultOutputPath(QCoreApplication::applicationDirPath()));
}

void TZelkor::OnResize() {
  const int W = Client->width();
  const int H = Client->height();
  Source->resize(W - 16, Source->height());
  // W - 132 with the designed left edge: 20 short of the client's right edge.
  SubjURL->resize(W - 20 - URLEditLeft_, SubjURL->height());
  DeptURL->resize(W - 20 - URLEditLeft_, DeptURL->height());
  DestBox->resize(W - 16, DestBox->height());
  filename->resize(W - 212, filename->height());
  browse->move(W - 99, browse->y());
  // Centred; a half goes to the even neighbour (the default rounding mode).
  Go->move(static_cast<int>(std::nearbyint((W - Go->width()) / 2.0)), Go->y());
  StatusBox->resize(W - 16, StatusBox->height());
  Status->resize(W - 32, Status->height());
  StatusBox->resize(StatusBox->width(), H - 244);
  // The find bar, while open, takes its height and a gap from the bottom of the list.
  const int findHeight = FindBar->isHidden() ? 0 : FindBar->height() + 4;
  Status->resize(Status->width(), std::max(H - 292 - findHeight, TStatusView::ItemHeight));
  FindBar->setGeometry(Status->x(), Status->geometry().bottom() + 3, Status->width(), FindBar->height());
  autoscroll->move(autoscroll->x(), H - 269);
}

void TZelkor::browseClick() {
  if (Closing_) return;
  if (!SaveDialog) SaveDialog = new TSaveDialog(this);
  SaveDialog->StartAt(filename->text());
  // A cancelled dialog leaves the file name as it was, whatever was changed in it.
  if (SaveDialog->exec() != QDialog::Accepted) return;
  const QStringList files = SaveDialog->selectedFiles();
  if (!files.isEmpty()) filename->setText(files.first());
}

bool TZelkor::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Client && Event->type() == QEvent::Resize) OnResize();
  // The first time the window is on the screen, the window manager has placed
  // it as it chose (openbox: at the screen's corner, the title bar above it,
  // off the screen), whatever was asked before: centred again now.
  if (Watched == windowHandle() && Event->type() == QEvent::Expose && !Exposed_ &&
      windowHandle()->isExposed()) {
    Exposed_ = true;
    CentreFirstStart();
  }
  return QWidget::eventFilter(Watched, Event);
}

void TZelkor::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  FitToFrame();
  // Centred the first time; where it was left (restoreGeometry keeps it on a
  // screen) ever after.
  if (!Placed_) {
    Placed_ = true;
    if (windowHandle()) windowHandle()->installEventFilter(this);
    CentreFirstStart();
    // The window manager tells the frame's size some time after it maps the
    // window (on a busy machine, seconds after), and Qt has no event for it;
    // nor does a manager always take the first place asked for a window it
    // is still framing. So looked at until the frame is known and where it
    // was asked to be (at most half a minute), then left to the user.
    if (!SizedToFrame_) {
      auto* watch = new QTimer(this);
      watch->setObjectName("FrameWatch");
      watch->setInterval(50);
      connect(watch, &QTimer::timeout, this, [this, watch, tries = 0, settled = 0]() mutable {
        FitToFrame();
        const bool framed = !FittedMargins_.isNull();
        const bool placed = framed && (GeometryRestored_ || !windowHandle() ||
                                       windowHandle()->frameGeometry().topLeft() == FirstStartPlace());
        if (framed && !placed) CentreFirstStart();
        // Qt tells the place asked for at once, the manager's answer later:
        // where it was asked to be for a second, it stays.
        settled = placed ? settled + 1 : 0;
        if (settled < 20 && ++tries < 600) return;
        watch->stop();
        watch->setObjectName({});
        watch->deleteLater();
      });
      watch->start();
    }
  }
}

QPoint TZelkor::FirstStartPlace() const {
  const QScreen* where = screen();
  // The frame as designed, whether or not the window manager has drawn it yet.
  return where ? CentreOnScreen(QRect(pos(), DesignedSize + QSize(0, ExtraHeight())),
                                where->availableGeometry())
               : pos();
}

void TZelkor::CentreFirstStart() {
  if (!screen() || GeometryRestored_) return;
  const QPoint place = FirstStartPlace();
  // Through the window system's own frame: QWidget's copy of it may lag
  // behind the window manager's, and move() would then place the client area.
  if (QWindow* handle = windowHandle()) {
    handle->setFramePosition(place);
  } else {
    move(place);
  }
}

void TZelkor::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  FitToFrame();
}

void TZelkor::FitToFrame() {
  // The designed sizes include the frame and title bar; Qt sizes the client
  // area. The frame's own margins, not frameGeometry() - size(): while the
  // window manager is still framing a new window, the two can be of
  // different moments (a busy machine showed an empty frame geometry, and a
  // window twice its size).
  const QWindow* handle = windowHandle();
  const QMargins margins = handle ? handle->frameMargins() : QMargins();
  if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0) return;
  const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
  const QSize bars(0, ExtraHeight());
  setMinimumSize(MinimumOuterSize - frame + bars);
  // Fitted again whenever the frame changes, which it does while the manager
  // frames the window, sometimes in more than one step; a restored size and
  // place already count the frame.
  if (!SizedToFrame_ && frame != QSize(0, 0) && margins != FittedMargins_) {
    FittedMargins_ = margins;
    resize(DesignedSize - frame + bars);
    // The frame is part of what is centred.
    CentreFirstStart();
  }
}

void TZelkor::PostServeHandOvers() {
  // Called on the worker's thread. Qt's event queue hands the event over to the
  // GUI thread under its own lock, which ThreadSanitizer cannot see in a Qt not
  // built for it; tests/app/qt-tsan.supp names this function for that reason.
  QCoreApplication::postEvent(this, new QEvent(ServeHandOversEvent()));
}

void TZelkor::ServeHandOvers() {
  // Having served, the queue waits a moment for the worker's next hand-over
  // before this goes back to the event loop: a crawl logs each class as 20
  // lines in a row, and a trip through the event loop and the thread wake-ups
  // cost far more than a line. Through the pauses of a far server's pages the
  // GUI thread sleeps instead. Bounded, so painting and input still get their
  // turn at least every 10 ms.
  // Cleared before serving: a hand-over queued from here on may post a new event.
  WakePosted_.exchange(false);
  HandOver_.ServeBurst(std::chrono::milliseconds(10));
}

bool TZelkor::event(QEvent* Event) {
  if (Event->type() == ServeHandOversEvent()) {
    ServeHandOvers();
    return true;
  }
  // A window manager may tell the frame's size only after the window's last
  // move, and activates a new window once it has framed it.
  if (Event->type() == QEvent::WindowActivate) FitToFrame();
  return QWidget::event(Event);
}

void TZelkor::closeEvent(QCloseEvent* Event) {
  if (Closing_) {
    Event->ignore();
    return;
  }
  if (WarningsOpen_ > 0) {
    // The crawl is waiting for the warning box; the close goes ahead once the
    // user has closed it.
    CloseAfterWarning_ = true;
    Event->ignore();
    return;
  }
  if (Recording()) {
    // A recording under way (perhaps waiting for another program) is finished,
    // or stopped if the user says so; the close goes ahead once it has ended.
    AskToFinishRecording();
    Event->ignore();
    return;
  }
  OnClose();
  SaveTexts();
  SaveWindowGeometry(saveGeometry());
  Event->accept();
}

}  // namespace zelkor
