// kesp-support: the support of every branch of a best tree, and what the replicates that
// disagree hold instead, in one command.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "support/support_command.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kesp_support::RunSupport(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // The job's private folder and lock went with the run's unwinding.
    std::cerr << "kesp-support: out of memory\n";
    return 1;
  }
}
