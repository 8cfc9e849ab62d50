/*
 * Checks that libcurl's functions, reached through one table of pointers, can be called, and that
 * a library that fails to load is reported by an exception whose text names the file, the reason
 * and the package to install.
 */
#include "net/curl_library.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor {
namespace {

TEST(CurlLibrary, OpenedOnceAndItsFunctionsWork) {
  const CurlLibrary& Library = Curl();
  // The addresses are compared, so a second call that loaded the library again into another object
  // would fail here.
  EXPECT_EQ(&Curl(), &Library);
  CURLU* const Url = Library.Url();
  ASSERT_NE(Url, nullptr);
  ASSERT_EQ(Library.UrlSet(Url, CURLUPART_URL, "http://Bulletin.example.edu:8080/subj/", 0), CURLUE_OK);
  char* Host = nullptr;
  ASSERT_EQ(Library.UrlGet(Url, CURLUPART_HOST, &Host, 0), CURLUE_OK);
  EXPECT_EQ(std::string(Host), "Bulletin.example.edu");
  // The host string is an allocation of its own, apart from the URL handle, so each is released
  // separately.
  Library.Free(Host);
  Library.UrlCleanup(Url);
  EXPECT_EQ(std::string(Library.EasyStrerror(CURLE_COULDNT_CONNECT)), "Couldn't connect to server");
}

TEST(CurlLibrary, WhatCannotBeLoadedSaysWhyAndWhatToInstall) {
  const struct {
    const char* FileName;
    const char* Why;
  } Cases[] = {
      {"libzelkor-no-such-library.so.4", "cannot open shared object file"},
      // A library that opens but is not libcurl lacks its first function.
      {"libc.so.6", "curl_global_init"},
  };
  for (const auto& [FileName, Why] : Cases) {
    SCOPED_TRACE(FileName);
    try {
      (void)LoadCurlLibrary(FileName);
      ADD_FAILURE() << "loaded";
    } catch (const LibraryUnavailable& E) {
      const std::string Text = E.what();
      // A search that may start only at position 0 is a prefix check.
      EXPECT_EQ(Text.rfind(std::string("cannot load libcurl (") + FileName + "): ", 0), 0u) << Text;
      EXPECT_NE(Text.find(Why), std::string::npos) << Text;
      const std::string Remedy = "; install the libcurl4 package";
      EXPECT_EQ(Text.substr(Text.size() - Remedy.size()), Remedy) << Text;
    }
  }
}

}  // namespace
}  // namespace zelkor
