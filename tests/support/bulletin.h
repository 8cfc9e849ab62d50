// Builds bulletin pages with the exact markers the parsers look for, and serves a
// small bulletin from a TestHttpServer of its own, below a root folder:
//   <root>/sel/dept-A.html ... dept-Z.html   department pages
//   <root>/subj/                             subject index (folder listing)
//   <root>/subj/<CODE>/                      one listing per subject
//   <root>/subj/<CODE>/<15-byte folder>/     one class page per section
// Any page can be made to misbehave: held until released, broken off, stalled,
// trickled, endless, or answered with another status.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_server.h"
#include "support/wait.h"

namespace zelkor::test {

// A department page: one row per (name, link target).
inline std::string DepartmentPage(const std::vector<std::pair<std::string, std::string>>& Rows) {
  std::string page = "<html><body><table>\n";
  for (const auto& [name, target] : Rows) {
    page += "<tr valign=top><td bgcolor=#DADADA>" + name + "</td><td><a href=\"" + target + "\">" + name +
            "</a></td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

// A server-made folder listing with one folder entry per name.
inline std::string FolderListing(const std::vector<std::string>& Names) {
  std::string page = "<HTML><BODY><H1>Index</H1><PRE>\n";
  for (const std::string& name : Names) {
    page += "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"" + name + "/\">" + name + "/</A>\n";
  }
  return page + "</PRE></BODY></HTML>\n";
}

// The captions and values of one class page, in page order.
struct ClassPageFields {
  std::string Course = "ABCD 1234";
  std::string Title = "Intro to <i>Things</i>";
  std::vector<std::pair<std::string, std::string>> Rows = {
      {"Call Number", "12345"},
      {"Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 101"},
      {"Enrollment", "42 students (60 max)"},
      {"Instructor", "Staff"},
      {"Section key", "20043ABCD1234X001"},
      {"Number", "X1234-001"},
      {"Department", "<a href=\"x\">Applied  Things</a>"},
  };
};

inline std::string ClassPage(const ClassPageFields& Fields) {
  std::string page = "<html><body><table>\n<tr><td colspan=2 bgcolor=#99CCFF><b><br><font size=+2>" +
                     Fields.Course + "</font><br><font size=+1>" + Fields.Title + "</font></b></td></tr>\n";
  for (const auto& [caption, value] : Fields.Rows) {
    page += "<tr valign=top><td bgcolor=#99CCFF>" + caption + "</td><td bgcolor=#DADADA>" + value +
            "</td></tr>\n";
  }
  return page + "</table></body></html>\n";
}

// The row a crawl writes for a class page of the default ClassPageFields.
inline const std::string kClassRow =
    "ABCD 1234,1234,Applied Things,ABCD,,ABCD,,X1234,X,Intro to Things,001,2004,fall,Staff,42,,MW "
    "9:00-10:15,Room 101,12345\r\n";

// What a page does instead of answering at once.
enum class Misbehaviour {
  Hold,      // answers only once Release() (or its round of Held) lets it go
  BreakOff,  // declares more bytes than it sends, then drops the connection
  Stall,     // sends nothing, for as long as the bulletin lives
  Trickle,   // sends a byte every 200 ms, for as long as the bulletin lives
  Endless,   // sends 64 KiB after 64 KiB, for as long as the bulletin lives
};

// A whole small bulletin: department "Applied Things" (code ABCD) on the A page,
// and the subjects and classes a test adds. Handlers a test registers on
// Server.server() before Start() take precedence over the bulletin's pages.
class TestBulletin {
 public:
  // Root: the folder the bulletin lies in, "" or a path such as "/cu/bulletin".
  explicit TestBulletin(std::string Root = "") : root_(std::move(Root)) {}
  // Lets every held or endless page go before the server stops.
  ~TestBulletin() {
    Release();
    released_ = true;
    Server.Stop();
  }
  TestBulletin(const TestBulletin&) = delete;
  TestBulletin& operator=(const TestBulletin&) = delete;

  void AddSubject(const std::string& Code) { subjects_.push_back({Code, {}}); }
  // Adds a class (15-byte folder) to the last subject added.
  void AddClass(const std::string& Folder, ClassPageFields Fields = {}) {
    subjects_.back().second.emplace_back(Folder, std::move(Fields));
  }
  // Adds classes 1 to Count to the last subject: folders ClassFolder(I), fields NumberedClass(I).
  void AddNumberedClasses(int Count) {
    for (int i = 1; i <= Count; ++i) AddClass(ClassFolder(i), NumberedClass(i));
  }
  // Replaces the page of one department letter (default: Applied Things on A).
  void SetDepartmentPage(char Letter, std::string Page) { departments_[Letter] = std::move(Page); }
  // Serves the department pages at Folder too (a path below the server's root).
  void AlsoServeDepartmentsAt(const std::string& Folder) { departmentFolders_.push_back(Folder); }

  // The page at Path misbehaves.
  void Misbehave(const std::string& Path, Misbehaviour How) { misbehaving_[Path] = How; }
  // The page at Path answers Status, with Body when it is not empty.
  void Answer(const std::string& Path, int Status, std::string Body = "") {
    answers_[Path] = {Status, std::move(Body)};
  }

  // Registers every page and starts the server.
  void Start() {
    const std::map<std::string, std::string> pages = Pages();
    for (const auto& [path, how] : misbehaving_) {
      const auto page = pages.find(path);
      ServeMisbehaving(path, how, page != pages.end() ? page->second : std::string());
    }
    for (const auto& [path, answer] : answers_) {
      Server.server().Get(path, [answer](const httplib::Request&, httplib::Response& res) {
        res.status = answer.first;
        if (!answer.second.empty()) res.set_content(answer.second, "text/html");
      });
    }
    for (const auto& [path, body] : pages) Server.Serve(path, body);
    Server.Start();
  }

  // Lets the held pages of the current round of Held answer.
  void Release() { Held.Open(Held.Round()); }

  std::string DeptPath() const { return root_ + "/sel/"; }
  std::string SubjPath() const { return root_ + "/subj/"; }
  // The path of a class page.
  std::string ClassPath(const std::string& Subject, const std::string& Folder) const {
    return SubjPath() + Subject + "/" + Folder + "/";
  }
  std::string DeptURL() const { return Server.Url(DeptPath()); }
  std::string SubjURL() const { return Server.Url(SubjPath()); }
  std::string Url(const std::string& Path) const { return Server.Url(Path); }
  std::vector<std::string> Requests() const { return Server.Requests(); }
  bool Requested(const std::string& Path) const {
    for (const std::string& r : Requests())
      if (r == Path) return true;
    return false;
  }
  // Waits until Path has been asked for (a misbehaving page is then under way).
  bool WaitUntilRequested(const std::string& Path) const {
    return WaitUntil([&] { return Requested(Path); });
  }

  // "class-section-1" ...: folder names of exactly 15 bytes.
  static std::string ClassFolder(int I) { return "class-section-" + std::to_string(I); }
  // Class I: its number in the course, call number, room, section key and
  // number, so each class's status lines differ.
  static ClassPageFields NumberedClass(int I) {
    const std::string n = std::to_string(I);
    return {.Course = "ABCD 123" + n,
            .Title = "Intro to Things " + n,
            .Rows = {
                {"Call Number", "1234" + n},
                {"Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 10" + n},
                {"Enrollment", "42 students (60 max)"},
                {"Instructor", "Staff"},
                {"Section key", "20043ABCD123" + n + "X00" + n},
                {"Number", "X123" + n + "-00" + n},
                {"Department", "<a href=\"x\">Applied Things</a>"},
            }};
  }

  TestHttpServer Server;
  // Held pages wait at this gate; a test that crawls again can hold them anew
  // with Held.NextRound().
  Gate Held;

 private:
  // Every page of the bulletin by its path.
  std::map<std::string, std::string> Pages() const {
    std::map<std::string, std::string> pages;
    std::vector<std::string> folders = departmentFolders_;
    folders.insert(folders.begin(), DeptPath());
    for (const std::string& folder : folders) {
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto page = departments_.find(letter);
        pages[folder + "dept-" + letter + ".html"] =
            page != departments_.end() ? page->second
            : letter == 'A'            ? DepartmentPage({{"Applied Things", "../sel/ABCD_2004.html"}})
                                       : DepartmentPage({});
      }
    }
    std::vector<std::string> codes;
    for (const auto& [code, classes] : subjects_) {
      codes.push_back(code);
      std::vector<std::string> names;
      for (const auto& [folder, fields] : classes) {
        names.push_back(folder);
        pages[ClassPath(code, folder)] = ClassPage(fields);
      }
      pages[SubjPath() + code + "/"] = FolderListing(names);
    }
    pages[SubjPath()] = FolderListing(codes);
    return pages;
  }

  // Body: what the page would have answered, which a held page answers once let go.
  void ServeMisbehaving(const std::string& Path, Misbehaviour How, const std::string& Body) {
    if (How == Misbehaviour::Hold) {
      Server.server().Get(Path, [this, Body](const httplib::Request&, httplib::Response& res) {
        Held.Pass();
        res.set_content(Body, "text/html");
      });
      return;
    }
    if (How == Misbehaviour::BreakOff) {
      Server.server().Get(Path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("<html>", 6);
          return false;
        });
      });
      return;
    }
    Server.server().Get(Path, [this, How](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this, How](size_t, httplib::DataSink& sink) {
        if (released_) return false;
        if (How == Misbehaviour::Endless) {
          const std::string piece(65536, 'e');
          return sink.write(piece.data(), piece.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(How == Misbehaviour::Trickle ? 200 : 50));
        return How == Misbehaviour::Trickle ? sink.write("t", 1) : true;
      });
    });
  }

  std::string root_;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, ClassPageFields>>>> subjects_;
  std::map<char, std::string> departments_;
  std::vector<std::string> departmentFolders_;
  std::map<std::string, Misbehaviour> misbehaving_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::atomic<bool> released_{false};
};

}  // namespace zelkor::test
