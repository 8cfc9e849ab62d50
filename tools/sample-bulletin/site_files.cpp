#include "site_files.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "expectation.h"
#include "html_pages.h"

namespace zelkor::sample {

namespace fs = std::filesystem;

namespace {

// Writes Bytes to Path, whose folder exists.
void WriteBytes(const fs::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  WriteBytes(Path, Bytes);
}

// Makes way below Dir for the page at Path, where an earlier sample may have
// had a folder, or a file where a folder must go.
void MakeRoom(const fs::path& Dir, const fs::path& Path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(Path, error))) fs::remove_all(Path);
  for (fs::path up = Path.parent_path(); up != Dir && up.has_relative_path(); up = up.parent_path()) {
    const fs::file_status status = fs::symlink_status(up, error);
    if (fs::is_directory(status)) break;
    if (fs::exists(status)) fs::remove(up);
  }
  fs::create_directories(Path.parent_path());
}

std::optional<std::string> ReadFile(const fs::path& Path) {
  std::error_code error;
  if (!fs::is_regular_file(Path, error)) return std::nullopt;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A URL path below the site's root as a file path below the site's folder.
std::string Below(const std::string& UrlPath) {
  return UrlPath.substr(1);
}

// The site's files, by their paths below the sample's folder.
std::map<fs::path, std::string> SiteFiles(const Bulletin& B) {
  std::map<fs::path, std::string> files;
  for (const DepartmentPage& p : B.DepartmentPages)
    files[Below(std::string(kDepartmentsPath) + "dept-" + p.Letter + ".html")] = DepartmentPageHtml(p);
  const fs::path subjects = Below(kSubjectsPath);
  files[subjects / "index.html"] = SubjectIndexHtml(B);
  for (const std::string& f : B.IndexFiles) files[subjects / f] = PlainFileText(f, kSubjectsPath);
  for (const Subject& s : B.Subjects) {
    files[subjects / s.Folder / "index.html"] = SubjectListingHtml(s);
    for (const std::string& f : s.Files) files[subjects / s.Folder / f] = PlainFileText(f, s.Folder);
    for (const ClassSection& c : s.Classes)
      files[subjects / s.Folder / c.Folder / "index.html"] = ClassPageHtml(c, s.Folder);
  }
  return files;
}

// One page of the day: as it was the day before when its bytes are the same,
// else written with a time past the day before's.
void WritePage(const fs::path& Dir, const fs::path& Path, const std::string& Bytes, const fs::path& Before) {
  const std::optional<std::string> before = ReadFile(Before);
  if (before && *before == Bytes) {
    const fs::file_time_type time = fs::last_write_time(Before);
    if (ReadFile(Path) != Bytes) {
      MakeRoom(Dir, Path);
      WriteBytes(Path, Bytes);
    }
    fs::last_write_time(Path, time);
    return;
  }
  MakeRoom(Dir, Path);
  WriteBytes(Path, Bytes);
  if (before) {
    // Last-Modified counts whole seconds: a change within the same second would not show.
    const auto next =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(Before)) + std::chrono::seconds(1);
    if (fs::last_write_time(Path) < next) fs::last_write_time(Path, next);
  }
}

}  // namespace

void WriteSample(const Bulletin& B, const fs::path& Dir, const fs::path& Before) {
  if (fs::exists(Dir)) {
    if (!fs::is_directory(Dir)) throw std::runtime_error(Dir.string() + " is not a folder");
    const bool empty = fs::is_empty(Dir);
    if (!empty && !fs::exists(Dir / "expected.json"))
      throw std::runtime_error(Dir.string() + " is neither empty nor a sample bulletin; not writing into it");
  }
  const fs::path dayBefore = Before.empty() ? Dir : Before;

  const std::map<fs::path, std::string> site = SiteFiles(B);
  for (const auto& [path, bytes] : site) WritePage(Dir, Dir / path, bytes, dayBefore / path);
  // What an earlier sample in Dir had and this day has not: files first, then the folders left empty.
  const fs::path top = Dir / "cu";
  std::vector<fs::path> stale;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory() && !site.count(fs::relative(it->path(), Dir))) stale.push_back(it->path());
  for (const fs::path& file : stale) fs::remove(file);
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory()) folders.push_back(it->path());
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    if (fs::is_empty(*folder)) fs::remove(*folder);

  WriteFile(Dir / "expected.csv", ExpectedCsv(B));
  WriteFile(Dir / "expected.json", ExpectedJson(B));
  WriteFile(Dir / "urls.txt", CrawlUrls(B));
  WriteFile(Dir / "faults.txt", FaultList(B));
  std::string lineage;
  for (const std::string& step : B.Lineage) lineage += step + "\n";
  WriteFile(Dir / "lineage.txt", lineage);
}

}  // namespace zelkor::sample
