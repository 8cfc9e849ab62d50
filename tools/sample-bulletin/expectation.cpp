/*
 * Turns the planted values of a Bulletin into the texts its crawl is checked against. ExpectedCsv
 * and ExpectedJson both walk VisitedClasses, so line n of the CSV and element n of "rows" describe
 * the same class page. They differ in form: the CSV passes each value through CsvField, which
 * blanks control bytes, while the JSON keeps every byte and only escapes it. CrawlUrls and the
 * page count share CrawlOrder in the same way. The functions read the bulletin and return a
 * string; none of them writes a file or changes B.
 */
#include "expectation.h"

#include <cstdio>

namespace zelkor::sample {

namespace {

// A JSON string of bytes: each byte above 126 or below 32 becomes \u00XX, so a
// reader gets one character per byte, code point equal to the byte.
std::string JsonString(const std::string& Bytes) {
  std::string out = "\"";
  for (unsigned char c : Bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string CsvField(std::string Value) {
  // One blank per control byte, so CR LF becomes two blanks. No field can then hold a line break,
  // and a row always ends at its CR LF.
  for (char& c : Value)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (Value.find_first_of(",\"") == std::string::npos) return Value;
  std::string quoted = "\"";
  // Pat "PJ" Lee becomes "Pat ""PJ"" Lee".
  for (char c : Value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// There is no header line, and a bulletin with no visited class gives an empty text.
std::string ExpectedCsv(const Bulletin& B) {
  std::string csv;
  for (const VisitedClass& v : VisitedClasses(B)) {
    for (size_t f = 0; f < kFieldCount; ++f) csv += (f ? "," : "") + CsvField(v.Section->Expected[f]);
    csv += "\r\n";
  }
  return csv;
}

std::string ExpectedJson(const Bulletin& B) {
  const std::vector<VisitedClass> classes = VisitedClasses(B);
  size_t subjects = 0;
  for (const Subject& s : B.Subjects) subjects += s.Crawled ? 1 : 0;

  std::string json = "{\n  \"seed\": " + std::to_string(B.Seed) + ",\n";
  json += "  \"departments_path\": " + JsonString(kDepartmentsPath) + ",\n";
  json += "  \"subjects_path\": " + JsonString(kSubjectsPath) + ",\n";
  json += "  \"department_pages\": 26,\n";
  json += "  \"subjects_visited\": " + std::to_string(subjects) + ",\n";
  json += "  \"class_pages\": " + std::to_string(classes.size()) + ",\n";
  json += "  \"pages_fetched\": " + std::to_string(CrawlOrder(B).size()) + ",\n";
  json += "  \"fields\": [";
  for (size_t f = 0; f < kFieldCount; ++f) json += (f ? ", " : "") + JsonString(kFieldNames[f]);
  json += "],\n  \"department_map\": {";
  bool first = true;
  for (const auto& [name, code] : B.DepartmentMap) {
    json += std::string(first ? "\n" : ",\n") + "    " + JsonString(name) + ": " + JsonString(code);
    first = false;
  }
  json += "\n  },\n  \"planted\": {";
  first = true;
  for (size_t row = 0; row < classes.size(); ++row) {
    // The value is the page's index in "rows", counted from 0 over visited pages, so a planted
    // page that is not visited is not listed.
    if (classes[row].Section->Plant.empty()) continue;
    json += std::string(first ? "\n" : ",\n") + "    " + JsonString(classes[row].Section->Plant) + ": " +
            std::to_string(row);
    first = false;
  }
  json += "\n  },\n  \"faults\": [";
  for (size_t i = 0; i < B.Faults.size(); ++i) {
    const Fault& f = B.Faults[i];
    json += std::string(i ? ",\n" : "\n") + "    {\"kind\": " + JsonString(f.Kind) +
            ", \"path\": " + JsonString(f.Path) +
            ", \"row\": " + (f.Row < 0 ? "null" : std::to_string(f.Row)) + "}";
  }
  json += "\n  ],\n  \"passed_over\": [";
  first = true;
  for (const Subject& s : B.Subjects) {
    for (const ClassSection& c : s.Classes) {
      // A class is passed over when it or its whole subject is not crawled. Skipped entries make
      // an index useless for placing commas, hence the flag.
      if (c.Crawled && s.Crawled) continue;
      json += std::string(first ? "\n" : ",\n") + "    " +
              JsonString(std::string(kSubjectsPath) + s.Folder + "/" + c.Folder + "/");
      first = false;
    }
  }
  json += "\n  ],\n  \"rows\": [";
  for (size_t row = 0; row < classes.size(); ++row) {
    json += std::string(row ? ",\n" : "\n") + "    {\"path\": " + JsonString(classes[row].Path) +
            ", \"values\": [";
    for (size_t f = 0; f < kFieldCount; ++f)
      json += (f ? ", " : "") + JsonString(classes[row].Section->Expected[f]);
    json += "]}";
  }
  return json + "\n  ]\n}\n";
}

std::string CrawlUrls(const Bulletin& B) {
  std::string text;
  for (const std::string& path : CrawlOrder(B)) text += path + "\n";
  return text;
}

std::string FaultList(const Bulletin& B) {
  std::string text;
  for (const Fault& f : B.Faults) text += f.Kind + " " + f.Path + "\n";
  return text;
}

}  // namespace zelkor::sample
