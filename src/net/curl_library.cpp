#include "net/curl_library.h"

#include <dlfcn.h>

#include <memory>
#include <variant>

namespace zelkor {
namespace {

std::string Unavailable(const char* FileName, const std::string& Why) {
  return std::string("cannot load libcurl (") + FileName + "): " + Why + "; install the libcurl4 package";
}

// Sets Slot to the function Name of Library, or throws.
template <typename Function>
void Find(void* Library, const char* FileName, const char* Name, Function*& Slot) {
  (void)dlerror();
  void* const Address = dlsym(Library, Name);
  if (!Address) {
    const char* Why = dlerror();
    throw CurlUnavailable(Unavailable(FileName, Why ? Why : std::string(Name) + " is missing"));
  }
  Slot = reinterpret_cast<Function*>(Address);
}

// The library, or why there is none: what every call of Curl() answers.
using Loaded = std::variant<CurlLibrary, std::string>;

Loaded LoadOnce() {
  try {
    return LoadCurlLibrary(kCurlLibraryName);
  } catch (const CurlUnavailable& E) {
    return std::string(E.what());
  }
}

}  // namespace

CurlLibrary LoadCurlLibrary(const char* FileName) {
  // RTLD_LOCAL: its symbols, and those of what it brings, stay out of the
  // program's own look-ups. Never closed: handles and the TLS library's state
  // outlive any one user.
  std::unique_ptr<void, int (*)(void*)> Opened(dlopen(FileName, RTLD_NOW | RTLD_LOCAL), &dlclose);
  if (!Opened) {
    const char* Why = dlerror();
    throw CurlUnavailable(Unavailable(FileName, Why ? Why : "not found"));
  }
  void* const Library = Opened.get();
  CurlLibrary L;
  Find(Library, FileName, "curl_global_init", L.GlobalInit);
  Find(Library, FileName, "curl_free", L.Free);
  Find(Library, FileName, "curl_getdate", L.GetDate);
  Find(Library, FileName, "curl_slist_append", L.SlistAppend);
  Find(Library, FileName, "curl_slist_free_all", L.SlistFreeAll);
  Find(Library, FileName, "curl_easy_init", L.EasyInit);
  Find(Library, FileName, "curl_easy_cleanup", L.EasyCleanup);
  Find(Library, FileName, "curl_easy_setopt", L.EasySetopt);
  Find(Library, FileName, "curl_easy_getinfo", L.EasyGetinfo);
  Find(Library, FileName, "curl_easy_pause", L.EasyPause);
  Find(Library, FileName, "curl_easy_strerror", L.EasyStrerror);
  Find(Library, FileName, "curl_multi_init", L.MultiInit);
  Find(Library, FileName, "curl_multi_cleanup", L.MultiCleanup);
  Find(Library, FileName, "curl_multi_setopt", L.MultiSetopt);
  Find(Library, FileName, "curl_multi_add_handle", L.MultiAddHandle);
  Find(Library, FileName, "curl_multi_remove_handle", L.MultiRemoveHandle);
  Find(Library, FileName, "curl_multi_perform", L.MultiPerform);
  Find(Library, FileName, "curl_multi_poll", L.MultiPoll);
  Find(Library, FileName, "curl_multi_wakeup", L.MultiWakeup);
  Find(Library, FileName, "curl_multi_info_read", L.MultiInfoRead);
  Find(Library, FileName, "curl_multi_strerror", L.MultiStrerror);
  Find(Library, FileName, "curl_share_init", L.ShareInit);
  Find(Library, FileName, "curl_share_cleanup", L.ShareCleanup);
  Find(Library, FileName, "curl_share_setopt", L.ShareSetopt);
  Find(Library, FileName, "curl_url", L.Url);
  Find(Library, FileName, "curl_url_cleanup", L.UrlCleanup);
  Find(Library, FileName, "curl_url_set", L.UrlSet);
  Find(Library, FileName, "curl_url_get", L.UrlGet);
  Find(Library, FileName, "curl_url_strerror", L.UrlStrerror);
  (void)Opened.release();
  return L;
}

const CurlLibrary& Curl() {
  // A function-local static: loaded exactly once, whichever thread asks first.
  static const Loaded Library = LoadOnce();
  if (const auto* Why = std::get_if<std::string>(&Library)) throw CurlUnavailable(*Why);
  return std::get<CurlLibrary>(Library);
}

}  // namespace zelkor
