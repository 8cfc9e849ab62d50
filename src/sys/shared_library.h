// A shared library opened when first needed rather than linked, so that a
// program start that never needs it does not pay for loading it and what it
// brings (libcurl's twenty libraries, libxml2's ICU). Callers keep a table of
// its functions, each typed as the library's header declares it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace zelkor {

// A library cannot be used: what() says why and what to do, "cannot load
// libcurl (libcurl.so.4): <the loader's words>; install the libcurl4 package".
class LibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Opens FileName (Name being how people call it, Package the Debian package
  // that installs it, for the message); throws LibraryUnavailable.
  SharedLibrary(const char* FileName, std::string Name, std::string Package);

  // Sets Slot to the function Symbol of the library; throws LibraryUnavailable
  // when it has none.
  template <typename Function>
  void Find(const char* Symbol, Function*& Slot) {
    Slot = reinterpret_cast<Function*>(Address(Symbol));
  }

  // Leaves the library loaded for the rest of the process, once every
  // function is found (else it is closed when this goes).
  void Keep();

 private:
  void* Address(const char* Symbol);
  [[noreturn]] void Fail(const std::string& Why) const;

  std::string FileName_;
  std::string Name_;
  std::string Package_;
  std::unique_ptr<void, int (*)(void*)> Handle_;
};

}  // namespace zelkor
