// The bulletin's pages as HTML, with the exact markers the crawl searches for.
#pragma once

#include <string>

#include "bulletin_model.h"

namespace zelkor::sample {

std::string DepartmentPageHtml(const DepartmentPage& Page);
// The server-made folder listing of the subject index.
std::string SubjectIndexHtml(const Bulletin& B);
// The server-made folder listing of one subject.
std::string SubjectListingHtml(const Subject& S);
std::string ClassPageHtml(const ClassSection& C, const std::string& SubjectFolder);
// A plain file that a listing names, such as README.txt.
std::string PlainFileText(const std::string& Name, const std::string& Folder);

}  // namespace zelkor::sample
