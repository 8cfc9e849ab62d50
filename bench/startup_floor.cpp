// The floor of a start-up: a C++ program that prints one line through
// iostreams and links only SQLite, the one library `history trend`, `history
// diff` and `--version` need (bench/startup.sh times zelkor-cli against it).
#include <sqlite3.h>

#include <iostream>

int main() {
  std::cout << "startup_floor " << sqlite3_libversion() << '\n';
  return 0;
}
