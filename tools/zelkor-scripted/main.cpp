// zelkor-scripted: the shipped window, built from the same code, that starts a
// crawl by itself. For benchmarks, the documentation's screenshot and the
// end-to-end tests; not installed.
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QTableWidget>

#include "app/history_window.h"
#include "app/zelkor_window.h"
#include "scripted_run.h"

// Parses the command line and then takes one of two paths. With --history-shot it opens the
// history window on the given file, saves one picture and returns without entering the event loop.
// Otherwise it copies the options into a ScriptedRun and hands that to StartScriptedRun, which
// queues the click on Go; nothing is crawled until app.exec() runs.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("The Zelkor window, clicking Go by itself.");
  parser.addHelpOption();
  const QCommandLineOption subjects("subjects", "Subjects URL.", "URL");
  const QCommandLineOption departments("departments", "Departments URL.", "URL");
  const QCommandLineOption output("output", "Text file.", "PATH");
  const QCommandLineOption quit("quit", "Close when the crawl is over; print its time and memory on stderr.");
  const QCommandLineOption shots("shots",
                                 "Save window-crawl.png (after --shot-delay ms), window-done.png, "
                                 "preferences.png, find-bar.png, missing-slash.png and window-stopped.png "
                                 "in FOLDER, then close.",
                                 "FOLDER");
  const QCommandLineOption shotDelay("shot-delay", "Milliseconds from Go to the picture of the crawl.", "MS",
                                     "3000");
  const QCommandLineOption history("history-shot",
                                   "No crawl: save the History window on the history in FILE, the two latest "
                                   "harvests compared and --subject charted, as PNG, then close.",
                                   "FILE");
  const QCommandLineOption subject("subject", "The subject the History window charts.", "CODE");
  parser.addOptions({subjects, departments, output, quit, shots, shotDelay, history, subject});
  // Ends the process here on --help, an unknown option or an option lacking its value, so no
  // window has been created yet.
  parser.process(app);

  if (parser.isSet(history)) {
    zelkor::THistoryWindow window(parser.value(history));
    window.resize(1100, 680);
    window.show();
    // Rows 0 and 1 are the two latest harvests, the older one passed first; with fewer than two
    // rows there is nothing to compare.
    if (window.Harvests->rowCount() >= 2) window.Compare(window.HarvestIdAt(1), window.HarvestIdAt(0));
    window.ShowSubject(parser.value(subject));
    QApplication::processEvents();
    // The PNG's path is the first positional argument, or history.png in the working directory; a
    // failed save gives exit status 1.
    return window.grab().save(parser.positionalArguments().value(0, "history.png")) ? 0 : 1;
  }

  zelkor::ScriptedRun run;
  // An option left out keeps its optional empty, so the window's default text stays; one given as
  // an empty string clears the box.
  if (parser.isSet(subjects)) run.SubjectsURL = parser.value(subjects);
  if (parser.isSet(departments)) run.DepartmentsURL = parser.value(departments);
  if (parser.isSet(output)) run.Output = parser.value(output);
  run.QuitAtEnd = parser.isSet(quit);
  if (parser.isSet(shots)) run.ShotsFolder = parser.value(shots);
  // Text that is not a number becomes 0, not the default 3000.
  run.ShotDelayMs = parser.value(shotDelay).toInt();

  zelkor::TZelkor window;
  window.show();
  // The queued timers hold a reference to window, which must therefore outlive exec(); run is read
  // only during this call.
  zelkor::StartScriptedRun(window, run);
  return app.exec();
}
