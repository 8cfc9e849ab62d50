/*
 * Builds each page of the bulletin as one string. The two kinds of folder listing make a line per
 * entry with FolderLine or FileLine and hand them to Listing, which sorts them and adds the frame.
 * Department and class pages are tables written row by row in the order the model holds. Values go
 * in without escaping, because the model's texts are already markup, such as "&amp;" or "<br>" in
 * a cell. Nothing here is random or read from the clock, so the same bulletin gives the same bytes
 * each time.
 */
#include "html_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace zelkor::sample {

namespace {

// A modification date for a listing line, fixed by the entry's name.
std::string ListingDate(const std::string& Name) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 32-bit FNV-1a over the name's bytes, relying on unsigned wrap-around. Written out here, it
  // gives the same date with every standard library, which std::hash does not promise.
  uint32_t h = 2166136261u;
  for (unsigned char c : Name) h = (h ^ c) * 16777619u;
  char text[32];
  // The hash is split like a number with mixed bases: 28 days, 12 months, 24 hours, 60 minutes, so
  // the divisors are 28, 28*12 = 336 and 336*24 = 8064. A hash of 10000 gives 05-Oct-2004 05:01.
  // Stopping at day 28 keeps the date valid in February too.
  std::snprintf(text, sizeof text, "%02u-%s-2004 %02u:%02u", h % 28 + 1, months[h / 28 % 12], h / 336 % 24,
                h / 8064 % 60);
  return text;
}

// The name column is 23 characters wide, as the server pads it.
std::string Padding(const std::string& Shown) {
  // Fills up to 24 characters, the column and one blank after it: "README.txt" has 10 and gets 14.
  // A name of 23 characters or more still gets one blank, so the date never touches it.
  return std::string(Shown.size() < 24 ? 24 - Shown.size() : 1, ' ');
}

std::string FolderLine(const std::string& Name, EntryStyle Style) {
  const std::string shown = Name + "/";
  // Same line with tags and attributes in lower case, so a listing can mix both spellings and a
  // reader has to accept either.
  if (Style == EntryStyle::kLowerCaseFolder) {
    return "<img src=\"/icons/folder.gif\" alt=\"[DIR]\"> <a href=\"" + Name + "/\">" + shown + "</a>" +
           Padding(shown) + ListingDate(Name) + "      -  \n";
  }
  return "<IMG SRC=\"/icons/folder.gif\" ALT=\"[DIR]\"> <A HREF=\"" + Name + "/\">" + shown + "</A>" +
         Padding(shown) + ListingDate(Name) + "      -  \n";
}

std::string FileLine(const std::string& Name) {
  return "<IMG SRC=\"/icons/text.gif\" ALT=\"[TXT]\"> <A HREF=\"" + Name + "\">" + Name + "</A>" +
         Padding(Name) + ListingDate(Name) + "     1k  \n";
}

std::string Listing(const std::string& Path, const std::string& Parent,
                    std::vector<std::pair<std::string, std::string>> Entries) {
  // Each pair is the bare name and its finished line. Sorting by name first mixes folders with
  // files and ignores the case of the markup; the order is by byte, so capitals come before small
  // letters.
  std::sort(Entries.begin(), Entries.end());
  std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n"
      "<HTML>\n <HEAD>\n  <TITLE>Index of " +
      Path +
      "</TITLE>\n </HEAD>\n <BODY>\n"
      "<H1>Index of " +
      Path +
      "</H1>\n"
      "<PRE><IMG SRC=\"/icons/blank.gif\" ALT=\"     \"> <A HREF=\"?N=D\">Name</A>                    "
      "<A HREF=\"?M=A\">Last modified</A>       <A HREF=\"?S=A\">Size</A>  <A HREF=\"?D=A\">Description</A>\n"
      "<HR>\n"
      "<IMG SRC=\"/icons/back.gif\" ALT=\"[DIR]\"> <A HREF=\"" +
      Parent + "\">Parent Directory</A>        " + ListingDate(Parent) + "      -  \n";
  for (const auto& entry : Entries) page += entry.second;
  return page + "</PRE><HR>\n</BODY></HTML>\n";
}

}  // namespace

