// The history of harvests: finished harvests kept in one SQLite database,
// each reproducible byte for byte, with what changed between two of them and
// how a subject or a section went over time. Qt-free; the window and the
// companion both stand on it.
//
// What is kept: every distinct version of a section's 19 fields once (a
// section is known by the six fields of its section key, as the comparison of
// harvests knows it), and for each harvest its metadata, the SHA-256 of its
// CSV and the list of its rows in crawl order, each pointing at a version. An
// unchanged re-harvest costs little more than that list.
//
// A HistoryStore is one connection: use it from one thread at a time. Any
// number of stores, in any number of processes, may share one database file;
// a recording is one transaction, so it is whole or absent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "diff/harvest_diff.h"
#include "harvest/harvest_reader.h"

namespace zelkor::history {

// Anything that went wrong with the database or a file it reads: the message
// says what happened and names the file ("history.sqlite: database is
// locked"). File() is the file's path as given.
class HistoryError : public std::runtime_error {
 public:
  HistoryError(std::string File, const std::string& What);
  const std::string& File() const noexcept { return File_; }

 private:
  std::string File_;
};

// A write given up because a stop was asked for while it waited for another
// connection's transaction or while it recorded: rolled back, nothing of it
// kept.
class HistoryStopped : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// A harvest id that the database does not hold, or an argument that is not
// what is expected (a malformed time, section key or field name). The
// companion answers these with exit 2.
class HistoryUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A history that is not there yet, opened to be read or changed.
class NoHistoryError : public HistoryUsageError {
 public:
  using HistoryUsageError::HistoryUsageError;
};

// A harvest id that the history does not hold.
class NoSuchHarvestError : public HistoryUsageError {
 public:
  using HistoryUsageError::HistoryUsageError;
};

// Neither XDG_DATA_HOME nor HOME names a folder for the default history.
class NoDefaultHistoryError : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// An import of a file that harvest Id() already holds, with the same time.
class DuplicateHarvestError : public HistoryUsageError {
 public:
  DuplicateHarvestError(const std::string& File, int64_t Id);
  int64_t Id() const noexcept { return Id_; }

 private:
  int64_t Id_;
};

// $XDG_DATA_HOME/zelkor/history.sqlite, or ~/.local/share/zelkor/history.sqlite
// when XDG_DATA_HOME is unset or empty (not absolute). Raises NoDefaultHistoryError when
// neither XDG_DATA_HOME nor HOME gives a folder.
std::string DefaultHistoryPath();

// Times are whole seconds since 1970-01-01 00:00:00 UTC.
using UnixTime = int64_t;

// "2026-12-16T22:30:05Z".
std::string FormatUtc(UnixTime Time);

// Reads a time: "YYYY-MM-DD" (midnight), "YYYY-MM-DDTHH:MM" or
// "YYYY-MM-DDTHH:MM:SS", a blank allowed in place of the "T", followed by "Z",
// "+HH:MM", "-HH:MM" or nothing (UTC). Nothing when Text is not such a time,
// or when the time it names, offset applied, is not within the years 1970 to
// 9999 UTC.
std::optional<UnixTime> ParseUtc(std::string_view Text);

// What the host knows of a harvest that ran to its end.
struct HarvestMeta {
  UnixTime StartedAt = 0;
  UnixTime FinishedAt = 0;
  std::string SubjectsURL;
  std::string DepartmentsURL;
  int64_t Skipped = 0;          // classes skipped
  int64_t FailedDownloads = 0;  // downloads that failed
};

// One recorded harvest.
struct HarvestInfo {
  int64_t Id = 0;
  UnixTime StartedAt = 0;
  UnixTime FinishedAt = 0;
  std::string SubjectsURL;
  std::string DepartmentsURL;
  int64_t Rows = 0;
  int64_t Skipped = 0;
  int64_t FailedDownloads = 0;
  std::string CsvPath;    // the file as the harvest wrote (or the import read) it
  std::string CsvSha256;  // of that file's bytes, lower-case hex
  int64_t CsvSize = 0;    // bytes
  bool Imported = false;  // recorded by ImportCsv
};

// Whether a harvest ran whole: no class skipped and no download failed. An
// imported file counts as whole: nothing is known against it.
bool IsComplete(const HarvestInfo& Info);

// A comparison of two recorded harvests: what diff::CompareHarvests gives for
// them, and the rows its changes name, of the old harvest and of the new (the
// changes point into Old and New, so it moves but is never copied).
struct StoredDiff {
  std::vector<harvest::HarvestRow> Old;
  std::vector<harvest::HarvestRow> New;
  diff::HarvestDiff Diff;

