// Builds bulletin pages with the exact markers the parsers look for, and serves a
// small bulletin from a TestHttpServer:
//   /sel/dept-A.html ... /sel/dept-Z.html   department pages
//   /subj/                                  subject index (folder listing)
//   /subj/<CODE>/                           one listing per subject
//   /subj/<CODE>/<15-byte folder>/          one class page per section
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/http_server.h"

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

// A whole small bulletin: department "Applied Things" (code ABCD) on the A page,
// and the subjects and classes a test adds.
class TestBulletin {
 public:
  // Adds a subject (4-byte code) and returns it for chaining classes.
  void AddSubject(const std::string& Code) { subjects_.push_back({Code, {}}); }
  // Adds a class (15-byte folder) to the last subject added.
  void AddClass(const std::string& Folder, ClassPageFields Fields = {}) {
    subjects_.back().second.emplace_back(Folder, std::move(Fields));
  }
  // Replaces the page of one department letter (default: Applied Things on A).
  void SetDepartmentPage(char Letter, std::string Page) { departments_[Letter] = std::move(Page); }

  // Registers every page on Server (call before Server.Start()).
  void Install(TestHttpServer& Server) const {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      auto page = departments_.find(letter);
      std::string body = page != departments_.end() ? page->second
                         : letter == 'A' ? DepartmentPage({{"Applied Things", "../sel/ABCD_2004.html"}})
                                         : DepartmentPage({});
      Server.Serve(std::string("/sel/dept-") + letter + ".html", body);
    }
    std::vector<std::string> codes;
    for (const auto& [code, classes] : subjects_) {
      codes.push_back(code);
      std::vector<std::string> folders;
      for (const auto& [folder, fields] : classes) {
        folders.push_back(folder);
        Server.Serve("/subj/" + code + "/" + folder + "/", ClassPage(fields));
      }
      Server.Serve("/subj/" + code + "/", FolderListing(folders));
    }
    Server.Serve("/subj/", FolderListing(codes));
  }

 private:
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, ClassPageFields>>>> subjects_;
  std::map<char, std::string> departments_;
};

}  // namespace zelkor::test
