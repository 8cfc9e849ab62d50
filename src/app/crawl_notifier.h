// A desktop notification when a crawl ends while the user is elsewhere (a
// polite crawl of a large bulletin takes hours): the outcome line through the
// desktop's notification service, org.freedesktop.Notifications on the
// session bus, with an Open action that brings the window back.
//
// Nothing is sent while the window is the active one, and nothing happens
// when there is no session bus or no service on it. The call is asynchronous,
// so a slow or missing service never holds the window up.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QDBusPendingCallWatcher;

namespace zelkor {

class TCrawlNotifier : public QObject {
  Q_OBJECT

 public:
  // Notifies for Window on the session bus, connected to when first needed.
  explicit TCrawlNotifier(QWidget* Window);
  // Notifies for Window on Bus.
  TCrawlNotifier(QWidget* Window, const QDBusConnection& Bus);

  // The crawl ended with Outcome; tells the desktop, unless Window is active.
  // Returns whether a notification was asked for.
  bool CrawlEnded(const QString& Outcome);

 signals:
  // The service showed the notification, as Id.
  void Shown(uint Id);
  // The service could not be asked (none on the bus, or it refused): why.
  void NotShown(const QString& Error);

 private slots:
  void ActionInvoked(uint Id, const QString& Action);
  void NotificationClosed(uint Id, uint Reason);

 private:
  // The bus, connected to and listened on; nothing until first needed.
  std::optional<QDBusConnection>& Bus();
  void Listen();

  QPointer<QWidget> Window_;
  std::optional<QDBusConnection> Bus_;
  // The notification shown now, replaced by the next crawl's; 0 when none.
  uint Shown_ = 0;
};

}  // namespace zelkor
