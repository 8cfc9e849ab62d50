// zelkor-cli diff: compares two harvests.
#pragma once

namespace zelkor::cli {

// Runs "diff OLD.csv NEW.csv [--key FIELD,...] [--format human|csv]"; argv[0]
// is "diff". Returns like diff(1): 0 when the harvests hold the same
// sections, 1 when they differ, 2 on trouble (usage, a file that cannot be
// read or is not a harvest).
int RunDiff(int argc, char** argv);

}  // namespace zelkor::cli