std::string DepartmentPageHtml(const DepartmentPage& Page) {
  std::string page = "<html>\n<head><title>Time Schedule: Departments (" + std::string(1, Page.Letter) +
                     ")</title></head>\n<body bgcolor=#FFFFFF>\n<h2>Departments and Programs</h2>\n<p>";
  // The page's own letter is bold text and the other 25 are links relative to the page. They all
  // stand before the table, so no department row can take one of them as its own.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string l(1, letter);
    page += letter == Page.Letter ? "<b>" + l + "</b> " : "<a href=\"dept-" + l + ".html\">" + l + "</a> ";
  }
  page +=
      "</p>\n<table border=0 cellpadding=3 cellspacing=2 width=600>\n"
      "<tr><th align=left>Department</th><th align=left>Offerings</th></tr>\n";
  for (const DepartmentRow& row : Page.Rows) {
    page += "<tr valign=top><td bgcolor=#DADADA>" + row.Name + "</td><td bgcolor=#DADADA>";
    // An empty LinkTarget leaves the note in the cell in place of a link.
    page += row.LinkTarget.empty() ? row.Note : "<a href=\"" + row.LinkTarget + "\">Time Schedule</a>";
    page += "</td></tr>\n";
  }
  if (Page.Rows.empty()) page += "<tr><td colspan=2><i>No departments under this letter.</i></td></tr>\n";
  // Nothing after the table may hold a link: a row without one of its own
  // takes the first link after it.
  return page + "</table>\n<hr>\n<address>Office of the Registrar</address>\n</body>\n</html>\n";
}

std::string SubjectIndexHtml(const Bulletin& B) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Subject& s : B.Subjects) entries.emplace_back(s.Folder, FolderLine(s.Folder, s.Entry));
  for (const std::string& f : B.IndexFiles) entries.emplace_back(f, FileLine(f));
  const std::string path(kSubjectsPath);
  // The path is cut by its last character so that the title names the folder without the closing
  // slash, as SubjectListingHtml's does.
  return Listing(path.substr(0, path.size() - 1), "/cu/bulletin/uwb/", std::move(entries));
}

std::string SubjectListingHtml(const Subject& S) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const ClassSection& c : S.Classes) entries.emplace_back(c.Folder, FolderLine(c.Folder, c.Entry));
  for (const std::string& f : S.Files) entries.emplace_back(f, FileLine(f));
  return Listing(std::string(kSubjectsPath) + S.Folder, kSubjectsPath, std::move(entries));
}

std::string ClassPageHtml(const ClassSection& C, const std::string& SubjectFolder) {
  std::string page = "<html>\n<head><title>" + C.Title +
                     "</title></head>\n<body bgcolor=#FFFFFF>\n"
                     "<table border=0 cellpadding=3 cellspacing=2 width=600>\n"
                     "<tr><td colspan=2 bgcolor=#99CCFF><b><br><font size=+2>" +
                     C.Heading + "</font><br>" + C.NameHtml + "</b></td></tr>\n";
  // Rows keep the order RenderClass left them in, which matters for a page whose rows were
  // shuffled on purpose.
  for (const ClassRow& row : C.Rows) {
    page += "<tr valign=top><td bgcolor=#99CCFF>" + row.Caption + "</td><td bgcolor=#DADADA>" + row.Value +
            "</td></tr>\n";
  }
  return page + "</table>\n<p><font size=-1><a href=\"../\">" + SubjectFolder + " sections</a> | <a href=\"" +
         kSubjectsPath + "\">All subjects</a></font></p>\n</body>\n</html>\n";
}

std::string PlainFileText(const std::string& Name, const std::string& Folder) {
  // The lines end in CR LF, unlike those of the HTML pages.
  return Name + " of " + Folder + "\r\nClass sections are listed as folders; see each folder's page.\r\n";
}

}  // namespace zelkor::sample
