// The main window: the two source URLs, the output file, Go (start, pause,
// continue) and the status list. It owns the current crawl and is its host.
//
// Everything here runs on the GUI thread, except Synchronize, which the crawl's
// thread calls to have a function run on the GUI thread while it waits.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/crawl_clock.h"
#include "app/settings.h"
#include "crawl/crawl_host.h"
#include "crawl/crawl_outcome.h"
#include "crawl/hand_over.h"
#include "crawl/reachability.h"
#include "history/record_crawl.h"
#include "output/output_file.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace zelkor {

class TCrawlNotifier;
class TExportAction;
class TFindBar;
class TOutcomeLabel;
class THistoryWindow;
class TSaveDialog;
class TStatusModel;
class TStatusView;
class WorkerThread;

// The output file a new window proposes: "registrar.csv" in ExeDir, or, when the
// user cannot write there or it is a system folder (under /usr, /bin, /sbin,
// /opt or /snap: an installed program, perhaps run as root), in the user's
// documents folder (the home folder if there is none).
QString DefaultOutputPath(const QString& ExeDir);

// Where a window whose frame is Frame opens on a screen whose free area is
// Available: where it is, or centred when any part of it would be off the screen.
QPoint PlaceOnScreen(const QRect& Frame, const QRect& Available);
// Where a window whose frame is Frame is centred on Available, its title bar
// kept on the screen when it is larger.
QPoint CentreOnScreen(const QRect& Frame, const QRect& Available);

// What a crawl that ended came to, in words, for the status bar.
struct TCrawlEnd {
  // What the worker says the crawl came to.
  CrawlOutcome Crawl;
  // The output's path as typed, and whether a file is there now.
  std::string Output;
  bool OutputExists = false;
  // The first listing that listed nothing, in words with its URL, or "".
  std::string EmptyListing;
};
std::string OutcomeText(const TCrawlEnd& End);

class TZelkor : public QWidget, public CrawlHost {
  Q_OBJECT

 public:
  // Outer size (frame included) at start and at least, not counting the menu
  // bar and the status bar, which the window adds above and below.
  static constexpr QSize DesignedSize{637, 533};
  static constexpr QSize MinimumOuterSize{310, 380};

  explicit TZelkor(QWidget* Parent = nullptr);
  // Stops and frees a crawl still running, as a close does.
  ~TZelkor() override;

  // Above the controls: File (Quit), Edit (Find, Preferences), Help (About).
  QMenuBar* MenuBar;
  // The area the controls are laid out in, between the menu bar and the status
  // bar: it plays the part of the window's client area.
  QWidget* Client;
  // The controls, under the names of the window's description (also their
  // object names).
  QGroupBox* Source;
  QLabel* SubjectsLabel;
  QLabel* Label2;
  QLineEdit* SubjURL;
  QLineEdit* DeptURL;
  QGroupBox* DestBox;
  QLabel* Label3;
  QLineEdit* filename;
  QPushButton* browse;
  QGroupBox* StatusBox;
  TStatusView* Status;
  QCheckBox* autoscroll;
  QPushButton* Go;
  // Made on the first browse: Qt's file dialog starts a thread that watches the
  // file system, which a window that is never asked for a file can do without.
  TSaveDialog* SaveDialog = nullptr;
  // The lines that Status shows.
  TStatusModel* StatusLines;
  // Under the status list while it is open (Ctrl+F): finds a line.
  TFindBar* FindBar;
  QAction* FindAction;
  // Under the controls: how the crawl is going, then how it ended, with actions
  // on the file it wrote.
  QStatusBar* StatusBar;
  TOutcomeLabel* StatusText;
  // Shown when the outcome is longer than the status bar's two lines: the whole of it.
  QPushButton* OutcomeDetails;
  QProgressBar* SubjectsBar;
  QPushButton* OpenOutput;
  QPushButton* ShowInFolder;
  // After a crawl recorded in the history: opens the History window.
  QPushButton* OpenHistory;
  // File > Export for spreadsheet... (Ctrl+E): the last harvest as XLSX, CSV or JSON Lines.
  TExportAction* Exporter = nullptr;
  // View > History (Ctrl+H), and the window it opens (made the first time).
  QAction* HistoryAction;
  THistoryWindow* HistoryWindow = nullptr;
  // Tells the desktop how a crawl ended while the window was not the active one.
  TCrawlNotifier* Notifier;

