// The program before its window: --help and --version, and a start without a
// display, run as the real executable.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include "app/display_check.h"

namespace {

// Checks the choice of display at two levels. A table of arguments and variable values goes
// straight to DisplayChosen inside the test process, while the real executable is started as a
// child with the display variables removed, and its exit code, status and two output streams are
// compared exactly. The child's results travel back in a TRun.
struct TRun {
  // The defaults describe a failed run, so a child that never finished matches neither of the exit
  // codes expected below, 0 and 1.
  int ExitCode = -1;
  QProcess::ExitStatus Status = QProcess::CrashExit;
  QByteArray Out;
  QByteArray Err;
};

// Runs zelkor with no display and no platform chosen.
TRun RunWithoutDisplay(const QStringList& Args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child would otherwise inherit these from the session or from the test's own platform
  // setting, find a display and open its window instead of exiting.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(ZELKOR_EXE, Args);
  TRun run;
  // Also false when the executable could not be started. A child still running is killed and
  // waited for, so that it has ended before QProcess is destroyed.
  if (!process.waitForFinished(60'000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.ExitCode = process.exitCode();
  run.Status = process.exitStatus();
  run.Out = process.readAllStandardOutput();
  run.Err = process.readAllStandardError();
  return run;
}

}  // namespace

class ZelkorStartTest : public QObject {
  Q_OBJECT

 private slots:
  void displayChosen_data();
  void displayChosen();
  void noDisplaySaysSoAndExits();
};

void ZelkorStartTest::displayChosen_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("platform");
  QTest::addColumn<QString>("display");
  QTest::addColumn<QString>("wayland");
  QTest::addColumn<bool>("chosen");
  QTest::newRow("nothing") << QStringList{} << ""
                           << ""
                           << "" << false;
  QTest::newRow("X display") << QStringList{} << ""
                             << ":0"
                             << "" << true;
  QTest::newRow("Wayland display") << QStringList{} << ""
                                   << ""
                                   << "wayland-0" << true;
  QTest::newRow("offscreen platform") << QStringList{} << "offscreen"
                                      << ""
                                      << "" << true;
  QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << ""
                             << ""
                             << "" << true;
  QTest::newRow("--platform=") << QStringList{"--platform=vnc"} << ""
                               << ""
                               << "" << true;
  // The bare word "platform" has no leading dash, so it must not count as the option.
  QTest::newRow("other options") << QStringList{"-style", "fusion", "platform"} << ""
                                 << ""
                                 << "" << false;
}

void ZelkorStartTest::displayChosen() {
  QFETCH(QStringList, args);
  QFETCH(QString, platform);
  QFETCH(QString, display);
  QFETCH(QString, wayland);
  QFETCH(bool, chosen);
  std::vector<QByteArray> bytes;
  for (const QString& a : args) bytes.push_back(a.toUtf8());
  // The views own nothing: they point into bytes, which must stay alive and unchanged until both
  // calls are done.
  std::vector<std::string_view> views;
  for (const QByteArray& b : bytes) views.emplace_back(b.constData(), b.size());
  const QByteArray p = platform.toUtf8(), d = display.toUtf8(), w = wayland.toUtf8();
  // Empty counts as unset, like a variable that is not there at all.
  QCOMPARE(zelkor::DisplayChosen(views, p.constData(), d.constData(), w.constData()), chosen);
  // The same row again with null for each empty value, as getenv gives for an unset variable;
  // constData() above gives a pointer to "" instead.
  QCOMPARE(zelkor::DisplayChosen(views, platform.isEmpty() ? nullptr : p.constData(),
                                 display.isEmpty() ? nullptr : d.constData(),
                                 wayland.isEmpty() ? nullptr : w.constData()),
           chosen);
}

void ZelkorStartTest::noDisplaySaysSoAndExits() {
  const TRun refused = RunWithoutDisplay({});
  QCOMPARE(refused.Status, QProcess::NormalExit);  // no abort
  QCOMPARE(refused.ExitCode, 1);
  // Compared whole, so one extra warning line from Qt on standard error fails the test.
  QCOMPARE(refused.Err, QByteArray(zelkor::kNoDisplayMessage) + "\n");
  QVERIFY(refused.Out.isEmpty());

  // These two must be answered before the display is checked, or they would exit with 1 here too.
  const TRun help = RunWithoutDisplay({"--help"});
  QCOMPARE(help.ExitCode, 0);
  QVERIFY(help.Out.startsWith("Usage: zelkor"));
  const TRun version = RunWithoutDisplay({"--version"});
  QCOMPARE(version.ExitCode, 0);
  QCOMPARE(version.Out, QByteArray("zelkor 1.1\n"));
  QVERIFY(help.Err.isEmpty() && version.Err.isEmpty());
}

QTEST_MAIN(ZelkorStartTest)
#include "zelkor_start_test.moc"
