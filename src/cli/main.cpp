#include "cli/run.h"

int main(int argc, char** argv) {
  return zelkor::cli::Run(argc, argv);
}