  // The current crawl, or none; an ended one stays until Go or close replaces it.
  std::unique_ptr<WorkerThread> Worker;
  // Fetch time-outs for the crawls this window starts.
  FetchOptions FetchTimeouts;
  // The Preferences: read at start, saved when changed.
  TCrawlSettings CrawlSettings;
  // How long the current crawl has run, its pauses left out.
  TCrawlClock CrawlClock;

  // Sets the default output path: DefaultOutputPath of the executable's folder.
  void OnCreate();
  // Lays the controls out again for the current client size.
  void OnResize();
  // Starts a crawl, or pauses or continues the current one.
  void GoClick();
  // Lets the user choose the output file.
  void browseClick();
  // Stops the crawl, lets it log its last lines, and frees it.
  void OnClose();
  // Edit > Preferences: the crawl settings; saved when accepted.
  void ShowPreferences();
  // Help > About (F1).
  void ShowAbout();
  // Edit > Find (Ctrl+F): opens the find bar with its text chosen.
  void ShowFindBar();
  // Selects the next (Forward) or previous line that holds the find bar's text,
  // from the selected line (FromSelected: the selected line itself may match).
  void FindInStatus(bool Forward, bool FromSelected);
  // Open and Show in folder: the file the last crawl wrote, in the desktop's
  // program for it or its file manager; a box names the file when none can.
  void OpenOutcomeFile();
  void ShowOutcomeFolder();
  // Details: the whole outcome in a box, its text selectable.
  void ShowOutcomeDetails();
  // View > History: the History window on the history the Preferences name.
  void ShowHistory();
  // A crawl's recording in the history is under way.
  bool Recording() const { return !Recorders_.empty(); }
  // The words of the status bar now.
  QString StatusBarText() const;
  // The first start is still fitting the window to the frame the window
  // manager gives it, and centring it.
  bool Placing() const { return findChild<QTimer*>("FrameWatch") != nullptr; }
  // The menu bar and the status bar: what the window adds to the designed height.
  int ExtraHeight() const;

