#include "app/settings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <exception>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "crawl/preflight.h"
#include "history/history.h"

namespace zelkor {

namespace {

// The settings file when it may be opened: it is a regular file (a symbolic
// link to one counts), or there is none yet. Otherwise none, with one warning
// on standard error for the whole run.
std::optional<QString> UsableFile() {
  const QString path = SettingsFile();
  struct stat info {};
  // stat follows symbolic links, so a link is judged by its target. A failed stat also lets the
  // path through, which covers the first run, when there is no file yet.
  if (stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode)) return path;
  static std::atomic<bool> warned{false};
  // exchange returns the old value, so just one caller sees false and prints, even if several
  // threads arrive together.
  if (!warned.exchange(true)) {
    std::fprintf(stderr,
                 "zelkor: %s is not a regular file, so the settings are not read from it or saved to it; "
                 "the defaults are used\n",
                 QFile::encodeName(path).constData());
  }
  return std::nullopt;
}

// QSettings' native format on Linux is an INI file. Named by its path, rather
// than by organisation and application, so that QSettings opens that one file
// and no other (it would read system-wide fallbacks too); UsableFile has
// checked it first, since QSettings reads the file as soon as it is made.
std::unique_ptr<QSettings> Store() {
  const std::optional<QString> path = UsableFile();
  if (!path) return nullptr;
  return std::make_unique<QSettings>(*path, QSettings::NativeFormat);
}

// A missing key reads as empty text, which fails to parse and gives Default. Parsing in 64 bits
// lets a number too big for int be clamped rather than wrapped: with a range of 1 to 64,
// "5000000000" gives 64 and "-3" gives 1.
int ReadInt(const QSettings& Store, const char* Key, int Default, int Low, int High) {
  bool ok = false;
  const qlonglong value = Store.value(Key).toString().trimmed().toLongLong(&ok);
  if (!ok) return Default;
  return static_cast<int>(std::clamp<qlonglong>(value, Low, High));
}

double ReadSeconds(const QSettings& Store, const char* Key, double Default, double High) {
  bool ok = false;
  const double value = Store.value(Key).toString().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return Default;
  return std::clamp(value, 0.0, High);
}

// Takes true, false, 1 and 0 in any letter case; other text, such as "yes", gives Default.
bool ReadBool(const QSettings& Store, const char* Key, bool Default) {
  const QString text = Store.value(Key).toString().trimmed().toLower();
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return Default;
}

// Keeps a missing key (nothing) apart from one saved as empty text (an empty string), which
// value().toString() alone would merge.
std::optional<QString> ReadText(const QSettings& Store, const char* Key) {
  const QVariant value = Store.value(Key);
  if (!value.isValid() || !value.canConvert<QString>()) return std::nullopt;
  return value.toString();
}

// Text for a request header: trimmed, and empty when it holds a control
// character, which would end the header line early.
QString ReadHeaderText(const QSettings& Store, const char* Key) {
  const QString text = ReadText(Store, Key).value_or(QString()).trimmed();
  return HasControlCharacter(text) ? QString() : text;
}

}  // namespace

bool HasControlCharacter(const QString& Text) {
  return std::any_of(Text.begin(), Text.end(),
                     [](QChar C) { return C.unicode() < 32 || C.unicode() == 127; });
}

TCrawlSettings LoadCrawlSettings() {
  const TCrawlSettings defaults;
  const std::unique_ptr<QSettings> found = Store();
  if (!found) return defaults;
  const QSettings& store = *found;
  TCrawlSettings settings;
  settings.Connections =
      ReadInt(store, "crawl/connections", defaults.Connections, 1, TCrawlSettings::MaxConnections);
  settings.Retries = ReadInt(store, "crawl/retries", defaults.Retries, 0, TCrawlSettings::MaxRetries);
  settings.WaitSeconds =
      ReadSeconds(store, "crawl/wait", defaults.WaitSeconds, TCrawlSettings::MaxWaitSeconds);
  settings.Cache = ReadBool(store, "crawl/cache", defaults.Cache);
  settings.Compressed = ReadBool(store, "crawl/compressed", defaults.Compressed);
  settings.Robots = ReadBool(store, "crawl/robots", defaults.Robots);
  settings.From = ReadHeaderText(store, "crawl/from");
  settings.Contact = ReadHeaderText(store, "crawl/contact");
  settings.Adapt = ReadBool(store, "crawl/adapt", defaults.Adapt);
  settings.AdaptMaxSeconds =
      ReadSeconds(store, "crawl/adapt_max", defaults.AdaptMaxSeconds, TCrawlSettings::MaxWaitSeconds);
  // --wait auto:MAX takes at least a millisecond.
  if (settings.AdaptMaxSeconds < 0.001) settings.AdaptMaxSeconds = defaults.AdaptMaxSeconds;
  settings.History = ReadBool(store, "history/enabled", defaults.History);
  settings.HistoryFile = ReadText(store, "history/file").value_or(QString()).trimmed();
  return settings;
}

