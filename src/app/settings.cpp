#include "app/settings.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace zelkor {

namespace {

// QSettings' native format on Linux is an INI file named after the
// application: zelkor.conf (IniFormat would name it zelkor.ini).
QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, "zelkor", "zelkor");
}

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

bool ReadBool(const QSettings& Store, const char* Key, bool Default) {
  const QString text = Store.value(Key).toString().trimmed().toLower();
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return Default;
}

std::optional<QString> ReadText(const QSettings& Store, const char* Key) {
  const QVariant value = Store.value(Key);
  if (!value.isValid() || !value.canConvert<QString>()) return std::nullopt;
  return value.toString();
}

}  // namespace

TCrawlSettings LoadCrawlSettings() {
  const QSettings store = Store();
  const TCrawlSettings defaults;
  TCrawlSettings settings;
  settings.Connections =
      ReadInt(store, "crawl/connections", defaults.Connections, 1, TCrawlSettings::MaxConnections);
  settings.Retries = ReadInt(store, "crawl/retries", defaults.Retries, 0, TCrawlSettings::MaxRetries);
  settings.WaitSeconds =
      ReadSeconds(store, "crawl/wait", defaults.WaitSeconds, TCrawlSettings::MaxWaitSeconds);
  settings.Cache = ReadBool(store, "crawl/cache", defaults.Cache);
  return settings;
}

void SaveCrawlSettings(const TCrawlSettings& Settings) {
  QSettings store = Store();
  store.setValue("crawl/connections", Settings.Connections);
  store.setValue("crawl/retries", Settings.Retries);
  store.setValue("crawl/wait", Settings.WaitSeconds);
  store.setValue("crawl/cache", Settings.Cache);
}

TWindowTexts LoadWindowTexts() {
  const QSettings store = Store();
  return {ReadText(store, "window/subjects"), ReadText(store, "window/departments"),
          ReadText(store, "window/output")};
}

void SaveWindowTexts(const QString& Subjects, const QString& Departments, const QString& Output) {
  QSettings store = Store();
  store.setValue("window/subjects", Subjects);
  store.setValue("window/departments", Departments);
  store.setValue("window/output", Output);
}

QString CacheFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/zelkor/pages";
}

}  // namespace zelkor
