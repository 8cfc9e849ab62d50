// sample-bulletin: writes a sample class bulletin with planted odd cases and a
// statement of what its crawl must yield, and serves it on 127.0.0.1.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "bulletin_model.h"
#include "evolution.h"
#include "site_files.h"
#include "site_server.h"
#include "zelkor_version.h"

// Reads one of three commands and runs it. CLI11 stores each option in a local variable while it
// parses, so the work after the parse sees plain, checked values. The generate command builds a
// bulletin and writes it, evolve rebuilds one from a folder, changes it in memory and writes it as
// the next day, and serve blocks until the server ends. An exception from any of them becomes one
// line on stderr and exit code 1.
int main(int argc, char** argv) {
  using namespace zelkor::sample;
  CLI::App app("Writes and serves a sample class bulletin for demos, tests and benchmarks.",
               "sample-bulletin");
  // Exactly one command must be given, which is why the code after the generate and evolve
  // branches can take serve for granted.
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("sample-bulletin ") + zelkor::kVersion);
  app.set_help_all_flag("--help-all", "print the help of every command");

  GenerateOptions generate;
  std::string generateDir;
  bool scale = false;
  CLI::App* generateCommand =
      app.add_subcommand("generate", "write a sample bulletin and what its crawl must yield into DIR");
  generateCommand->add_option("DIR", generateDir, "folder to write (new, empty, or an earlier sample)")
      ->required();
  generateCommand->add_option("--seed", generate.Seed, "seed of the content")->capture_default_str();
  // Kept, like classes below, so that --scale can name it in excludes.
  CLI::Option* subjects =
      generateCommand
          ->add_option("--subjects", generate.Subjects,
                       "number of subjects with classes (one more, with none, is always added)")
          ->capture_default_str()
          ->check(CLI::Range(1, 5000));
  CLI::Option* classes =
      generateCommand->add_option("--classes", generate.Classes, "class sections per subject")
          ->capture_default_str()
          ->check(CLI::Range(1, 2000));
  generateCommand->add_flag("--spreadsheet-cases", generate.SpreadsheetCases,
                            "also plant a class page whose instructor reads as a spreadsheet formula and one "
                            "written in Windows-1252, for the export's demo and tests (without it the output "
                            "is byte for byte what it always was)");
  // Giving --scale with either count is a parse error, so the counts set for it further down never
  // override one the user typed.
  generateCommand
      ->add_flag("--scale", scale, "50 subjects of 100 classes (5,000 class pages), for benchmarks")
      ->excludes(subjects)
      ->excludes(classes);

  std::string evolveSource, evolveDir;
  double percent = 1;
  uint64_t evolveSeed = 1;
  CLI::App* evolveCommand = app.add_subcommand(
      "evolve",
      "write the next day of the sample in SRC into DST: some class pages changed, a few sections added "
      "and removed, and what its crawl must yield");
  // The check only proves that the folder exists; whether it holds a sample shows when
  // RebuildSample reads it.
  evolveCommand->add_option("SRC", evolveSource, "a folder written by generate or evolve")
      ->required()
      ->check(CLI::ExistingDirectory);
  evolveCommand->add_option("DST", evolveDir, "folder to write (new, empty, or an earlier sample)")
      ->required();
  evolveCommand
      ->add_option("--percent", percent, "class pages changed, in percent (enrollment, instructor, room)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 100.0));
  evolveCommand->add_option("--seed", evolveSeed, "seed of the changes")->capture_default_str();

  ServeOptions serve;
  std::string serveDir;
  CLI::App* serveCommand = app.add_subcommand("serve", "serve DIR on 127.0.0.1 until SIGINT or SIGTERM");
  serveCommand->add_option("DIR", serveDir, "folder written by generate")
      ->required()
      ->check(CLI::ExistingDirectory);
  serveCommand->add_option("--port", serve.Port, "port to listen on; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  serveCommand->add_flag("--faults", serve.Faults, "spoil the pages listed in DIR/faults.txt on purpose");
  // A plain int for the parser, turned into milliseconds before Serve is called; the upper bound
  // of 600000 is ten minutes.
  int delayMs = 0;
  serveCommand
      ->add_option(
          "--delay", delayMs,
          "answer each request no sooner than MS milliseconds after it arrived, as a far server does")
      ->option_text("MS")
      ->capture_default_str()
      ->check(CLI::Range(0, 600000));

  // Returns from main on a parse error and also after --help or --version, with the exit code
  // CLI11 chooses.
  CLI11_PARSE(app, argc, argv);

  try {
    if (*generateCommand) {
      if (scale) {
        generate.Subjects = 50;
        generate.Classes = 100;
      }
      const Bulletin bulletin = BuildBulletin(generate);
      // No day before is passed, so DIR stands in for it: writing the same sample again leaves its
      // page times as they were.
      WriteSample(bulletin, generateDir);
      // Counted as a crawl counts them ("subjects x/N").
      const auto folders = std::count_if(bulletin.Subjects.begin(), bulletin.Subjects.end(),
                                         [](const Subject& s) { return s.Crawled; });
      std::printf("sample-bulletin: %zu class pages in %td subjects (seed %llu) written to %s\n",
                  VisitedClasses(bulletin).size(), folders, static_cast<unsigned long long>(generate.Seed),
                  generateDir.c_str());
      return 0;
    }
    if (*evolveCommand) {
      Bulletin bulletin = RebuildSample(evolveSource);
      // Counted first because Evolve changes the bulletin in place, and the message below reports
      // both numbers.
      const size_t before = VisitedClasses(bulletin).size();
      Evolve(bulletin, percent, evolveSeed);
      // With SRC as the day before, a page with the same bytes keeps its time from SRC, and a
      // changed one gets a time at least a second later.
      WriteSample(bulletin, evolveDir, evolveSource);
      std::printf(
          "sample-bulletin: %zu class pages (%zu the day before, %g %% changed, seed %llu) written to %s\n",
          VisitedClasses(bulletin).size(), before, percent, static_cast<unsigned long long>(evolveSeed),
          evolveDir.c_str());
      return 0;
    }
    serve.Dir = serveDir;
    serve.Delay = std::chrono::milliseconds(delayMs);
    return Serve(serve);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sample-bulletin: %s\n", e.what());
    return 1;
  }
}
