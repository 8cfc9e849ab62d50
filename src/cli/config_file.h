// zelkor-cli --config FILE: the options of a run read from a file, so that a
// nightly job is a short file rather than a long line. One `name = value` a
// line, named as the long options without their dashes (`subjects =
// http://...`, `quiet = true`); blank lines and lines that begin with # are
// left out. What the command line gives wins over the file.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace zelkor::cli {

// Where each value read from a config file came from: an option's long name
// ("--jobs") and "FILE, line N".
using ConfigOrigins = std::map<std::string, std::string>;

// Adds --config FILE to App. A line that is not `name = value`, that names no
// option of App (or --config, --help, --version), that names one a second
// time, or that gives a flag a value other than true or false is a usage
// error naming the file, the line and what is wrong. Origins gets where each
// value taken from the file came from.
void AddConfigFile(CLI::App& App, std::shared_ptr<ConfigOrigins> Origins);

// Why the file that argv names with --config cannot be read as one (missing,
// unreadable, not a regular file, over 1 MiB), or nothing. Checked before the
// parse, so that a FIFO or a device is never opened.
std::optional<std::string> ConfigFileProblem(int argc, const char* const* argv);

// A message "zelkor-cli: --NAME: ..." about an option's value, with the file
// and the line that value came from in front of the option's name when it
// came from a config file; any other text as it is.
std::string WithOrigin(const std::string& Text, const ConfigOrigins& Origins);

}  // namespace zelkor::cli
