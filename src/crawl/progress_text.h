// Words for where a crawl stands and how it ended, for the window's status bar
// and the companion's progress line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crawl/crawl_host.h"

namespace zelkor {

// 2498 as "2,498".
std::string GroupedNumber(int64_t Value);
// "3 classes", "1 class": Count grouped, with the word that fits it.
std::string CountOf(int64_t Count, const char* One, const char* Many);
// Seconds as "0:07", "12:34" or "1:02:03".
std::string ClockText(double Seconds);
// About how many seconds are left, from the fraction of subjects done; none
// before the first subject is done.
std::optional<double> SecondsLeft(const CrawlProgress& Now, double Elapsed);
// One line on a crawl under way: the phase or subjects done of all, classes,
// rows, skipped and failed, pages per second, elapsed and (once known) left.
std::string ProgressText(const CrawlProgress& Now, double Elapsed);

}  // namespace zelkor
