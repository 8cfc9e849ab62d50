// The main window: the two source URLs, the output file, Go (start, pause,
// continue) and the status list. It owns the current crawl and is its host.
//
// Everything here runs on the GUI thread, except Synchronize, which the crawl's
// thread calls to have a function run on the GUI thread while it waits.
#pragma once

#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "crawl/crawl_host.h"
#include "crawl/hand_over.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelkor {

class TSaveDialog;
class TStatusModel;
class TStatusView;
class WorkerThread;

// The output file a new window proposes: "registrar.csv" in ExeDir, or, when the
// user cannot write there (an installed program in /usr/bin), in the user's
// documents folder (the home folder if there is none).
QString DefaultOutputPath(const QString& ExeDir);

class TZelkor : public QWidget, public CrawlHost {
  Q_OBJECT

 public:
  // Outer size (frame included) at start and at least.
  static constexpr QSize DesignedSize{637, 533};
  static constexpr QSize MinimumOuterSize{310, 380};

  explicit TZelkor(QWidget* Parent = nullptr);
  // Stops and frees a crawl still running, as a close does.
  ~TZelkor() override;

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

  // The current crawl, or none; an ended one stays until Go or close replaces it.
  std::unique_ptr<WorkerThread> Worker;
  // Fetch time-outs for the crawls this window starts.
  FetchOptions FetchTimeouts;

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
  FetchOptions FetchSettings() override { return FetchTimeouts; }

 signals:
  // The crawl set the caption of Go (to "Go!" when it is over).
  void GoCaptionChanged(const QString& Caption);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void CreateControls();
  // Keeps the outer size and minimum as designed once the window system has
  // given the window its frame.
  void FitToFrame();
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
  bool Closing_ = false;
  int WarningsOpen_ = 0;
  bool CloseAfterWarning_ = false;
  // The user ticked "Don't warn again" in a warning box of the current crawl.
  bool WarningsSilenced_ = false;
};

}  // namespace zelkor
