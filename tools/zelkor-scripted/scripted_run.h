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
  // ShotDelayMs after Go, window-done.png when the crawl is over, and
  // preferences.png of the Preferences dialog; then the window closes.
  std::optional<QString> ShotsFolder;
  int ShotDelayMs = 3000;
};

// Fills in the edit boxes and clicks Go once the event loop runs.
void StartScriptedRun(TZelkor& Window, const ScriptedRun& Run);

}  // namespace zelkor
