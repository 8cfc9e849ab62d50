// The window's side of a crawl: Go, close, and the crawl's host operations.
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"
#include "crawl/worker_thread.h"

namespace zelkor {

void TZelkor::GoClick() {
  if (Closing_) return;
  if (!Worker || Worker->Terminated()) {
    if (Worker) {
      // The old crawl may still be closing its file and resetting the caption:
      // let it finish first, so that reset cannot land on the new crawl.
      WaitForWorker();
      Worker.reset();
    }
    Worker = std::make_unique<WorkerThread>(*this);
    Worker->OnFinished = [this] { HandOver_.Notify(); };
    // A new crawl warns again, whatever the user chose in the last one.
    WarningsSilenced_ = false;
  }
  if (Worker->Suspended()) {
    Worker->Resume();
    Go->setText("Pause");
  } else {
    Worker->Suspend();
    Go->setText("Continue");
  }
}

void TZelkor::OnClose() {
  if (!Worker) return;
  Closing_ = true;
  Worker->Terminate();
  if (Worker->Suspended()) Worker->Resume();
  WaitForWorker();
  Worker.reset();
  Closing_ = false;
}

void TZelkor::WaitForWorker() {
  // A blocking hand-over to the GUI thread deadlocks if the GUI thread waits
  // without serving it: the worker may be inside one, or about to make one, and
  // cannot reach its end until it is served. So wait by serving; the worker's
  // OnFinished wakes this wait.
  const WorkerThread* worker = Worker.get();
  HandOver_.ServeUntil([worker] { return !worker->Started() || worker->Finished(); });
}

void TZelkor::Synchronize(const std::function<void()>& Method) {
  HandOver_.Synchronize(Method);
}

std::string TZelkor::DeptURLText() {
  return DeptURL->text().toUtf8().toStdString();
}

std::string TZelkor::SubjURLText() {
  return SubjURL->text().toUtf8().toStdString();
}

std::string TZelkor::FilenameText() {
  return QFile::encodeName(filename->text()).toStdString();
}

int32_t TZelkor::TextWidth(const std::string& Line) {
  // The shown text is capped, so even a huge line is measured quickly and its
  // width stays far from overflowing.
  return Status->TextWidth(Line);
}

int32_t TZelkor::HorizontalExtent() {
  return Status->HorizontalExtent();
}

void TZelkor::SetHorizontalExtent(int32_t Extent) {
  Status->SetHorizontalExtent(Extent);
}

void TZelkor::AppendStatusLine(const std::string& Line) {
  StatusLines->Append(Line);
}

bool TZelkor::AutoScroll() {
  return autoscroll->isChecked();
}

void TZelkor::SelectLastStatusLine() {
  Status->SelectLast();
}

void TZelkor::SetGoCaption(const std::string& Caption) {
  Go->setText(QString::fromUtf8(Caption));
  emit GoCaptionChanged(Go->text());
}

void TZelkor::ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                                  const std::string& Text) {
  // The user asked for no more boxes in this crawl: the status lines still tell
  // of the failure, and the crawl goes straight on.
  if (WarningsSilenced_) return;

  QString message = DisplayText(Text);
  if (!message.isEmpty()) message += "\n\n";
  message += DisplayText(URL);
  // Owned by the main window, so it stays above it, but not modal, with a loop
  // of its own: the worker waits here until the user closes the box, while the
  // main window stays usable (the user can still pause).
  QMessageBox box(QMessageBox::Warning, DisplayText(Caption), message, QMessageBox::Ok, this);
  box.setObjectName("DownloadWarning");
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::NonModal);
  box.setCheckBox(new QCheckBox("Don't warn again during this crawl"));
  QEventLoop loop;
  connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  ++WarningsOpen_;
  box.show();
  loop.exec();
  --WarningsOpen_;
  if (box.checkBox()->isChecked()) WarningsSilenced_ = true;
  if (CloseAfterWarning_ && WarningsOpen_ == 0) {
    CloseAfterWarning_ = false;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

}  // namespace zelkor
