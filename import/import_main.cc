// kesp-import: converts other programs' bootstrap trees into a tree file for KESP.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "import/import_command.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kesp_import::RunImport(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "kesp-import: out of memory\n";
    return 1;
  }
}
