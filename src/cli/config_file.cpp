/*
 * Feeds the lines of a config file into a CLI11 parse and remembers which line stands behind each
 * value. ConfigFileProblem scans the raw argv, so it can run before the parse. AddConfigFile
 * installs LineConfig, whose from_config CLI11 calls during the parse to turn the stream into
 * items or throw. That call also fills the shared origins map, which WithOrigin reads to put file
 * and line in front of a message about an option.
 */
#include "cli/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

constexpr off_t kMostBytes = 1 << 20;

// Stripping \r as well lets a file with CRLF line ends read like one with plain line feeds. A text
// of blanks alone comes back empty.
std::string Trimmed(std::string_view Text) {
  const size_t first = Text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const size_t last = Text.find_last_not_of(" \t\r");
  return std::string(Text.substr(first, last - first + 1));
}

// The file's lines as CLI11's configuration items, each checked against the
// options of the program, with the place it came from kept for messages.
class LineConfig : public CLI::ConfigBase {
 public:
  LineConfig(CLI::App& App, std::shared_ptr<ConfigOrigins> Origins)
      : app_(App), origins_(std::move(Origins)) {}

  std::vector<CLI::ConfigItem> from_config(std::istream& Input) const override {
    // Not null here: AddConfigFile calls set_config before it installs this formatter.
    const CLI::Option* config = app_.get_config_ptr();
    const std::string file = WithControlPictures(config->results().empty() ? std::string("the config file")
                                                                           : config->results().back());
    std::vector<CLI::ConfigItem> items;
    std::map<std::string, int> seen;
    std::string line;
    // The count goes up for blank and comment lines too, so messages match what an editor shows.
    for (int number = 1; std::getline(Input, line); ++number) {
      const std::string where = file + ", line " + std::to_string(number) + ": ";
      const std::string text = Trimmed(line);
      // Only a # that begins the line makes a comment: "jobs = 4 # few" keeps "4 # few" as its
      // value.
      if (text.empty() || text[0] == '#') continue;
      // The first equals sign splits, so "output = a=b.csv" gives the name output and the value
      // a=b.csv.
      const size_t equals = text.find('=');
      if (equals == std::string::npos)
        throw CLI::ConfigError(where + "'" + WithControlPictures(text) + "' is not 'name = value'");
      const std::string name = Trimmed(std::string_view(text).substr(0, equals));
      std::string value = Trimmed(std::string_view(text).substr(equals + 1));
      // The size test keeps a lone quote from counting as both ends. One matching pair goes, and
      // blanks inside it stay: '" a "' becomes ' a '.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // A name written with its dashes is refused rather than looked up, as is an empty one ("=
      // 5").
      const CLI::Option* option =
          name.empty() || name[0] == '-' ? nullptr : app_.get_option_no_throw("--" + name);
      if (!option || !option->get_configurable() || name == "help" || name == "version")
        throw CLI::ConfigError(where + "'" + WithControlPictures(name) +
                               "' is not an option of zelkor-cli (the long options' names, without --)");
      if (const auto first = seen.find(name); first != seen.end())
        throw CLI::ConfigError(where + "'" + name + "' is given a second time (first on line " +
                               std::to_string(first->second) + ")");
      seen[name] = number;
      if (option->get_expected_max() == 0) {
        static const std::set<std::string> kFlagValues = {"true", "false", "yes", "no",
                                                          "on",   "off",   "1",   "0"};
        if (!kFlagValues.count(value))
          throw CLI::ConfigError(where + name + " = '" + WithControlPictures(value) +
                                 "': a flag's value must be true or false");
      }
      // The command line wins: a value it gave is not the file's.
      if (option->count() == 0) (*origins_)["--" + name] = file + ", line " + std::to_string(number);
      // The item is passed on even if the command line gave the option: CLI11 takes a config value
      // only for an option that has none yet.
      CLI::ConfigItem item;
      item.name = name;
      item.inputs = {value};
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  // A reference, since App itself holds this formatter; App has to outlive it.
  CLI::App& app_;
  std::shared_ptr<ConfigOrigins> origins_;
};

}  // namespace

void AddConfigFile(CLI::App& App, std::shared_ptr<ConfigOrigins> Origins) {
  App.set_config("--config", "",
                 "read options from FILE, one 'name = value' a line, named as the long options without "
                 "their dashes (subjects = URL, output = PATH, quiet = true); the command line wins over it")
      ->type_name("FILE");
  App.config_formatter(std::make_shared<LineConfig>(App, std::move(Origins)));
}

std::optional<std::string> ConfigFileProblem(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string path;
    // Taking the path with ++i keeps it from being read as an option itself. A last --config with
    // nothing after it is passed over here and left to the parse.
    if (arg == "--config" && i + 1 < argc) {
      path = argv[++i];
    } else if (arg.rfind("--config=", 0) == 0) {
      path = std::string(arg.substr(9));
    } else {
      continue;
    }
    const std::string shown = WithControlPictures(path);
    // stat follows symbolic links, so a link to a regular file passes. The type is tested before
    // the size, which means little for a device or a FIFO. A file of exactly 1048576 bytes is
    // still accepted.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "--config: cannot read " + shown + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "--config: " + shown + " is not a regular file";
    if (info.st_size > kMostBytes) return "--config: " + shown + " is larger than 1 MiB: not a config file";
    if (access(path.c_str(), R_OK) != 0)
      return "--config: cannot read " + shown + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

std::string WithOrigin(const std::string& Text, const ConfigOrigins& Origins) {
  constexpr std::string_view kStart = "zelkor-cli: --";
  if (Text.rfind(kStart, 0) != 0) return Text;
  const size_t colon = Text.find(':', kStart.size());
  if (colon == std::string::npos) return Text;
  // kStart is 14 characters long, and stepping back 2 takes in the dashes that the map's keys
  // carry. In "zelkor-cli: --jobs: bad" the colon is at 18, so 6 characters from 12 give "--jobs".
  const auto origin = Origins.find(Text.substr(kStart.size() - 2, colon - kStart.size() + 2));
  if (origin == Origins.end()) return Text;
  return "zelkor-cli: " + origin->second + ": " + Text.substr(kStart.size() - 2);
}

}  // namespace zelkor::cli
