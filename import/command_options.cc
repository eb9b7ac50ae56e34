#include "import/command_options.h"

namespace kesp_import {

bool TakeValue(const std::vector<std::string>& args, std::size_t* k, const std::string& name,
               std::string* value, std::string* error) {
  const std::string& arg = args[*k];
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  if (*k + 1 >= args.size()) {
    *error = "option " + name + " needs a value";
    return false;
  }
  *k += 1;
  *value = args[*k];
  return true;
}

bool ParseCount(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

bool Matches(const std::string& arg, const std::string& name) {
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                         arg[name.size()] == '=');
}

}  // namespace kesp_import
