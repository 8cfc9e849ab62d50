// curl_floor: fetches a list of URLs one after another with one libcurl easy
// handle, whose connection stays alive between them, and throws the bodies
// away. The least a sequential crawl built on libcurl can spend on the network:
// no parsing, no output, no options beyond the defaults. Against bench/floor
// (raw sockets) it shows what the library itself costs per page.
//
// Usage: curl_floor URLS   (a file of URLs, one a line; - reads standard input)
// Prints "<pages> pages, <bytes> body bytes" to standard error. Exits 1 on a
// failed transfer.
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

size_t Discard(char*, size_t Size, size_t Count, void* Bytes) {
  *static_cast<size_t*>(Bytes) += Size * Count;
  return Size * Count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: curl_floor URLS\n");
    return 2;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (std::string(argv[1]) != "-") {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "curl_floor: cannot read %s\n", argv[1]);
      return 1;
    }
    in = &file;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  size_t bytes = 0;
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  long pages = 0;
  for (std::string url; std::getline(*in, url);) {
    if (url.empty()) continue;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (const CURLcode code = curl_easy_perform(easy); code != CURLE_OK) {
      std::fprintf(stderr, "curl_floor: %s: %s\n", url.c_str(), curl_easy_strerror(code));
      return 1;
    }
    ++pages;
  }
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  std::fprintf(stderr, "%ld pages, %zu body bytes\n", pages, bytes);
  return 0;
}
