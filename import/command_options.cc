#include "import/command_options.h"

#include <cstddef>

namespace kesp_import {
namespace {

// How an argument spells an option: not at all, alone (its values follow), or with its value
// joined to it.
enum class Spelling { Other, Alone, Joined };

// The spelling of the option in arg, a joined value in *joined.
Spelling SpellingOf(const CommandOption& option, const std::string& arg, std::string* joined) {
  if (arg == option.name || (!option.shortName.empty() && arg == option.shortName)) {
    return Spelling::Alone;
  }
  if (option.values != 1) return Spelling::Other;
  const std::string& name = option.name;
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *joined = arg.substr(name.size() + 1);  // --name=VALUE
    return Spelling::Joined;
  }
  const std::string& shortName = option.shortName;
  if (!shortName.empty() && arg.size() > shortName.size() &&
      arg.compare(0, shortName.size(), shortName) == 0) {
    *joined = arg.substr(shortName.size());  // -oVALUE
    return Spelling::Joined;
  }
  return Spelling::Other;
}

// The option args[*k] by its row: its values taken from behind it (and *k moved onto the
// last) or from the argument itself.
bool TakeOption(const std::vector<std::string>& args, std::size_t* k,
                const std::vector<CommandOption>& table, std::string* error) {
  const std::string& arg = args[*k];
  for (const CommandOption& option : table) {
    std::string joined;
    Spelling spelling = SpellingOf(option, arg, &joined);
    if (spelling == Spelling::Other) continue;
    if (spelling == Spelling::Joined) return option.take({joined}, error);
    const auto count = static_cast<std::size_t>(option.values);
    if (*k + count >= args.size()) {
      *error = option.missing.empty() ? "option " + arg + " needs a value" : option.missing;
      return false;
    }
    std::vector<std::string> values(args.begin() + static_cast<std::ptrdiff_t>(*k + 1),
                                    args.begin() + static_cast<std::ptrdiff_t>(*k + 1 + count));
    *k += count;
    return option.take(values, error);
  }
  *error = "unknown option " + arg;
  return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandOption>& table,
                      std::vector<std::string>* operands, std::string* error) {
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      operands->push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (!TakeOption(args, &k, table, error)) {
      return false;
    }
  }
  return true;
}

std::string OptionsHelp(const std::vector<CommandOption>& table) {
  std::string help;
  for (const CommandOption& option : table) help += option.help;
  return help;
}

OptionAction SetFlag(bool* flag, bool value) {
  return [flag, value](const std::vector<std::string>&, std::string*) {
    *flag = value;
    return true;
  };
}

OptionAction StoreText(std::string* text) {
  return [text](const std::vector<std::string>& values, std::string*) {
    *text = values.front();
    return true;
  };
}

OptionAction StoreCount(long* count, const std::string& name, const std::string& unit) {
  return [count, name, unit](const std::vector<std::string>& values, std::string* error) {
    if (ParseCount(values.front(), count)) return true;
    *error =
        "option " + name + " needs a whole number of " + unit + ", not '" + values.front() + "'";
    return false;
  };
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

}  // namespace kesp_import
