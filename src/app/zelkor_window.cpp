#include "app/zelkor_window.h"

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
#include <QPushButton>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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
  // access() rather than QFileInfo::isWritable: it asks the kernel, so a
  // read-only mount and access control lists count too.
  if (access(QFile::encodeName(ExeDir).constData(), W_OK) == 0) return ExeDir + "/" + kDefaultOutputName;
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  return folder + "/" + kDefaultOutputName;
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

  CreateControls();
  move(349, 202);
  resize(DesignedSize);
  setMinimumSize(MinimumOuterSize);
  OnCreate();
}

TZelkor::~TZelkor() {
  OnClose();
}

void TZelkor::CreateControls() {
  Source = Make<QGroupBox>(this, "Source", 8, 8, 617, 80);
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
  SubjURL = Make<QLineEdit>(this, "SubjURL", URLEditLeft_, 24, urlEditWidth, 21);
  SubjURL->setText(QString::fromStdString(DefaultSubjectsURL()));
  DeptURL = Make<QLineEdit>(this, "DeptURL", URLEditLeft_, 56, urlEditWidth, 21);
  DeptURL->setText(QString::fromStdString(DefaultDepartmentsURL()));

  DestBox = Make<QGroupBox>(this, "DestBox", 8, 96, 617, 73);
  DestBox->setTitle("Destination");
  Label3 = Make<QLabel>(DestBox, "Label3", 8, 24, 43, 13);
  Label3->setText("Text File:");
  FitToText(Label3);
  filename = Make<QLineEdit>(DestBox, "filename", 104, 24, 417, 21);
  browse = Make<QPushButton>(DestBox, "browse", 528, 24, 75, 25);
  browse->setText("Browse...");
  browse->setAutoDefault(false);

  StatusBox = Make<QGroupBox>(this, "StatusBox", 8, 224, 617, 273);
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

  Go = Make<QPushButton>(this, "Go", 272, 184, 97, 25);
  Go->setText("Go!");
  Go->setAutoDefault(false);

  QWidget::setTabOrder(SubjURL, DeptURL);
  QWidget::setTabOrder(DeptURL, filename);
  QWidget::setTabOrder(filename, browse);
  QWidget::setTabOrder(browse, Status);
  QWidget::setTabOrder(Status, autoscroll);
  QWidget::setTabOrder(autoscroll, Go);

  connect(Go, &QPushButton::clicked, this, &TZelkor::GoClick);
  connect(browse, &QPushButton::clicked, this, &TZelkor::browseClick);
}

void TZelkor::OnCreate() {
  filename->setText(DefaultOutputPath(QCoreApplication::applicationDirPath()));
}

void TZelkor::OnResize() {
  const int W = width();
  const int H = height();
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
  Status->resize(Status->width(), H - 292);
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

void TZelkor::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  OnResize();
}

void TZelkor::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  FitToFrame();
}

void TZelkor::moveEvent(QMoveEvent* Event) {
  QWidget::moveEvent(Event);
  FitToFrame();
}

void TZelkor::FitToFrame() {
  // The designed sizes include the frame and title bar; Qt sizes the client area.
  const QSize frame = frameGeometry().size() - size();
  setMinimumSize(MinimumOuterSize - frame);
  if (!SizedToFrame_ && frame != QSize(0, 0)) {
    SizedToFrame_ = true;
    resize(DesignedSize - frame);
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
  OnClose();
  Event->accept();
}

}  // namespace zelkor
