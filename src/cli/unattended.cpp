/*
 * Folds the ways a TargetFile write can fail, by result or by std::system_error, into one optional
 * error text.
 */
#include "cli/unattended.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "sys/target_file.h"

namespace zelkor::cli {

std::optional<std::string> WriteSummaryFile(const std::string& Path, const std::string& Text,
                                            const std::function<bool()>& GiveUp) {
  try {
    TargetFile File(Path, GiveUp);
    switch (File.Write(Text)) {
      case WriteEnd::Done:
        break;
      case WriteEnd::GaveUp:
        return std::string("stopped while its reader took nothing");
      case WriteEnd::Failed:
        // The message is copied before File's destructor runs, which could change errno.
        return std::string(std::strerror(errno));
    }
    // Reached only after a complete write; the other cases return with File uncommitted.
    File.Commit();
  } catch (const std::system_error& Error) {
    return std::string(std::strerror(Error.code().value()));
  }
  return std::nullopt;
}

}  // namespace zelkor::cli