  StoredDiff() = default;
  StoredDiff(StoredDiff&&) noexcept = default;
  StoredDiff& operator=(StoredDiff&&) noexcept = default;
  StoredDiff(const StoredDiff&) = delete;
  StoredDiff& operator=(const StoredDiff&) = delete;
};

// Which sections a trend counts: those of one subject (by `subjectcode`), of
// one department (by `departmentcode`) or all of them, in the harvests of one
// bulletin (its subjects URL) or of every one.
struct TrendScope {
  enum class Kind { kSubject, kDepartment, kBulletin };
  Kind What = Kind::kBulletin;
  std::string Code;         // the subject's or the department's code
  std::string SubjectsURL;  // empty: every harvest
};

// One harvest's figures for the sections of a scope.
struct TrendPoint {
  int64_t HarvestId = 0;
  UnixTime FinishedAt = 0;
  int64_t Sections = 0;  // rows in the scope
  int64_t Students = 0;  // the sum of their `students`
  // Rows whose `students` is not a whole number (left out of the sum).
  int64_t Uncounted = 0;
};

// The six values of a section key, in the key's order: year, semester,
// subjectcode, coursecode, divisionscode, classsection.
using SectionKey = std::array<std::string, 6>;

// Reads "YEAR/SEMESTER/SUBJECTCODE/COURSECODE/DIVISIONSCODE/CLASSSECTION",
// a value that holds a '/' written with "\/" and a '\' before one with
// "\\"; nothing unless it has exactly six parts.
std::optional<SectionKey> ParseSectionKey(std::string_view Text);

// One harvest's value of one field of one section.
struct FieldPoint {
  int64_t HarvestId = 0;
  UnixTime FinishedAt = 0;
  // Nothing where the harvest did not hold the section; the first row of the
  // section in crawl order where it held several.
  std::optional<std::string> Value;
};

// A subject as the latest harvest holding it names it.
struct SubjectName {
  std::string Code;  // `subjectcode`
  std::string Name;  // `subject`
};

class FieldValues;

class HistoryStore {
 public:
  enum class OpenMode {
    Create,     // a missing database (and its folder) is made: for recording
    MustExist,  // a missing one is a HistoryUsageError: for changing it
    ReadOnly,   // as MustExist, and nothing is written: for reading. One of an
                // earlier schema is read through a copy in memory brought up
                // to date there; the file itself is migrated by its first write.
  };

  // What a store tells while it waits for another connection's transaction
  // to end (as long as a minute), and what makes it give up.
  struct Watch {
    // Called when a wait starts, on the thread that uses the store.
    std::function<void()> Waiting;
    // Asked while it waits and while it records a harvest: true gives the
    // write up, rolled back (HistoryStopped). Called from the thread that
    // uses the store; it must be quick.
    std::function<bool()> Stop;
    // Called inside the transaction that brings the file's schema up to
    // date, once its steps are done and before it commits.
    std::function<void()> Migrating;
  };

  // Opens the database at Path; to write, brings its schema up to date and
  // gives its side files the database's permissions (left otherwise by a
  // reader of a read-only database). Raises HistoryError naming the file when
  // it cannot be opened, is not a database, is damaged, holds tables of
  // another program, or was made by a newer version, and, to write, when it
  // or a side file is read-only.
  //
  // ReadOnly never writes the database or changes its journal mode, so that
  // a user who may read a history but not write it (another user's, or one
  // in a read-only folder) can read it; it never migrates an older schema
  // in the file (it reads it through a migrated copy in memory).
  explicit HistoryStore(const std::string& Path, OpenMode Mode = OpenMode::Create, Watch Watching = {});
  ~HistoryStore();
  HistoryStore(HistoryStore&&) noexcept;
  HistoryStore& operator=(HistoryStore&&) noexcept;

  const std::string& Path() const noexcept;

  // What the store tells and asks from now on.
  void SetWatch(Watch Watching);

  // The schema version this code writes (PRAGMA user_version).
  static int SchemaVersion();

  // Called now and then while a harvest is recorded, with the bytes of its
  // file stored so far and the file's size; inside the transaction.
  using Progress = std::function<void(int64_t Done, int64_t Total)>;

  // Records the harvest in the open file Fd, Size bytes from its start, that
  // was published as CsvPath (the name is only kept, never opened): its rows
  // (crawl order), its SHA-256 and Meta, in one transaction. The file is read
  // a block at a time inside the transaction, so memory stays bounded
  // whatever its size. Returns the new harvest's id. Raises HistoryError
  // naming the database or the CSV file when either cannot be read or
  // written (the database then holds what it held before); a file that is
  // not a harvest names its row; HistoryStopped when the Watch stopped it. A
  // database with a damaged page is never written.
  int64_t RecordHarvest(const HarvestMeta& Meta, int Fd, int64_t Size, const std::string& CsvPath,
                        const Progress& OnProgress = {});
  // The same for the file CsvPath, opened by its name.
  int64_t RecordHarvest(const HarvestMeta& Meta, const std::string& CsvPath, const Progress& OnProgress = {});

