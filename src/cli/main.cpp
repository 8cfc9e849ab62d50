/*
 * Chooses the command by its first argument, with a crawl as the default, and hands it the mask of
 * closed standard streams, taken before anything else runs; subcommands get argv without the
 * program name.
 */
#include <string_view>

#include "cli/diff_command.h"
#include "cli/export_command.h"
#include "cli/history_command.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  const int closed = zelkor::cli::OpenClosedStandardStreams();
  if (argc > 1 && std::string_view(argv[1]) == "diff")
    return zelkor::cli::RunDiff(argc - 1, argv + 1, closed);
  if (argc > 1 && std::string_view(argv[1]) == "export")
    return zelkor::cli::RunExport(argc - 1, argv + 1, closed);
  if (argc > 1 && std::string_view(argv[1]) == "history")
    return zelkor::cli::RunHistory(argc - 1, argv + 1, closed);
  return zelkor::cli::Run(argc, argv, closed);
}
