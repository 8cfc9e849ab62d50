/*
 * Lays a generated bulletin out on disk as a static site plus the files that state what a crawl of
 * it must yield. The target folder is checked first and its old site removed, then pages are
 * written from the department pages down to single classes, and the statement files come last. A
 * failed write throws and leaves what was already written.
 */
#include "site_files.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "expectation.h"
#include "html_pages.h"

namespace zelkor::sample {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closing flushes the buffer, so the test below also catches an error that appears only then,
  // such as a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

// A URL path below the site's root as a file path below Dir.
fs::path Under(const fs::path& Dir, const std::string& UrlPath) {
  // The leading "/" must go: joining an absolute path would discard Dir. "/a/b.html" becomes
  // Dir/a/b.html.
  return Dir / UrlPath.substr(1);
}

}  // namespace

void WriteSample(const Bulletin& B, const fs::path& Dir) {
  if (fs::exists(Dir)) {
    if (!fs::is_directory(Dir)) throw std::runtime_error(Dir.string() + " is not a folder");
    const bool empty = fs::is_empty(Dir);
    // expected.json is the mark of an earlier sample; without it a folder with content is refused
    // before anything is removed.
    if (!empty && !fs::exists(Dir / "expected.json"))
      throw std::runtime_error(Dir.string() + " is neither empty nor a sample bulletin; not writing into it");
    fs::remove_all(Dir / "cu");
  }

  for (const DepartmentPage& p : B.DepartmentPages) {
    WriteFile(Under(Dir, std::string(kDepartmentsPath) + "dept-" + p.Letter + ".html"),
              DepartmentPageHtml(p));
  }
  const fs::path subjects = Under(Dir, kSubjectsPath);
  WriteFile(subjects / "index.html", SubjectIndexHtml(B));
  for (const std::string& f : B.IndexFiles) WriteFile(subjects / f, PlainFileText(f, kSubjectsPath));
  for (const Subject& s : B.Subjects) {
    WriteFile(subjects / s.Folder / "index.html", SubjectListingHtml(s));
    for (const std::string& f : s.Files) WriteFile(subjects / s.Folder / f, PlainFileText(f, s.Folder));
    for (const ClassSection& c : s.Classes)
      WriteFile(subjects / s.Folder / c.Folder / "index.html", ClassPageHtml(c, s.Folder));
  }

  WriteFile(Dir / "expected.csv", ExpectedCsv(B));
  WriteFile(Dir / "expected.json", ExpectedJson(B));
  WriteFile(Dir / "urls.txt", CrawlUrls(B));
  WriteFile(Dir / "faults.txt", FaultList(B));
  std::string lineage;
  for (const std::string& step : B.Lineage) lineage += step + "\n";
  WriteFile(Dir / "lineage.txt", lineage);
}

}  // namespace zelkor::sample
