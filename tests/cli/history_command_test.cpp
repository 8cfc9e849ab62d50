// The history subcommands' command lines read in process, before anything is
// opened.
#include "cli/history_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelkor::cli {
namespace {

// The pointers in argv borrow from Words, a by-value copy that is gone once this returns, so a
// parsed command has to own its strings: the tests read them afterwards. The leading "history"
// stands where a program name goes, which makes argc one more than the number of words.
std::variant<HistoryCommand, EarlyExit> Parse(std::vector<std::string> Words) {
  std::vector<const char*> argv{"history"};
  for (const std::string& word : Words) argv.push_back(word.c_str());
  return ParseHistoryCommand(static_cast<int>(argv.size()), argv.data());
}

// std::get throws std::bad_variant_access when the variant holds another alternative, so a command
// line that is refused, or read as another subcommand, ends this test at that block.
TEST(ParseHistoryCommand, ReadsEachSubcommandIntoItsValue) {
  {
    const auto parsed = Parse({"--history-file", "h.sqlite", "list", "--format", "json"});
    const auto& command = std::get<HistoryCommand>(parsed);
    EXPECT_EQ(command.HistoryPath, "h.sqlite");
    EXPECT_EQ(std::get<HistoryListCommand>(command.What).Format, "json");
  }
  {
    // --history-file after the subcommand's name too.
    const auto parsed = Parse({"export", "7", "-o", "out.csv", "--history-file", "x.sqlite"});
    const auto& command = std::get<HistoryCommand>(parsed);
    EXPECT_EQ(command.HistoryPath, "x.sqlite");
    const auto& exporting = std::get<HistoryExportCommand>(command.What);
    // A bare number fills the first member of the reference and leaves the optional second one
    // empty.
    EXPECT_EQ(exporting.Harvest, (HarvestRef{7, std::nullopt}));
    EXPECT_EQ(exporting.Output, "out.csv");
  }
  {
    const auto parsed = Parse({"diff", "1", "2", "--key", "callnumber", "--format", "csv"});
    const auto& diff = std::get<HistoryDiffCommand>(std::get<HistoryCommand>(parsed).What);
    EXPECT_EQ(diff.Old, (HarvestRef{1, std::nullopt}));
    EXPECT_EQ(diff.New, (HarvestRef{2, std::nullopt}));
    // The field name is resolved while parsing: the command carries positions, here 18 for
    // callnumber, not the text typed.
    EXPECT_EQ(diff.Key, std::vector<size_t>{18});
    EXPECT_EQ(diff.Report.Format, "csv");
  }
  {
    const auto parsed = Parse({"trend", "--section", "2004/fall/ENGL/1010/A/001", "--field", "instructor"});
    const auto& trend = std::get<HistoryTrendCommand>(std::get<HistoryCommand>(parsed).What);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(trend.Section);
    // The key is split at its slashes and counted from zero: 2004 is [0], fall is [1] and ENGL is
    // [2].
    EXPECT_EQ((*trend.Section)[2], "ENGL");
    EXPECT_EQ(trend.Field, 13u);
  }
  {
    const auto parsed =
        Parse({"trend", "--department", "LIFE", "--subjects", "http://b/subj/", "--format", "json"});
    const auto& trend = std::get<HistoryTrendCommand>(std::get<HistoryCommand>(parsed).What);
    // An empty Section is what tells a trend over a scope from a trend of one section.
    EXPECT_FALSE(trend.Section);
    EXPECT_EQ(trend.Scope.What, history::TrendScope::Kind::kDepartment);
    EXPECT_EQ(trend.Scope.Code, "LIFE");
    EXPECT_EQ(trend.Scope.SubjectsURL, "http://b/subj/");
    EXPECT_EQ(trend.Format, "json");
  }
  {
    const auto parsed = Parse({"trend", "--total"});
    const auto& trend = std::get<HistoryTrendCommand>(std::get<HistoryCommand>(parsed).What);
    EXPECT_EQ(trend.Scope.What, history::TrendScope::Kind::kBulletin);
  }
  {
    const auto parsed = Parse({"list", "--subjects", "http://b/subj/"});
    EXPECT_EQ(std::get<HistoryListCommand>(std::get<HistoryCommand>(parsed).What).SubjectsURL,
              "http://b/subj/");
    // Harvests can also be named relative to the last one; this checks only that such words parse
    // alongside --subjects.
    const auto diffed = Parse({"diff", "last~1", "last", "--subjects", "http://b/subj/"});
    EXPECT_EQ(std::get<HistoryDiffCommand>(std::get<HistoryCommand>(diffed).What).SubjectsURL,
              "http://b/subj/");
  }
  {
    const auto parsed = Parse({"import", "old.csv", "--at", "2026-09-14T06:30+02:00"});
    const auto& import = std::get<HistoryImportCommand>(std::get<HistoryCommand>(parsed).What);
    EXPECT_EQ(import.File, "old.csv");
    // The offset is taken off to get UTC: 06:30 at +02:00 is 04:30Z.
    EXPECT_EQ(import.At, *history::ParseUtc("2026-09-14T04:30Z"));
  }
}

TEST(ParseHistoryCommand, RefusesWhatItCannotRunWithStatusTwo) {
  const struct {
    std::vector<std::string> words;
    // A fragment looked for anywhere in the message, so the wording around it may change without
    // breaking a case.
    std::string says;
  } cases[] = {
      {{}, "A subcommand is required"},
      {{"export", "0"}, "expected a harvest id"},
      {{"export", "3x"}, "got '3x'"},
      {{"diff", "1", "two"}, "got 'two'"},
      {{"diff", "1", "2", "--key", "colour"}, "no field is called 'colour'"},
      {{"trend"}, "expected --subject CODE, --department CODE, --total or --section KEY"},
      {{"trend", "--total", "--department", "LIFE"}, "excludes"},
      {{"trend", "--section", "2004/fall/ENGL"}, "six values"},
      {{"trend", "--section", "2004/fall/ENGL/1010/A/001", "--field", "colour"}, "no field is called"},
      {{"trend", "--subject", "ENGL", "--section", "2004/fall/ENGL/1010/A/001"}, "excludes"},
      {{"import", "old.csv", "--at", "yesterday"}, "--at: expected a time"},
      {{"import", "old.csv", "--at", "2026-09-14", "--subjects", "ftp://x/"}, "--subjects: "},
      {{"list", "--format", "xml"}, "--format"},
  };
  for (const auto& [words, says] : cases) {
    const auto parsed = Parse(words);
    // Points into parsed, or is null if the words were accepted as a command.
    const auto* early = std::get_if<EarlyExit>(&parsed);
    // Stops the whole test at the first case that is accepted, since the checks below dereference
    // the pointer; later cases then don't run.
    ASSERT_NE(early, nullptr) << says;
    EXPECT_EQ(early->Status, kUsage) << says;
    EXPECT_FALSE(early->ToStandardOutput);
    EXPECT_NE(early->Text.find(says), std::string::npos) << early->Text;
  }
}

TEST(ParseHistoryCommand, HelpGoesToStandardOutput) {
  // The element type is spelled out because a range-for cannot deduce one from nested braces.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"trend", "--help"}}) {
    const auto parsed = Parse(words);
    const auto& early = std::get<EarlyExit>(parsed);
    EXPECT_EQ(early.Status, 0);
    EXPECT_TRUE(early.ToStandardOutput);
    // The option has to show in a subcommand's own help too, as it may also follow the
    // subcommand's name.
    EXPECT_NE(early.Text.find("--history-file"), std::string::npos) << early.Text;
  }
}

}  // namespace
}  // namespace zelkor::cli
