// A tiny class bulletin on a local HTTP server: 26 department pages, a subject
// index, one subject with a few class pages. The crawl can be held at a page
// (the request waits until Release) or a page can break off mid-body, which the
// fetcher reports as a failed download.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace zelkor::test {

class TestBulletin {
 public:
  static constexpr const char* DeptPath = "/cu/bulletin/uwb/sel/";
  static constexpr const char* SubjPath = "/cu/bulletin/uwb/subj/";
  // The department pages once more, under a much longer folder.
  static constexpr const char* LongDeptPath =
      "/cu/bulletin/uwb/a-much-longer-folder-name-for-the-department-pages-of-this-bulletin/sel/";

  explicit TestBulletin(int Classes = 3) : Classes_(Classes) {}
  ~TestBulletin() {
    Release();
    Server.Stop();
  }

  // Requests of Path wait until Release (call before Start).
  void HoldAt(const std::string& Path) { Held_.insert(Path); }
  // The response of Path breaks off after a few bytes (call before Start).
  void FailAt(const std::string& Path) { Failing_.insert(Path); }

  void Release() {
    {
      std::lock_guard lock(Mutex_);
      Released_ = true;
    }
    Released.notify_all();
  }

  void Start() {
    for (const char* base : {DeptPath, LongDeptPath}) {
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        Page(std::string(base) + "dept-" + letter + ".html", DepartmentPage(letter));
      }
    }
    Page(SubjPath, Listing({"ABCD"}));
    std::vector<std::string> classes;
    for (int i = 1; i <= Classes_; ++i) classes.push_back(ClassFolder(i));
    Page(std::string(SubjPath) + "ABCD/", Listing(classes));
    for (int i = 1; i <= Classes_; ++i)
      Page(std::string(SubjPath) + "ABCD/" + ClassFolder(i) + "/", ClassPage(i));
    Server.Start();
  }

  std::string DeptURL() const { return Server.Url(DeptPath); }
  std::string LongDeptURL() const { return Server.Url(LongDeptPath); }
  std::string SubjURL() const { return Server.Url(SubjPath); }
  std::vector<std::string> Requests() const { return Server.Requests(); }
  bool Requested(const std::string& Path) const {
    for (const std::string& r : Requests())
      if (r == Path) return true;
    return false;
  }

  // "class-section-1" ...: folder names of exactly 15 bytes.
  static std::string ClassFolder(int I) { return "class-section-" + std::to_string(I); }

  TestHttpServer Server;
  std::condition_variable Released;

 private:
  void Page(const std::string& Path, std::string Body) {
    if (Failing_.count(Path)) {
      Server.server().Get(Path, [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("<html>", 6);
          return false;
        });
      });
      return;
    }
    const bool held = Held_.count(Path) > 0;
    Server.server().Get(
        Path, [this, held, Body = std::move(Body)](const httplib::Request&, httplib::Response& res) {
          if (held) {
            std::unique_lock lock(Mutex_);
            Released.wait(lock, [this] { return Released_; });
          }
          res.set_content(Body, "text/html");
        });
  }

  // One department on page A, none elsewhere.
  static std::string DepartmentPage(char Letter) {
    std::string page = "<html><body><table>\n";
    if (Letter == 'A') {
      page +=
          "<tr valign=top><td bgcolor=#DADADA>Applied Things</td>"
          "<td><a href=\"../sel/ABCD_2004.html\">ABCD</a></td></tr>\n";
    }
    return page + "</table></body></html>\n";
  }

  static std::string Listing(const std::vector<std::string>& Folders) {
    std::string page = "<html><body><pre>\n";
    for (const std::string& f : Folders) {
      page += "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"" + f + "/\">" + f + "/</A>\n";
    }
    return page + "</pre></body></html>\n";
  }

  static std::string ClassPage(int I) {
    const std::string n = std::to_string(I);
    auto row = [](const std::string& Caption, const std::string& Value) {
      return "<tr valign=top><td bgcolor=#99CCFF>" + Caption + "</td><td bgcolor=#DADADA>" + Value +
             "</td></tr>\n";
    };
    return "<html><body><table>\n<tr><td colspan=2 bgcolor=#99CCFF><b><br><font size=+2>ABCD 123" + n +
           "</font><br><font size=+1>Intro to Things " + n + "</font></b></td></tr>\n" +
           row("Call Number", "1234" + n) +
           row("Day &amp; Time<br>Location", "MW 9:00-10:15<br>Room 10" + n) +
           row("Enrollment", "42 students (60 max)") + row("Instructor", "Staff") +
           row("Section key", "20043ABCD123" + n + "X00" + n) + row("Number", "X123" + n + "-00" + n) +
           row("Department", "<a href=\"x\">Applied Things</a>") + "</table></body></html>\n";
  }

  int Classes_;
  std::set<std::string> Held_;
  std::set<std::string> Failing_;
  std::mutex Mutex_;
  bool Released_ = false;
};

}  // namespace zelkor::test