  // CrawlHost, on the GUI thread inside a hand-over.
  std::string DeptURLText() override;
  std::string SubjURLText() override;
  std::string FilenameText() override;
  int32_t TextWidth(const std::string& Line) override;
  int32_t HorizontalExtent() override;
  void SetHorizontalExtent(int32_t Extent) override;
  void AppendStatusLine(const std::string& Line) override;
  bool AutoScroll() override;
  void SelectLastStatusLine() override;
  void SetGoCaption(const std::string& Caption) override;
  void ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                           const std::string& Text) override;
  // CrawlHost, on the crawl's thread.
  void Synchronize(const std::function<void()>& Method) override;
  void Progress(const CrawlProgress& Now) override;
  void CacheWarning(const std::string& Text) override;
  void Notice(const std::string& Text) override;
  void Problem(const CrawlProblem& What) override;

 signals:
  // The crawl set the caption of Go (to "Go!" when it is over).
  void GoCaptionChanged(const QString& Caption);

 protected:
  void showEvent(QShowEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void CreateStatusBar();
  // The remembered edit-box texts, over the defaults.
  void RestoreTexts();
  void SaveTexts();
  // A new crawl is about to start: takes the settings it runs with, and
  // returns how it fetches its pages.
  CrawlFetching PrepareCrawl();
  // Redraws the progress of the crawl under way.
  void ShowProgress();
  // The crawl has ended by itself: waits for its thread and shows the outcome.
  void ShowOutcome();
  // Records the harvest of a crawl that ran to its end in the history, on a
  // thread of its own. Text is the outcome the status bar shows meanwhile.
  void StartRecording(const CrawlOutcome& Crawl, const std::string& Text);
  // A recorder's result, on the GUI thread: the thread is joined (it has only
  // to return) and the result shown, kept for the next outcome when a newer
  // crawl has the status bar, or saved for the next start when the window is
  // closing.
  void RecordingEnded(std::thread::id Recorder, int Generation, const history::RecordOutcome& Outcome,
                      const std::string& Text, const QString& File);
  // Whether a crawl is under way.
  bool CrawlRunning() const;
  // A close while a recording runs: says that it is finishing and offers to
  // stop it; the window closes once it has ended.
  void AskToFinishRecording();
  // Stops every recording under way (each rolls back at once) and waits for
  // their threads: for the window's end only.
  void StopRecorders();
  // The ended crawl's outcome in words, and the file that holds its rows now
  // (a regular file), or an empty File when none does.
  TLastOutcome EndedCrawl();
  // Shows Outcome in the status bar, with Open and Show in folder for its file.
  void ShowOutcomeText(const TLastOutcome& Outcome);
  // The checks before a crawl's first request; false when it must not start.
  // May fix the Departments URL's missing "/" when the user asks for that.
  bool MayStartCrawl();

  // Keeps the outer size and minimum as designed once the window system has
  // given the window its frame.
  void FitToFrame();
  // The first start: the window, frame and all, in the middle of its screen.
  void CentreFirstStart();
  QPoint FirstStartPlace() const;
  // Waits for the worker's thread to end while serving its hand-overs.
  void WaitForWorker();

  // Worker's thread: asks the GUI thread to serve the queued hand-overs.
  void PostServeHandOvers();
  // Serves queued hand-overs, and goes on serving while they keep coming.
  void ServeHandOvers();

  // An event to serve them is on its way to the GUI thread.
  std::atomic<bool> WakePosted_{false};
  THandOverQueue HandOver_;
  // Left edge of the two URL edit boxes: as designed, or right of the wider of
  // their labels where this platform's face makes it wider than designed.
  int URLEditLeft_ = 112;
  bool SizedToFrame_ = false;
  // The frame margins the size and place were last fitted to.
  QMargins FittedMargins_;
  bool Closing_ = false;
  int WarningsOpen_ = 0;
  bool CloseAfterWarning_ = false;
  // The user ticked "Don't warn again" in a warning box of the current crawl.
  bool WarningsSilenced_ = false;
  bool Placed_ = false;
  bool Exposed_ = false;
  // The size and place of the last run were restored.
  bool GeometryRestored_ = false;

  // Redraws the status bar while a crawl runs.
  QTimer* ProgressTimer_;
  // Written on the crawl's thread, read on the GUI thread.
  std::mutex ProgressMutex_;
  CrawlProgress Latest_;
  std::string CacheWarning_;
  std::string EmptyListing_;
  std::string Notice_;
  // The output path as the crawl took it (GUI thread).
  std::string TakenOutput_;
  // The file the last crawl wrote, for Open and Show in folder.
  QString OutcomeFile_;
  // What the crawl about to start is recorded with: the history file (empty:
  // none is kept), when it started, and its URLs.
  QString RecordInto_;
  bool RecordWanted_ = false;
  std::chrono::system_clock::time_point CrawlStarted_;
  std::string CrawlSubjectsURL_, CrawlDepartmentsURL_;
  // Records a finished crawl off the GUI thread; Generation_ tells its result
  // from that of a recording since given up.
  std::list<std::thread> Recorders_;
  // Asks every recording under way to stop (rolled back, the CSV kept).
  std::atomic<bool> StopRecordings_{false};
  int RecordGeneration_ = 0;
  // Counts the crawls started, so that a crawl's end is told from a newer one's.
  int CrawlNumber_ = 0;
  // The window is to close once the recordings have ended.
  bool CloseAfterRecording_ = false;
  QMessageBox* FinishingBox_ = nullptr;
  // What came of a recording whose result a newer crawl's outcome tells.
  std::string LateRecording_;
  // While the window closes: the newest recording's outcome, and whether it was recorded.
  TLastOutcome ClosingOutcome_;
  bool ClosingRecorded_ = true;
};

}  // namespace zelkor