void SaveCrawlSettings(const TCrawlSettings& Settings) {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return;
  store->setValue("crawl/connections", Settings.Connections);
  store->setValue("crawl/retries", Settings.Retries);
  store->setValue("crawl/wait", Settings.WaitSeconds);
  store->setValue("crawl/cache", Settings.Cache);
  store->setValue("crawl/compressed", Settings.Compressed);
  store->setValue("crawl/robots", Settings.Robots);
  store->setValue("crawl/from", Settings.From);
  store->setValue("crawl/contact", Settings.Contact);
  store->setValue("crawl/adapt", Settings.Adapt);
  store->setValue("crawl/adapt_max", Settings.AdaptMaxSeconds);
  store->setValue("history/enabled", Settings.History);
  // The default is not written out, so that it follows XDG_DATA_HOME.
  if (Settings.HistoryFile.isEmpty() || Settings.HistoryFile == HistoryDefaultFile()) {
    store->remove("history/file");
  } else {
    store->setValue("history/file", Settings.HistoryFile);
  }
}

// An edit box saved empty comes back as an empty string, while one never saved comes back as
// nothing, so the caller can tell them apart.
TWindowTexts LoadWindowTexts() {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return {};
  return {ReadText(*store, "window/subjects"), ReadText(*store, "window/departments"),
          ReadText(*store, "window/output")};
}

void SaveWindowTexts(const QString& Subjects, const QString& Departments, const QString& Output) {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return;
  store->setValue("window/subjects", Subjects);
  store->setValue("window/departments", Departments);
  store->setValue("window/output", Output);
}

QByteArray LoadWindowGeometry() {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return {};
  const QVariant value = store->value("window/geometry");
  return value.canConvert<QByteArray>() ? value.toByteArray() : QByteArray();
}

void SaveWindowGeometry(const QByteArray& Geometry) {
  const std::unique_ptr<QSettings> store = Store();
  if (store) store->setValue("window/geometry", Geometry);
}

void SaveLastOutcome(const TLastOutcome& Outcome) {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return;
  store->setValue("window/last_outcome", Outcome.Text);
  store->setValue("window/last_outcome_file", Outcome.File);
}

// Both values are copied out before their keys are removed, and the keys go even when the text is
// missing or empty, so half a pair does not linger. When neither key exists it returns early and
// leaves the file unchanged.
std::optional<TLastOutcome> TakeLastOutcome() {
  const std::unique_ptr<QSettings> store = Store();
  if (!store) return std::nullopt;
  const std::optional<QString> text = ReadText(*store, "window/last_outcome");
  const std::optional<QString> file = ReadText(*store, "window/last_outcome_file");
  if (!text && !file) return std::nullopt;
  store->remove("window/last_outcome");
  store->remove("window/last_outcome_file");
  if (!text || text->isEmpty()) return std::nullopt;
  return TLastOutcome{*text, file.value_or(QString())};
}

QString SettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/zelkor/zelkor.conf";
}

QString CacheFolder() {
  // The companion's rule, so that both programs share one cache by default.
  return QFile::decodeName(QByteArray::fromStdString(DefaultCacheFolder()));
}

// An exception while the path is worked out becomes an empty string, so callers must expect a
// default that names no file.
QString HistoryDefaultFile() {
  try {
    return QFile::decodeName(QByteArray::fromStdString(history::DefaultHistoryPath()));
  } catch (const std::exception&) {
    return {};
  }
}

QString HistoryFileOf(const TCrawlSettings& Settings) {
  return Settings.HistoryFile.isEmpty() ? HistoryDefaultFile() : Settings.HistoryFile;
}

}  // namespace zelkor