  // Reads ahead, in a read transaction of its own that writes nothing, what
  // the next RecordHarvest or ImportCsv of a harvest of the bulletin
  // SubjectsURL reads first: the check that no page is damaged (raising
  // HistoryError as a recording does), the values, sections and versions
  // the history holds, and the rows of the bulletin's latest harvest. The
  // recording uses them where no other connection has committed to the
  // database since, and reads it all again inside its transaction otherwise:
  // a crawl has this done while its pages are fetched.
  void PrepareRecording(std::string_view SubjectsURL);

  // Records the harvest in CsvPath as one that finished (and started) at At:
  // history can start from files people already have. Rows is what the file
  // holds; skipped classes and failed downloads are unknown, recorded as 0.
  // A file without rows is a HistoryUsageError, as a crawl without rows is
  // not recorded; the same bytes at the same time as a harvest already held
  // are a DuplicateHarvestError, unless Again.
  int64_t ImportCsv(const std::string& CsvPath, UnixTime At, const std::string& SubjectsURL = {},
                    const std::string& DepartmentsURL = {}, bool Again = false);

  // Every harvest, oldest first: by finished time, then by id (the order of
  // recording). The trends follow the same order.
  std::vector<HarvestInfo> ListHarvests() const;

  // The harvest Id; HistoryUsageError when there is none.
  HarvestInfo Harvest(int64_t Id) const;

  // The CSV bytes of harvest Id, byte for byte what it wrote, checked against
  // the SHA-256 it recorded (HistoryError when they differ).
  std::string ExportCsv(int64_t Id) const;
  // The same bytes handed to Write in pieces of whole rows (about 64 KiB),
  // in order, so that memory holds one piece whatever the harvest's size. The check against the SHA-256
  // comes after the last row: a HistoryError then says that what Write was
  // given is not the harvest, and a writer that publishes only at its end
  // (a temporary file renamed into place) publishes nothing.
  void ExportCsv(int64_t Id, const std::function<void(std::string_view)>& Write) const;

  // The rows of harvest Id in crawl order.
  std::vector<harvest::HarvestRow> Rows(int64_t Id) const;

  // Compares harvest OldId with NewId as `zelkor-cli diff` compares their two
  // exported files; Key as diff::CompareHarvests takes it.
  StoredDiff Compare(int64_t OldId, int64_t NewId, const std::vector<size_t>& Key = diff::DefaultKey()) const;

  // For each harvest (of the scope's bulletin), oldest first: the sections of
  // the scope it held and the sum of their students, as the views
  // subject_trend and harvest_sections give them.
  std::vector<TrendPoint> EnrollmentTrend(const TrendScope& Scope) const;

  // EnrollmentTrend of one subject in every harvest.
  std::vector<TrendPoint> SubjectTrend(std::string_view SubjectCode) const;

  // For each harvest (of the bulletin whose subjects URL is SubjectsURL, or of
  // every one), oldest first: the value of field FieldIndex (0 to 18, see
  // diff::FieldIndex) of the section Key, as the view harvest_sections gives
  // it.
  std::vector<FieldPoint> SectionTrend(const SectionKey& Key, size_t FieldIndex,
                                       std::string_view SubjectsURL = {}) const;

  // The rows of harvest Id whose subjectcode is SubjectCode, in crawl order.
  std::vector<harvest::HarvestRow> SubjectSections(int64_t Id, std::string_view SubjectCode) const;

  // Every subject any harvest held, by code, named as the latest harvest
  // holding it names it.
  std::vector<SubjectName> Subjects() const;
  // Every department any harvest held, by `departmentcode`, with its
  // `department` as its newest version of a section names it.
  std::vector<SubjectName> Departments() const;

  // What DeleteHarvests removed.
  struct Deleted {
    int64_t Harvests = 0;
    int64_t Versions = 0;  // versions of sections that no harvest left holds
    int64_t Sections = 0;  // sections that no version is left of
  };

  // Removes the harvests Ids from the history, in one transaction, with the
  // versions of sections and the sections that no harvest left holds; the
  // other harvests export as before. An id the history does not hold is a
  // HistoryUsageError, and then nothing is removed. For the companion's
  // "history delete" and the History window's Delete.
  Deleted DeleteHarvests(const std::vector<int64_t>& Ids);

 private:
  struct Impl;
  // The rows of harvest Id, their fields' bytes taken from Values.
  std::vector<harvest::HarvestRow> RowsOf(int64_t Id, const FieldValues& Values) const;

  std::unique_ptr<Impl> Impl_;
};

}  // namespace zelkor::history
