#include "net/page_fetcher.h"

// Placeholder until the fetcher lands: every download fails with one warning.
namespace zelkor {

struct PageFetcher::Shared {};

PageFetcher::PageFetcher(DownloadWarning Warn, FetchOptions Options)
    : Warn_(std::move(Warn)), Options_(Options), Shared_(std::make_unique<Shared>()) {}
PageFetcher::~PageFetcher() = default;

std::string PageFetcher::DownloadPage(const std::string&) {
  ReportWinException(WinException(-1, "InternetReadFile Failed"));
  return {};
}

void PageFetcher::ReportWinException(const WinException& E) {
  if (Warn_) Warn_(E.Message + ", Error " + std::to_string(E.ErrorCode), "not built yet");
}

}  // namespace zelkor
