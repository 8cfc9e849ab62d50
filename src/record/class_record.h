// The record of one class section: 19 texts, in the order of the status lines
// and of the CSV columns.
#pragma once

#include <array>
#include <string>

namespace zelkor {

struct TClassinfo {
  std::string course;
  std::string coursecode;
  std::string department;
  std::string departmentcode;
  std::string subject;
  std::string subjectcode;
  std::string division;
  std::string divisioncode;
  std::string divisionscode;
  std::string classname;
  std::string classsection;
  std::string year;
  std::string semester;
  std::string instructor;
  std::string students;
  std::string school;
  std::string time;
  std::string location;
  std::string callnumber;
};

// One field of the record and the text its status line begins with.
struct TClassField {
  std::string TClassinfo::*Member;
  const char* StatusKey;
};

// The one place that fixes the field order: the status lines and the CSV row
// both walk this table.
inline constexpr std::array<TClassField, 19> ClassFields = {{
    {&TClassinfo::course, "  course = '"},
    {&TClassinfo::coursecode, "  coursecode = '"},
    {&TClassinfo::department, "  department = '"},
    {&TClassinfo::departmentcode, "  departmentcode = '"},
    {&TClassinfo::subject, "  subject = '"},
    {&TClassinfo::subjectcode, "  subjectcode = '"},
    {&TClassinfo::division, "  division = '"},
    {&TClassinfo::divisioncode, "  divisioncode = '"},
    {&TClassinfo::divisionscode, "  divisionscode = '"},
    {&TClassinfo::classname, "  classname = '"},
    {&TClassinfo::classsection, "  classsection = '"},
    {&TClassinfo::year, "  year = '"},
    {&TClassinfo::semester, "  semester = '"},
    {&TClassinfo::instructor, "  instructor = '"},
    {&TClassinfo::students, "  students = '"},
    {&TClassinfo::school, "  school = '"},
    {&TClassinfo::time, "  time = '"},
    {&TClassinfo::location, "  location = '"},
    {&TClassinfo::callnumber, "  callnumber = '"},
}};

// The status line of one field: its key, the value unchanged, and "'".
std::string FieldStatusLine(const TClassField& Field, const TClassinfo& Info);

}  // namespace zelkor
