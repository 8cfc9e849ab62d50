// libcurl, opened the first time a URL is parsed or a page fetched rather than
// linked: it brings some twenty libraries (TLS, Kerberos, LDAP, SSH ...) whose
// loading and constructors cost a program that never fetches (--version, the
// history commands) most of its start-up. The code compiles against curl's
// headers as ever and calls each function through the table below.
#pragma once

#include <curl/curl.h>

#include "sys/shared_library.h"

namespace zelkor {

// The functions of libcurl this program calls, each typed as curl's header
// declares it (curl_easy_setopt and the other variadic ones included).
struct CurlLibrary {
  decltype(&::curl_global_init) GlobalInit = nullptr;
  decltype(&::curl_free) Free = nullptr;
  decltype(&::curl_getdate) GetDate = nullptr;
  decltype(&::curl_slist_append) SlistAppend = nullptr;
  decltype(&::curl_slist_free_all) SlistFreeAll = nullptr;

  decltype(&::curl_easy_init) EasyInit = nullptr;
  decltype(&::curl_easy_cleanup) EasyCleanup = nullptr;
  decltype(&::curl_easy_setopt) EasySetopt = nullptr;
  decltype(&::curl_easy_getinfo) EasyGetinfo = nullptr;
  decltype(&::curl_easy_pause) EasyPause = nullptr;
  decltype(&::curl_easy_strerror) EasyStrerror = nullptr;

  decltype(&::curl_multi_init) MultiInit = nullptr;
  decltype(&::curl_multi_cleanup) MultiCleanup = nullptr;
  decltype(&::curl_multi_setopt) MultiSetopt = nullptr;
  decltype(&::curl_multi_add_handle) MultiAddHandle = nullptr;
  decltype(&::curl_multi_remove_handle) MultiRemoveHandle = nullptr;
  decltype(&::curl_multi_perform) MultiPerform = nullptr;
  decltype(&::curl_multi_poll) MultiPoll = nullptr;
  decltype(&::curl_multi_wakeup) MultiWakeup = nullptr;
  decltype(&::curl_multi_info_read) MultiInfoRead = nullptr;
  decltype(&::curl_multi_strerror) MultiStrerror = nullptr;

  decltype(&::curl_share_init) ShareInit = nullptr;
  decltype(&::curl_share_cleanup) ShareCleanup = nullptr;
  decltype(&::curl_share_setopt) ShareSetopt = nullptr;

  decltype(&::curl_url) Url = nullptr;
  decltype(&::curl_url_cleanup) UrlCleanup = nullptr;
  decltype(&::curl_url_set) UrlSet = nullptr;
  decltype(&::curl_url_get) UrlGet = nullptr;
  decltype(&::curl_url_strerror) UrlStrerror = nullptr;
};

// The library's file name, as its package installs it.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// Opens the shared library FileName and finds every function of the table in
// it; throws LibraryUnavailable ("cannot load libcurl (FileName): why; install
// the libcurl4 package") when it cannot be opened or lacks one. The library
// stays loaded for the rest of the process.
CurlLibrary LoadCurlLibrary(const char* FileName);

// libcurl, opened on the first call (from any thread, exactly once); throws
// LibraryUnavailable on this and every later call when it cannot be.
const CurlLibrary& Curl();

}  // namespace zelkor
