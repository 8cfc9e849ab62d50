// The desktop notification at a crawl's end, on a real session bus of the
// test's own (dbus-daemon, started here) with a small notification service
// that records the calls it gets and can invoke a notification's action.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/crawl_notifier.h"
#include "app/zelkor_window.h"
#include "fresh_settings.h"
#include "support/bulletin.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using zelkor::TCrawlNotifier;
using zelkor::TZelkor;

namespace {

std::string gBusAddress;
std::string gNoBus;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct NotifyCall {
  QString App;
  uint Replaces;
  QString Summary;
  QString Body;
  QStringList Actions;
  QVariantMap Hints;
};

// The desktop's side: org.freedesktop.Notifications, recording each Notify.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit NotificationServer(QDBusConnection Bus) : Bus_(std::move(Bus)) {}
  bool Start() {
    return Bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           Bus_.registerService(kService);
  }
  void Stop() {
    Bus_.unregisterService(kService);
    Bus_.unregisterObject(kPath);
  }
  // What a user's click on the notification's button sends.
  void Invoke(uint Id, const QString& Action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    signal << Id << Action;
    Bus_.send(signal);
  }
  std::vector<NotifyCall> Calls;

 public slots:
  uint Notify(const QString& App, uint Replaces, const QString&, const QString& Summary, const QString& Body,
              const QStringList& Actions, const QVariantMap& Hints, int) {
    Calls.push_back({App, Replaces, Summary, Body, Actions, Hints});
    return Replaces ? Replaces : static_cast<uint>(Calls.size()) + 40;
  }
  QStringList GetCapabilities() { return {"actions", "body"}; }
  void CloseNotification(uint) {}

 private:
  QDBusConnection Bus_;
};

QDBusConnection Bus(const char* Name) {
  return QDBusConnection::connectToBus(QString::fromStdString(gBusAddress), Name);
}

}  // namespace

class NotificationTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (!gNoBus.empty()) QSKIP(gNoBus.c_str());
    zelkor::test::ForgetWindowSettings();
  }
  void notifiesOnlyWhenTheWindowIsNotActive();
  void noServiceNoNotification();
  void aCrawlThatEndsNotifiesItsOutcome();
};

void NotificationTest::notifiesOnlyWhenTheWindowIsNotActive() {
  NotificationServer server(Bus("server"));
  QVERIFY(server.Start());
  QWidget window, other;
  window.show();
  other.show();
  TCrawlNotifier notifier(&window, Bus("client"));
  QSignalSpy shown(&notifier, &TCrawlNotifier::Shown);

  // The window is the one in use: nothing.
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QVERIFY(!notifier.CrawlEnded("while active"));

  // The user is in another window: the outcome, with an Open action.
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(notifier.CrawlEnded("1,234 rows written to ~/registrar.csv"));
  QTRY_COMPARE(shown.size(), 1);
  QCOMPARE(server.Calls.size(), size_t{1});
  const NotifyCall& call = server.Calls[0];
  QCOMPARE(call.App, QString("Zelkor"));
  QCOMPARE(call.Summary, QString("Crawl ended"));
  QCOMPARE(call.Body, QString("1,234 rows written to ~/registrar.csv"));
  QCOMPARE(call.Replaces, 0u);
  QVERIFY(call.Actions.contains("open") && call.Actions.contains("Open"));
  QCOMPARE(call.Hints.value("desktop-entry").toString(), QString("zelkor"));
  const uint id = shown[0][0].toUInt();

  // Open brings the window back; another notification's action does not.
  server.Invoke(id + 1, "open");
  server.Invoke(id, "open");
  QTRY_VERIFY(window.isActiveWindow());

  // The next crawl's notification replaces this one.
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(notifier.CrawlEnded("Stopped: 12 rows in ~/registrar.partial.csv"));
  QTRY_COMPARE(shown.size(), 2);
  QCOMPARE(server.Calls.size(), size_t{2});
  QCOMPARE(server.Calls[1].Replaces, id);
  server.Stop();
}

void NotificationTest::noServiceNoNotification() {
  // A bus without the service: asked, refused at once, and nothing else happens.
  QWidget window, other;
  window.show();
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  TCrawlNotifier notifier(&window, Bus("lonely"));
  QSignalSpy notShown(&notifier, &TCrawlNotifier::NotShown);
  QVERIFY(notifier.CrawlEnded("1,234 rows written to ~/registrar.csv"));
  QTRY_COMPARE(notShown.size(), 1);
  QVERIFY(!window.isActiveWindow());

  // No bus at all.
  TCrawlNotifier nowhere(&window, QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere"));
  QVERIFY(!nowhere.CrawlEnded("1,234 rows written to ~/registrar.csv"));
}

// Through the window: a crawl that ends while another window is active tells
// the desktop the outcome the status bar shows.
void NotificationTest::aCrawlThatEndsNotifiesItsOutcome() {
  NotificationServer server(Bus("server2"));
  QVERIFY(server.Start());
  zelkor::test::TestBulletin bulletin;
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(2);
  bulletin.Start();
  zelkor::test::TempDir dir;
  TZelkor window;
  window.DeptURL->setText(QString::fromStdString(bulletin.DeptURL()));
  window.SubjURL->setText(QString::fromStdString(bulletin.SubjURL()));
  window.filename->setText(QString::fromStdString(dir / "out.csv"));
  window.show();
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(server.Calls.size() == 1, 30'000);
  QCOMPARE(window.Go->text(), QString("Go!"));
  QCOMPARE(server.Calls[0].Body, window.StatusBarText());
  QVERIFY2(server.Calls[0].Body.startsWith("2 rows written to "), qPrintable(server.Calls[0].Body));
  server.Stop();
}

int main(int argc, char** argv) {
  zelkor::test::ChildProcess bus;
  if (!bus.Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, {}, 3)) {
    gNoBus =
        "No session bus for this test: dbus-daemon could not be started (install the dbus-daemon package)";
  } else if (const auto address = bus.Announcement(); address && !address->empty()) {
    gBusAddress = *address;
    // The window's notifier uses the session bus: this one.
    setenv("DBUS_SESSION_BUS_ADDRESS", gBusAddress.c_str(), 1);
  } else {
    gNoBus = "No session bus for this test: dbus-daemon gave no address";
  }
  QApplication app(argc, argv);
  NotificationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "notification_test.moc"
