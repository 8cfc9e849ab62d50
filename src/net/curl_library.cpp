/*
 * Fills a table of libcurl function pointers at run time and hands the same table to every caller
 * of Curl(). The first call goes through LoadOnce to LoadCurlLibrary, and its outcome, table or
 * error text, is kept for later calls.
 */
#include "net/curl_library.h"

#include <string>
#include <variant>

namespace zelkor {
namespace {

// The library, or why there is none: what every call of Curl() answers.
using Loaded = std::variant<CurlLibrary, std::string>;

// Turns a LibraryUnavailable into a value, because an exception leaving a static's initializer
// would leave it unset and the next Curl() would load again.
Loaded LoadOnce() {
  try {
    return LoadCurlLibrary(kCurlLibraryName);
  } catch (const LibraryUnavailable& E) {
    return std::string(E.what());
  }
}

}  // namespace

CurlLibrary LoadCurlLibrary(const char* FileName) {
  SharedLibrary Library(FileName, "libcurl", "libcurl4");
  CurlLibrary L;
  // The compiler cannot check that a name matches its field: a wrong pairing builds, then calls
  // one function through another's type. A new function needs a field in CurlLibrary and a line
  // here.
  Library.Find("curl_global_init", L.GlobalInit);
  Library.Find("curl_free", L.Free);
  Library.Find("curl_getdate", L.GetDate);
  Library.Find("curl_slist_append", L.SlistAppend);
  Library.Find("curl_slist_free_all", L.SlistFreeAll);
  Library.Find("curl_easy_init", L.EasyInit);
  Library.Find("curl_easy_cleanup", L.EasyCleanup);
  Library.Find("curl_easy_setopt", L.EasySetopt);
  Library.Find("curl_easy_getinfo", L.EasyGetinfo);
  Library.Find("curl_easy_pause", L.EasyPause);
  Library.Find("curl_easy_strerror", L.EasyStrerror);
  Library.Find("curl_multi_init", L.MultiInit);
  Library.Find("curl_multi_cleanup", L.MultiCleanup);
  Library.Find("curl_multi_setopt", L.MultiSetopt);
  Library.Find("curl_multi_add_handle", L.MultiAddHandle);
  Library.Find("curl_multi_remove_handle", L.MultiRemoveHandle);
  Library.Find("curl_multi_perform", L.MultiPerform);
  Library.Find("curl_multi_poll", L.MultiPoll);
  Library.Find("curl_multi_wakeup", L.MultiWakeup);
  Library.Find("curl_multi_info_read", L.MultiInfoRead);
  Library.Find("curl_multi_strerror", L.MultiStrerror);
  Library.Find("curl_share_init", L.ShareInit);
  Library.Find("curl_share_cleanup", L.ShareCleanup);
  Library.Find("curl_share_setopt", L.ShareSetopt);
  Library.Find("curl_url", L.Url);
  Library.Find("curl_url_cleanup", L.UrlCleanup);
  Library.Find("curl_url_set", L.UrlSet);
  Library.Find("curl_url_get", L.UrlGet);
  Library.Find("curl_url_strerror", L.UrlStrerror);
  // Reached only once every function is found; the pointers in L outlive the local Library, so the
  // code they point to must stay loaded.
  Library.Keep();
  return L;
}

const CurlLibrary& Curl() {
  // A function-local static: loaded exactly once, whichever thread asks first.
  static const Loaded Library = LoadOnce();
  // A held string means the load failed; each call throws a new exception with that text.
  if (const auto* Why = std::get_if<std::string>(&Library)) throw LibraryUnavailable(*Why);
  return std::get<CurlLibrary>(Library);
}

}  // namespace zelkor
