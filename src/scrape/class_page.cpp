// The class-page parser: one class section's page into the class record.
#include <string>
#include <string_view>

#include "scrape/markers.h"
#include "scrape/spider.h"

namespace zelkor {
namespace {

constexpr std::string_view kTitleAnchor = "<td colspan=2 bgcolor=#99CCFF><b><br>";
constexpr std::string_view kRowMarker = "<tr valign=top><td bgcolor=#99CCFF>";
constexpr std::string_view kCaptionEnd = "</td>";
constexpr std::string_view kValueOpen = "<td bgcolor=#DADADA>";
constexpr std::string_view kValueClose = "</td></tr>";
constexpr std::string_view kTitleOpen = "<font size=+2>";
constexpr std::string_view kTitleClose = "</font><br>";
constexpr std::string_view kLineBreak = "<br>";
static_assert(kTitleAnchor.size() == 37 && kRowMarker.size() == 35 && kValueOpen.size() == 20);

// The section key: year, semester digit, subject code, course code, division
// code and section, by position.
constexpr int32_t kSectionKeyLength = 17;
// The "Number" value ends in four bytes that are not part of the division code.
constexpr int32_t kNumberSuffixLength = 4;

// The raw value cell of the row whose caption cell holds exactly Caption. Rows
// are searched from the first row marker (FirstRow), each on its own, so they
// may stand in any order; the first row with the caption counts.
std::string RowValue(std::string_view Page, int32_t FirstRow, std::string_view Caption) {
  std::string label;
  label.reserve(kRowMarker.size() + Caption.size() + kCaptionEnd.size());
  label.append(kRowMarker).append(Caption).append(kCaptionEnd);
  return ExtractField(label, kValueOpen, kValueClose, Page, FirstRow);
}

std::string SemesterOf(char Digit) {
  switch (Digit) {
    case '1':
      return "spring";
    case '2':
      return "summer";
    case '3':
      return "fall";
    default:
      return "unknown";
  }
}

// Whether Page holds any of the class fields: the large-type title, or a row
// with one of the captions the parser reads.
bool HasClassFields(std::string_view Page, int32_t FirstRow) {
  if (FindFrom(kTitleOpen, Page, 1) != 0) return true;
  if (FirstRow == 0) return false;
  for (const std::string_view Caption :
       {"Instructor", "Department", "Enrollment", "Subject", "Division", "School", "Call Number", "Number",
        "Section key", "Day &amp; Time<br>Location"}) {
    std::string label;
    label.append(kRowMarker).append(Caption).append(kCaptionEnd);
    if (FindFrom(label, Page, FirstRow) != 0) return true;
  }
  return false;
}

}  // namespace

void TSpider::ParseClassPage(std::string_view Page) {
  const int32_t anchor = FindFrom(kTitleAnchor, Page, 1);
  const int32_t firstRow = FindFrom(kRowMarker, Page, 1);
  ClassPageEmpty = !HasClassFields(Page, firstRow);

  // Title: the large-type heading, then the class name up to the first row.
  Info.course = ExtractField({}, kTitleOpen, kTitleClose, Page, 1);
  Info.classname = StripTags(ExtractField(kTitleOpen, kTitleClose, kRowMarker, Page, anchor));

  Info.instructor = RowValue(Page, firstRow, "Instructor");
  Info.department = StripTags(RowValue(Page, firstRow, "Department"));
  // Not stripped first: a value that begins with a blank or a tag has no digits.
  Info.students = LeadingDigits(RowValue(Page, firstRow, "Enrollment"));
  Info.subject = RowValue(Page, firstRow, "Subject");
  Info.division = RowValue(Page, firstRow, "Division");
  Info.school = StripTags(RowValue(Page, firstRow, "School"));
  Info.callnumber = RowValue(Page, firstRow, "Call Number");
  const std::string number = RowValue(Page, firstRow, "Number");
  Info.divisioncode = CopyText(number, 1, TextLength(number) - kNumberSuffixLength);

  // A key of any other length yields none of its six fields; they are emptied
  // so that no row carries the codes of the class parsed before.
  const std::string key = RowValue(Page, firstRow, "Section key");
  if (TextLength(key) == kSectionKeyLength) {
    Info.year = key.substr(0, 4);
    Info.semester = SemesterOf(key[4]);
    Info.subjectcode = key.substr(5, 4);
    Info.coursecode = key.substr(9, 4);
    Info.divisionscode = key.substr(13, 1);
    Info.classsection = key.substr(14, 3);
  } else {
    for (std::string* field : {&Info.year, &Info.semester, &Info.subjectcode, &Info.coursecode,
                               &Info.divisionscode, &Info.classsection}) {
      field->clear();
    }
  }

  // May raise "Hash key not found"; the fields above then hold this page's
  // values while the department code, time and location keep the last page's.
  if (!DeptMap) TCustomHashTable::Error(0);
  Info.departmentcode = VariantText(DeptMap->GetValue(TVariant(Info.department)));

  // Day and time before the first line break, the location after it. A cell
  // without a line break is all time: no byte of it is dropped.
  const std::string cell = RowValue(Page, firstRow, "Day &amp; Time<br>Location");
  const int32_t lineBreak = FindFrom(kLineBreak, cell, 1);
  if (lineBreak == 0) {
    Info.time = cell;
    Info.location.clear();
  } else {
    const int32_t length = TextLength(cell);
    Info.time = CopyText(cell, 1, lineBreak - 1);
    Info.location = CopyText(cell, lineBreak + 4, length - lineBreak - 3);
  }
}

}  // namespace zelkor
