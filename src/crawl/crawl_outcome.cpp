/*
 * Words a failed robots.txt fetch and decides whether a crawl's rows may enter the history.
 */
#include "crawl/crawl_outcome.h"

namespace zelkor {

std::string RobotsBlock::Sentence() const {
  return "robots.txt at " + URL + " could not be fetched (" + Reason +
         "), which disallows every page of the site";
}

bool Recordable(const CrawlOutcome& Outcome) {
  using TOutcome = TOutputFile::TOutcome;
  // A finished crawl with 0 rows is refused; Published must be set because recording reads through
  // it.
  return Outcome.RanToEnd && !Outcome.Bulletin && !Outcome.Robots && Outcome.ErrorMessage.empty() &&
         Outcome.Tally.RowsWritten > 0 &&
         (Outcome.Output == TOutcome::Replaced || Outcome.Output == TOutcome::Created) &&
         Outcome.Published != nullptr;
}

}  // namespace zelkor
