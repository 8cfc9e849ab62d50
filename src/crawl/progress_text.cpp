/*
 * Turns a crawl's counters and elapsed time into one line of text. ProgressText builds the line
 * from the smaller helpers and leaves out the skipped, failed and empty counts while they are
 * zero. The time left appears only once SecondsLeft can give a figure.
 */
#include "crawl/progress_text.h"

#include <cmath>
#include <cstdio>

namespace zelkor {

std::string GroupedNumber(int64_t Value) {
  const std::string digits = std::to_string(Value < 0 ? -Value : Value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits from it to the end are a multiple of three: in
    // 2498 that is at i = 1, giving 2,498.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return Value < 0 ? "-" + text : text;
}

std::string CountOf(int64_t Count, const char* One, const char* Many) {
  return GroupedNumber(Count) + " " + (Count == 1 ? One : Many);
}

std::string ClockText(double Seconds) {
  // NaN, infinite and negative times show as 0:00. Rounding comes before the split, so 59.6 gives
  // 1:00 and not 0:60.
  const long total = std::isfinite(Seconds) && Seconds > 0 ? std::lround(Seconds) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::optional<double> SecondsLeft(const CrawlProgress& Now, double Elapsed) {
  if (Now.SubjectCount <= 0 || Now.SubjectsDone <= 0 || Elapsed <= 0) return std::nullopt;
  // The subject under way counts by the share of its classes done.
  double done = Now.SubjectsDone;
  if (Now.SubjectsDone < Now.SubjectCount && Now.ClassCount > 0) {
    done += static_cast<double>(Now.ClassesDone) / Now.ClassCount;
  }
  // With 2 of 4 subjects and 5 of 10 classes done, the fraction is 2.5 / 4 = 0.625; after 100
  // seconds, 100 * 0.375 / 0.625 leaves 60.
  const double fraction = done / Now.SubjectCount;
  if (fraction >= 1) return 0.0;
  return Elapsed * (1 - fraction) / fraction;
}

std::string ProgressText(const CrawlProgress& Now, double Elapsed) {
  std::string text = Now.SubjectCount > 0 ? "subjects " + GroupedNumber(Now.SubjectsDone) + "/" +
                                                GroupedNumber(Now.SubjectCount)
                                          : std::string("reading the department pages");
  text += ", " + CountOf(Now.RowsWritten + Now.ClassesSkipped, "class", "classes") + ", " +
          CountOf(Now.RowsWritten, "row", "rows");
  if (Now.ClassesSkipped > 0) text += ", " + GroupedNumber(Now.ClassesSkipped) + " skipped";
  if (Now.FailedDownloads > 0) text += ", " + GroupedNumber(Now.FailedDownloads) + " failed";
  if (Now.EmptyClassPages > 0) text += ", " + GroupedNumber(Now.EmptyClassPages) + " empty";
  char rate[48];
  std::snprintf(rate, sizeof rate, ", %.1f pages/s",
                Elapsed > 0 ? static_cast<double>(Now.PagesFetched) / Elapsed : 0.0);
  text += rate;
  text += ", " + ClockText(Elapsed) + " elapsed";
  if (const auto left = SecondsLeft(Now, Elapsed)) text += ", about " + ClockText(*left) + " left";
  return text;
}

}  // namespace zelkor
