// The starting values a user sees: the two bulletin URLs and the output file name.
#pragma once

#include <string>

namespace zelkor {

// "http://" + the bulletin host this build was configured with + the path of
// the subject index ("/cu/bulletin/uwb/subj/") or of the department pages
// ("/cu/bulletin/uwb/sel/"). Both end in "/": the crawl appends names directly.
std::string DefaultSubjectsURL();
std::string DefaultDepartmentsURL();

inline constexpr const char* kDefaultOutputName = "registrar.csv";

}  // namespace zelkor
