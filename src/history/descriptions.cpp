/*
 * Holds the wording for the history's schema and its example queries as two static lists, and
 * renders them in two forms. SchemaDescriptions and ExampleQueries build their list at the first
 * call and hand out a reference to it; DatasetteMetadata turns both lists into JSON and
 * ReferenceMarkdown turns them into Markdown. Nothing here reads a database, so a change to the
 * schema has to be carried into these texts by hand. The order of a list is the order of the
 * output in both forms, and one wording has to read well in both.
 */
#include "history/descriptions.h"

#include <nlohmann/json.hpp>

namespace zelkor::history {

namespace {

// The version's ids, its 19 fields as text and the enrollment: the columns
// every view that shows a version ends with.
std::vector<ColumnText> WithVersionFields(std::vector<ColumnText> Columns) {
  // Twenty-two columns: two ids, the 19 fields in the order that the harvest_rows query selects
  // them, and the enrollment. The list is built once and shared by the three views that end with
  // it, so a wording changed here changes in all three. The fields are text here; in the sections
  // and versions tables, columns of the same names hold ids of field_values.
  static const std::vector<ColumnText> Fields = {
      {"version_id", "The version (`versions.id`)."},
      {"section_id", "Its section (`sections.id`)."},
      {"course", "Text: the course as the class page names it: subject code and number (`ANAT 1210`)."},
      {"coursecode", "Text: the course's number (`1210`); part of the section key."},
      {"department", "Text: the department's name."},
      {"departmentcode",
       "Text: the department's code (`LIFE`), what `history trend --department` counts by."},
      {"subject", "Text: the subject's name (`Anatomy`)."},
      {"subjectcode",
       "Text: the subject's code (`ANAT`), what `history trend --subject` counts by; part of the section "
       "key."},
      {"division", "Text: the division's name (`Lower Division`)."},
      {"divisioncode", "Text: the division code of the course (`A1210`)."},
      {"divisionscode", "Text: the division's letter (`A`); part of the section key."},
      {"classname", "Text: the class's title."},
      {"classsection", "Text: the section's number (`003`); part of the section key."},
      {"year", "Text: the year (`2004`); part of the section key."},
      {"semester", "Text: the semester (`fall`); part of the section key."},
      {"instructor", "Text: who teaches it."},
      {"students", "Text: the enrollment as the page shows it, as text."},
      {"school", "Text: the school."},
      {"time", "Text: the days and hours."},
      {"location", "Text: the room."},
      {"callnumber", "Text: the call number."},
      {"enrollment",
       "`students` as a whole number where it is digits (blanks around allowed), else NULL: what the "
       "trends sum."}};
  // The view's own columns stay in front, since the list has to follow the relation's column
  // order. harvest_sections passes 4 and gets 26, section_versions passes 6 and gets 28, and
  // version_fields passes none and gets the 22 alone.
  Columns.insert(Columns.end(), Fields.begin(), Fields.end());
  return Columns;
}

}  // namespace

// Six tables come first, then five views. Each name becomes a JSON key in DatasetteMetadata, so a
// name used twice would keep only the later entry there, while ReferenceMarkdown would print both.
const std::vector<RelationText>& SchemaDescriptions() {
  // The braces fill RelationText by position: name, whether it is a view, description, columns.
  // The flag decides which part of the Markdown a relation lands in, so a view marked false would
  // be listed among the tables.
  static const std::vector<RelationText> All = {
      {"harvests",
       false,
       "One row per recorded harvest: what the crawl or the import knew of it. Times are whole seconds since "
       "1970 UTC and the URLs and path the exact bytes; harvests_view shows them as text.",
       {{"id", "The harvest's id, in the order of recording."},
        {"started_at", "When the crawl started, seconds since 1970-01-01 UTC."},
        {"finished_at",
         "When it finished, seconds since 1970-01-01 UTC; harvests are listed by it, then by id."},
        {"subjects_url", "The subject index it harvested (BLOB, the bytes as given)."},
        {"departments_url", "The base URL of its department pages (BLOB)."},
        {"row_count", "Rows in its CSV file."},
        {"skipped", "Classes the crawl skipped (0 for an import)."},
        {"failed_downloads", "Downloads that failed (0 for an import)."},
        {"imported", "1 when history import recorded it, 0 for a crawl."},
        {"csv_path", "The CSV file it was read from, absolute (BLOB)."},
        {"csv_sha256",
         "SHA-256 of the CSV file's bytes, lower-case hex: history export checks what it writes against it."},
        {"csv_size", "The CSV file's size in bytes."},
        {"bulletin_id",
         "Its bulletin (`bulletins.id`): the harvests of one subject index go on from each other."}}},
      {"bulletins",
       false,
       "One row per subject index harvested: a history may hold several bulletins.",
       {{"id", "The bulletin's id."}, {"subjects_url", "Its subject index URL (BLOB, the bytes as given)."}}},
      {"field_values",
       false,
       "Every distinct value of any field, once, as the exact bytes the harvest held (BLOB): sections and "
       "versions name values by id.",
       {{"id", "The value's id."},
        {"bytes", "The value's bytes, exactly (any byte, none converted)."},
        {"text",
         "The value as UTF-8 text where its bytes are not (bytes of another encoding, read as Windows-1252; "
         "a zero byte as U+FFFD), else NULL: the views show this, or the bytes as text."}}},
      {"sections",
       false,
       "One row per section, known by the six fields of its key as zelkor-cli diff keys it; each column is a "
       "`field_values.id`.",
       {{"id", "The section's id."},
        {"year", "The `field_values.id` of its `year`."},
        {"semester", "The `field_values.id` of its `semester`."},
        {"subjectcode", "The `field_values.id` of its `subjectcode`."},
        {"coursecode", "The `field_values.id` of its `coursecode`."},
        {"divisionscode", "The `field_values.id` of its `divisionscode`."},
        {"classsection", "The `field_values.id` of its `classsection`."}}},
      {"versions",
       false,
       "One row per distinct version of a section: its other thirteen fields as `field_values.id`s. A "
       "harvest that changes one field of a section adds one version.",
       {{"id", "The version's id, in the order versions were first recorded."},
        {"section_id", "Its section (`sections.id`)."},
        {"course", "The `field_values.id` of its `course`."},
        {"department", "The `field_values.id` of its `department`."},
        {"departmentcode", "The `field_values.id` of its `departmentcode`."},
        {"subject", "The `field_values.id` of its `subject`."},
        {"division", "The `field_values.id` of its `division`."},
        {"divisioncode", "The `field_values.id` of its `divisioncode`."},
        {"classname", "The `field_values.id` of its `classname`."},
        {"instructor", "The `field_values.id` of its `instructor`."},
        {"students", "The `field_values.id` of its `students`."},
        {"school", "The `field_values.id` of its `school`."},
        {"time", "The `field_values.id` of its `time`."},
        {"location", "The `field_values.id` of its `location`."},
        {"callnumber", "The `field_values.id` of its `callnumber`."},
        {"raw",
         "The row's bytes without CR LF where they are not what the harvest's quoting gives for the fields "
         "(an imported file that quotes more); else NULL."}}},
      {"placements",
       false,
       "Which version each harvest held where: a placement is one row of the harvests of its bulletin whose "
       "ids run from first_harvest_id to last_harvest_id, at sort_key in their crawl order. An unchanged "
       "re-harvest makes every placement run on; a changed row ends one placement and starts another.",
       {{"id", "The placement's id."},
        {"bulletin_id", "The bulletin whose harvests hold it (`bulletins.id`)."},
        {"version_id", "The version it holds (`versions.id`)."},
        {"sort_key",
         "Its place in crawl order: a harvest's rows, ordered by sort_key, are its CSV file's rows in "
         "order."},
        {"first_harvest_id", "The first harvest (by id) of the bulletin that holds it."},
        {"last_harvest_id",
         "The last: every harvest of the bulletin with an id from first to last holds it (ids of deleted "
         "harvests may fall between)."}}},
      {"harvests_view",
       true,
       "The harvests as text and numbers: ISO 8601 times (UTC), the URLs and path as text.",
       {{"harvest_id", "`harvests.id`."},
        {"started_at", "When it started, ISO 8601 UTC (`2026-09-14T06:30:00Z`)."},
        {"finished_at", "When it finished, ISO 8601 UTC."},
        {"bulletin_id", "`harvests.bulletin_id`."},
        {"subjects_url", "The subject index URL, text."},
        {"departments_url", "The department pages' base URL, text."},
        {"row_count", "Rows."},
        {"skipped", "Classes skipped."},
        {"failed_downloads", "Downloads that failed."},
        {"imported", "1 for an import."},
        {"csv_path", "The CSV file, text."},
        {"csv_sha256", "SHA-256 of the CSV file, hex."},
        {"csv_size", "Its size in bytes."}}},
      {"version_fields", true,
       "Every version with its 19 fields as text, in the harvest's field order (UTF-8: a value whose bytes "
       "are not shows as `field_values.text` gives it), and the enrollment as a number.",
       WithVersionFields({})},
      {"harvest_sections", true,
       "One row per row of each harvest: the harvest, its finish time and the row's 19 fields as text, "
       "enrollment as a number. `ORDER BY crawl_order` gives a harvest's rows in the order of its CSV file.",
       WithVersionFields(
           {{"harvest_id", "The harvest (`harvests.id`)."},
            {"finished_at", "When it finished, ISO 8601 UTC."},
            {"bulletin_id", "Its bulletin."},
            {"crawl_order", "The row's place in the harvest's crawl order (`placements.sort_key`)."}})},
      {"section_versions", true,
       "Each section's versions in order, with the harvests that held them (first and last, by id and by "
       "time, and how many).",
       WithVersionFields(
           {{"version", "1, 2, ... within its section, in the order the versions were first recorded."},
            {"first_harvest_id", "The first harvest (by id) that held it."},
            {"first_finished_at", "The earliest finish time of a harvest that held it, ISO 8601 UTC."},
            {"last_harvest_id", "The last harvest (by id) that held it."},
            {"last_finished_at", "The latest finish time of a harvest that held it, ISO 8601 UTC."},
            {"harvests", "How many harvests held it."}})},
      {"subject_trend",
       true,
       "Per harvest and subject code: the sections and the sum of their enrollment, what history trend "
       "--subject prints.",
       {{"harvest_id", "The harvest."},
        {"finished_at", "When it finished, ISO 8601 UTC."},
        {"bulletin_id", "Its bulletin."},
        {"subjectcode", "The subject code, text."},
        {"sections", "Rows of the harvest with that subject code."},
        {"students", "The sum of their enrollment (students)."},
        {"uncounted", "Rows whose students is not a whole number, left out of the sum."}}},
  };
  return All;
}

// The parameters of an entry repeat the :named placeholders of its SQL without the colon and have
// to be kept equal to them by hand, since no code here compares the two. The line breaks inside
// the SQL are part of the string and so reach both outputs.
const std::vector<ExampleQuery>& ExampleQueries() {
  // sections_added_since compares ISO 8601 text, which sorts by time, so a bare date works:
  // 2026-09-14 sorts before 2026-09-14T06:30:00Z and that day is included. It groups by section,
  // whose key fields are the same in each of its versions, so they need no aggregate. In
  // subjects_whose_enrollment_fell the change is negative, so ascending order puts the largest
  // fall first: 120 to 90 gives -30, ahead of 50 to 45 with -5. Its inner join leaves out a
  // subject that only one of the two harvests has.
  static const std::vector<ExampleQuery> All = {
      {"section_enrollment",
       "Enrollment of one section over time",
       "Each harvest's students of one section, as text and as a number: what history trend --section KEY "
       "prints.",
       "SELECT harvest_id, finished_at, students, enrollment\n"
       "FROM harvest_sections\n"
       "WHERE year = :year AND semester = :semester AND subjectcode = :subjectcode\n"
       "  AND coursecode = :coursecode AND divisionscode = :divisionscode AND classsection = :classsection\n"
       "ORDER BY finished_at, harvest_id, crawl_order",
       {"year", "semester", "subjectcode", "coursecode", "divisionscode", "classsection"}},
      {"sections_added_since",
       "Sections added since a date",
       "Sections that no harvest before the date held, with when they were first seen: the (added) rows of "
       "history diff between a harvest before the date and one after it, where none was removed again.",
       "SELECT min(first_finished_at) AS first_seen, year, semester, subjectcode, coursecode, "
       "divisionscode,\n"
       "       classsection\n"
       "FROM section_versions\n"
       "GROUP BY section_id\n"
       "HAVING first_seen >= :since\n"
       "ORDER BY first_seen, subjectcode, coursecode, classsection",
       {"since"}},
      {"subjects_whose_enrollment_fell",
       "Subjects whose enrollment fell",
       "Subjects with fewer students in harvest :after than in harvest :before, the largest fall first: the "
       "numbers history trend --subject prints for the two harvests.",
       "SELECT a.subjectcode, a.students AS students_before, b.students AS students_after,\n"
       "       b.students - a.students AS change\n"
       "FROM subject_trend a\n"
       "JOIN subject_trend b ON b.subjectcode = a.subjectcode\n"
       "WHERE a.harvest_id = :before AND b.harvest_id = :after AND b.students < a.students\n"
       "ORDER BY change, a.subjectcode",
       {"before", "after"}},
      {"harvest_rows",
       "What one harvest held",
       "The rows of harvest :harvest in crawl order, every field as text: the rows of history export.",
       "SELECT course, coursecode, department, departmentcode, subject, subjectcode, division, "
       "divisioncode,\n"
       "       divisionscode, classname, classsection, year, semester, instructor, students, school, time,\n"
       "       location, callnumber\n"
       "FROM harvest_sections\n"
       "WHERE harvest_id = :harvest\n"
       "ORDER BY crawl_order",
       {"harvest"}},
  };
  return All;
}

// DatabaseName is used as a key, so it has to be the name under which Datasette serves the file,
// or the descriptions attach to nothing. ordered_json keeps keys in the order they were added,
// where the library's default type would sort them by name. dump throws on a string that is not
// UTF-8, which DatabaseName could bring in.
std::string DatasetteMetadata(const std::string& DatabaseName) {
  // Set to an object outright: a default value is null and would print as null, not {}, if nothing
  // were added.
  nlohmann::ordered_json Tables = nlohmann::ordered_json::object();
  for (const RelationText& Relation : SchemaDescriptions()) {
    nlohmann::ordered_json Columns = nlohmann::ordered_json::object();
    for (const ColumnText& Column : Relation.Columns) Columns[Column.Name] = Column.Description;
    // A list of pairs that each begin with a string becomes a JSON object. The students column
    // gets a unit only in subject_trend, where it is a sum; in versions it is an id and in the
    // other views it is text, so the name alone must not decide.
    nlohmann::ordered_json Entry = {{"description", Relation.Description}, {"columns", Columns}};
    // Enrollment counts students; Datasette's units are Pint's, where a count is "count".
    for (const ColumnText& Column : Relation.Columns)
      if (Column.Name == "enrollment" || (Relation.Name == "subject_trend" && Column.Name == "students"))
        Entry["units"][Column.Name] = "count";
    // Writing to units creates it, so a relation with no such column has no units key: harvests
    // and harvests_view get csv_size here, while sections gets none.
    for (const ColumnText& Column : Relation.Columns)
      if (Column.Name == "csv_size") Entry["units"][Column.Name] = "byte";
    // The assignment copies Entry, so it has to follow the loops that add units to it.
    Tables[Relation.Name] = Entry;
  }
  nlohmann::ordered_json Queries = nlohmann::ordered_json::object();
  // Query.Parameters is left out, as Datasette finds the named parameters in the SQL itself.
  for (const ExampleQuery& Query : ExampleQueries())
    Queries[Query.Name] = {{"title", Query.Title}, {"description", Query.Description}, {"sql", Query.Sql}};
  // The doubled braces around DatabaseName matter: a list holding one pair becomes an object with
  // that one key, while a bare pair of a string and an object would become a two-element array.
  const nlohmann::ordered_json Metadata = {
      {"title", "Zelkor history of harvests"},
      {"description",
       "Harvests of a class bulletin, each kept byte for byte: every distinct version of a section once, and "
       "which version each harvest held where. The views give the fields as text, enrollment as a number and "
       "times as ISO 8601 UTC."},
      {"databases",
       {{DatabaseName,
         {{"description", "A Zelkor history (schema 2)."}, {"tables", Tables}, {"queries", Queries}}}}},
  };
  return Metadata.dump(2) + "\n";
}

// Goes through the schema list twice, taking the tables in the first pass and the views in the
// second, so the two parts stay apart even if the list mixes them.
std::string ReferenceMarkdown() {
  std::string Out;
  for (const bool Views : {false, true}) {
    Out += Views ? "## Views\n\n" : "## Tables\n\n";
    for (const RelationText& Relation : SchemaDescriptions()) {
      if (Relation.View != Views) continue;
      Out += "### `" + Relation.Name + "`\n\n" + Relation.Description +
             "\n\n| column | what it holds |\n|---|---|\n";
      // Each column fills one line between pipes and its text goes in as it stands, so a
      // description must hold neither a line break nor a pipe, which would end or split the row.
      for (const ColumnText& Column : Relation.Columns)
        Out += "| `" + Column.Name + "` | " + Column.Description + " |\n";
      Out += "\n";
    }
  }
  Out += "## Example queries\n\n";
  for (const ExampleQuery& Query : ExampleQueries()) {
    // The paragraph ends like (subjects_whose_enrollment_fell; parameters: :before :after), with
    // the names set as code: each brings its own leading space and gets back the colon that the
    // list leaves out.
    Out += "### " + Query.Title + "\n\n" + Query.Description + " (`" + Query.Name + "`; parameters:";
    for (const std::string& Name : Query.Parameters) Out += " `:" + Name + "`";
    // The SQL strings do not end in a line break, so one is added to put the closing fence on its
    // own line.
    Out += ")\n\n```sql\n" + Query.Sql + "\n```\n\n";
  }
  return Out;
}

}  // namespace zelkor::history
