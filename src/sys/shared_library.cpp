#include "sys/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace zelkor {

SharedLibrary::SharedLibrary(const char* FileName, std::string Name, std::string Package)
    : FileName_(FileName),
      Name_(std::move(Name)),
      Package_(std::move(Package)),
      // RTLD_LOCAL: its symbols, and those of what it brings, stay out of the
      // program's own look-ups.
      Handle_(dlopen(FileName, RTLD_NOW | RTLD_LOCAL), &dlclose) {
  if (!Handle_) {
    const char* Why = dlerror();
    Fail(Why ? Why : "not found");
  }
}

void* SharedLibrary::Address(const char* Symbol) {
  (void)dlerror();
  void* const Found = dlsym(Handle_.get(), Symbol);
  if (!Found) {
    const char* Why = dlerror();
    Fail(Why ? std::string(Why) : std::string(Symbol) + " is missing");
  }
  return Found;
}

void SharedLibrary::Keep() {
  // Never closed: what it made (handles, a TLS library's state) outlives any one user.
  (void)Handle_.release();
}

void SharedLibrary::Fail(const std::string& Why) const {
  throw LibraryUnavailable("cannot load " + Name_ + " (" + FileName_ + "): " + Why + "; install the " +
                           Package_ + " package");
}

}  // namespace zelkor
