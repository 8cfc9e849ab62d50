// A tiny class bulletin on a local HTTP server, from the pages of
// support/bulletin.h: 26 department pages, a subject index, one subject with a
// few class pages numbered 1, 2, ... The crawl can be held at a page
// (the request waits until Release) or a page can break off mid-body, which the
// fetcher reports as a failed download.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/bulletin.h"
#include "support/http_server.h"

namespace zelkor::test {

// Named apart from support/bulletin.h's TestBulletin, which serves plain pages
// under shorter paths.
class WindowBulletin {
 public:
  static constexpr const char* DeptPath = "/cu/bulletin/uwb/sel/";
  static constexpr const char* SubjPath = "/cu/bulletin/uwb/subj/";
  // The department pages once more, under a much longer folder.
  static constexpr const char* LongDeptPath =
      "/cu/bulletin/uwb/a-much-longer-folder-name-for-the-department-pages-of-this-bulletin/sel/";

  explicit WindowBulletin(int Classes = 3) : Classes_(Classes) {}
  ~WindowBulletin() {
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
        Page(std::string(base) + "dept-" + letter + ".html",
             letter == 'A' ? DepartmentPage({{"Applied Things", "../sel/ABCD_2004.html"}})
                           : DepartmentPage({}));
      }
    }
    Page(SubjPath, FolderListing({"ABCD"}));
    std::vector<std::string> classes;
    for (int i = 1; i <= Classes_; ++i) classes.push_back(ClassFolder(i));
    Page(std::string(SubjPath) + "ABCD/", FolderListing(classes));
    for (int i = 1; i <= Classes_; ++i)
      Page(std::string(SubjPath) + "ABCD/" + ClassFolder(i) + "/", ClassPage(ClassFields(i)));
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

  // Class I: its number in the course, call number, room, section key and
  // number, so each class's status lines differ.
  static ClassPageFields ClassFields(int I) {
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

  int Classes_;
  std::set<std::string> Held_;
  std::set<std::string> Failing_;
  std::mutex Mutex_;
  bool Released_ = false;
};

}  // namespace zelkor::test
