/*
 * Joins a host name fixed at compile time with the two bulletin paths; the build stops if no host
 * is configured.
 */
#include "crawl/bulletin_defaults.h"

#ifndef ZELKOR_BULLETIN_HOST
#error "ZELKOR_BULLETIN_HOST must name the bulletin server (a CMake cache variable)"
#endif

namespace zelkor {

std::string DefaultSubjectsURL() {
  return std::string("http://") + ZELKOR_BULLETIN_HOST + "/cu/bulletin/uwb/subj/";
}

std::string DefaultDepartmentsURL() {
  return std::string("http://") + ZELKOR_BULLETIN_HOST + "/cu/bulletin/uwb/sel/";
}

}  // namespace zelkor
