// What the window remembers between runs, in $XDG_CONFIG_HOME/zelkor/zelkor.conf
// (QSettings' native format, organisation and application both "zelkor"):
//
//   [window]  subjects, departments, output   the three edit boxes
//             geometry                          size and place (QWidget::saveGeometry)
//             last_outcome, last_outcome_file   how a crawl the close stopped ended,
//                                               shown once at the next start
//   [crawl]   connections, retries, wait, cache   the Preferences
//             compressed, robots, from, contact,
//             adapt, adapt_max
//   [history] enabled, file                     a history of harvests is kept, and where
//
// A value that is missing, garbled or out of range reads as its default or is
// clamped into its range, so nothing read here can upset a crawl. A settings
// file that is not a regular file (a FIFO, a folder, a device) is never opened:
// opening a FIFO would block the start until a writer came. Its settings read
// as the defaults, nothing is saved over it, and standard error says so once.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelkor {

struct TCrawlSettings {
  static constexpr int MaxConnections = 64;
  static constexpr int MaxRetries = 100;
  static constexpr double MaxWaitSeconds = 3600;

  // Transfers at once; 1 is one page at a time, the default crawl.
  int Connections = 1;
  // More tries for a transfer that may pass on another try.
  int Retries = 0;
  // Seconds at least between one response and the next request.
  double WaitSeconds = 0;
  // Pages are kept in CacheFolder() and asked for again conditionally.
  bool Cache = false;
  // The politeness options, each off (empty) unless the user turns it on:
  // compressed pages, robots.txt obeyed, a From header (an e-mail address),
  // a contact URL in the User-Agent, and a wait that follows the server's
  // response time from WaitSeconds up to AdaptMaxSeconds.
  static constexpr double DefaultAdaptMaxSeconds = 60;
  bool Compressed = false;
  bool Robots = false;
  QString From{};
  QString Contact{};
  bool Adapt = false;
  double AdaptMaxSeconds = DefaultAdaptMaxSeconds;
  // A crawl that runs to its end is recorded in the history at HistoryFile
  // (empty: HistoryDefaultFile()). Off unless the user turns it on.
  bool History = false;
  QString HistoryFile{};

  bool operator==(const TCrawlSettings&) const = default;
};

struct TWindowTexts {
  std::optional<QString> Subjects;
  std::optional<QString> Departments;
  std::optional<QString> Output;
};

// Whether Text holds a byte below 32 or DEL: no header may carry it.
bool HasControlCharacter(const QString& Text);

TCrawlSettings LoadCrawlSettings();
void SaveCrawlSettings(const TCrawlSettings& Settings);
TWindowTexts LoadWindowTexts();
void SaveWindowTexts(const QString& Subjects, const QString& Departments, const QString& Output);
// The window's saved geometry, or empty on the first start.
QByteArray LoadWindowGeometry();
void SaveWindowGeometry(const QByteArray& Geometry);

// How the crawl that a close stopped ended, for the next start's status bar,
// and the file that holds its rows (empty when none does).
struct TLastOutcome {
  QString Text;
  QString File;
};
void SaveLastOutcome(const TLastOutcome& Outcome);
// The outcome saved at the last close, removed as it is read, so it is shown once.
std::optional<TLastOutcome> TakeLastOutcome();

// $XDG_CONFIG_HOME/zelkor/zelkor.conf (~/.config/zelkor/zelkor.conf).
QString SettingsFile();

// $XDG_CACHE_HOME/zelkor/pages (~/.cache/zelkor/pages), the folder the
// companion's --cache uses too.
QString CacheFolder();

// $XDG_DATA_HOME/zelkor/history.sqlite (~/.local/share/zelkor/history.sqlite),
// the companion's default history too; empty when there is no home folder.
QString HistoryDefaultFile();
// The history a crawl with Settings records in: HistoryFile, or the default.
QString HistoryFileOf(const TCrawlSettings& Settings);

}  // namespace zelkor
