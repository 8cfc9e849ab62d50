/*
 * Sends one Notify call over D-Bus when a crawl ends, and answers the service's signals by raising
 * the window. The bus is reached through Bus(), which also subscribes to the two signals, so a
 * click is heard from the first notification on. The id the service replies with is kept in
 * Shown_: the next call passes it on, and both slots compare with it, because the signals also
 * tell of other programs' notifications.
 */
#include "app/crawl_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zelkor {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The action a click on the notification itself invokes, and the Open button's.
constexpr const char* kDefaultAction = "default";
constexpr const char* kOpenAction = "open";

}  // namespace

TCrawlNotifier::TCrawlNotifier(QWidget* Window) : QObject(Window), Window_(Window) {}

TCrawlNotifier::TCrawlNotifier(QWidget* Window, const QDBusConnection& Bus) : TCrawlNotifier(Window) {
  Bus_ = Bus;
  Listen();
}

std::optional<QDBusConnection>& TCrawlNotifier::Bus() {
  if (!Bus_) {
    Bus_ = QDBusConnection::sessionBus();
    Listen();
  }
  return Bus_;
}

void TCrawlNotifier::Listen() {
  if (!Bus_->isConnected()) return;
  Bus_->connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(ActionInvoked(uint, QString)));
  Bus_->connect(kService, kPath, kInterface, "NotificationClosed", this,
                SLOT(NotificationClosed(uint, uint)));
}

bool TCrawlNotifier::CrawlEnded(const QString& Outcome) {
  // Tested in this order, so that the bus is connected to only when the window exists and is not
  // active.
  if (!Window_ || Window_->isActiveWindow() || !Bus()->isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  QVariantMap hints;
  // Lets the desktop show the program's name and icon, and group its notifications.
  hints.insert("desktop-entry", QString("zelkor"));
  hints.insert("category", QString("transfer.complete"));
  // Shown_ is the id to replace, 0 asking for a new notification. The actions are pairs of key and
  // label, and -1 leaves the time on screen to the service.
  call << QString("Zelkor") << Shown_ << QString("zelkor") << QString("Crawl ended") << Outcome
       << QStringList{kDefaultAction, "Open", kOpenAction, "Open"} << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(Bus_->asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* Call) {
    Call->deleteLater();
    const QDBusPendingReply<uint> reply = *Call;
    if (reply.isError()) {
      emit NotShown(reply.error().message());
      return;
    }
    Shown_ = reply.value();
    emit Shown(Shown_);
  });
  return true;
}

void TCrawlNotifier::ActionInvoked(uint Id, const QString& Action) {
  if (Id == 0 || Id != Shown_ || !Window_) return;
  if (Action != kDefaultAction && Action != kOpenAction) return;
  if (Window_->isMinimized()) Window_->showNormal();
  Window_->show();
  Window_->raise();
  Window_->activateWindow();
}

void TCrawlNotifier::NotificationClosed(uint Id, uint) {
  if (Id == Shown_) Shown_ = 0;
}

}  // namespace zelkor
