// The window's scripted run, for benchmarks, screenshots and end-to-end tests:
// the window fills in its edit boxes from the command line and clicks Go as
// soon as it is shown. Never part of the shipped window.
#pragma once

#include <optional>

#include <QString>

namespace zelkor {

class TZelkor;

struct ScriptedRun {
  // Texts for the three edit boxes; the window's defaults when not given.
  std::optional<QString> SubjectsURL, DepartmentsURL, Output;
  // Close the window when the crawl is over and print the crawl's time and
  // peak memory to standard error.
  bool QuitAtEnd = false;
  // Pictures for the documentation, into this folder: window-crawl.png
  // ShotDelayMs after Go, window-done.png when the crawl is over,
  // preferences.png of the Preferences dialog and find-bar.png of the find
  // bar; then a second crawl with the Departments URL's final "/" taken off:
  // missing-slash.png of the question, and, the "/" added and the window
  // closed ShotDelayMs into that crawl, window-stopped.png of the next start.
  std::optional<QString> ShotsFolder;
  int ShotDelayMs = 3000;
};

// Fills in the edit boxes and clicks Go once the event loop runs.
void StartScriptedRun(TZelkor& Window, const ScriptedRun& Run);

}  // namespace zelkor
