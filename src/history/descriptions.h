// What the history's tables, views and columns hold, in words, and the
// example queries over them: the one source of the history's reference in
// docs/history.md (zelkor-cli history metadata --format markdown) and of
// Datasette's metadata.json (zelkor-cli history metadata).
#pragma once

#include <string>
#include <vector>

namespace zelkor::history {

struct ColumnText {
  std::string Name;
  std::string Description;
};

struct RelationText {
  std::string Name;
  bool View = false;
  std::string Description;
  std::vector<ColumnText> Columns;  // every column, in the relation's order
};

struct ExampleQuery {
  std::string Name;  // a Datasette canned query's name
  std::string Title;
  std::string Description;
  std::string Sql;                      // with :named parameters
  std::vector<std::string> Parameters;  // their names, without ':'
};

// Every table and view of the current schema.
const std::vector<RelationText>& SchemaDescriptions();

const std::vector<ExampleQuery>& ExampleQueries();

// Datasette's metadata.json for a history database whose name (its file
// name without ".sqlite") is DatabaseName.
std::string DatasetteMetadata(const std::string& DatabaseName);

// The reference part of docs/history.md: every table, view and column, then
// the example queries.
std::string ReferenceMarkdown();

}  // namespace zelkor::history
