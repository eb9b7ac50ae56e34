// The options of the companions' command lines, read by one table: "--name VALUE" or
// "--name=VALUE", "-o VALUE" or "-oVALUE", flags alone, and "--" before operands that begin
// with '-'. Each command declares its options as rows of the table, with their lines of --help.
#ifndef KESP_IMPORT_COMMAND_OPTIONS_H_
#define KESP_IMPORT_COMMAND_OPTIONS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kesp_import {

// What an option does with its values (none for a flag); false with *error set when it does
// not take them.
using OptionAction =
    std::function<bool(const std::vector<std::string>& values, std::string* error)>;

// One row of a command's option table.
struct CommandOption {
  CommandOption(std::string shortSpelling, std::string longSpelling, int valueCount,
                OptionAction action, std::string helpLines, std::string missingMessage = "")
      : shortName(std::move(shortSpelling)),
        name(std::move(longSpelling)),
        values(valueCount),
        take(std::move(action)),
        help(std::move(helpLines)),
        missing(std::move(missingMessage)) {}

  std::string shortName;  // "-o": its value follows, or is joined to it ("-oFILE"); or empty
  std::string name;       // "--output": its value follows, or comes behind '=' ("--output=F")
  int values;             // the arguments it takes: 0, 1, or 2 (which follow it, never joined)
  OptionAction take;
  std::string help;     // its lines of --help as shown, or empty when another row's tell of it
  std::string missing;  // the message when its values are missing, or empty for
                        // "option NAME needs a value"
};

// Reads the arguments after the program name by the table, each option's values handed to its
// row; the other arguments ("-", and all after "--") are appended to *operands in their order.
// False with *error set for an unknown option ("unknown option ARG"), an option without its
// values, or a value an option does not take.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<CommandOption>& table,
                      std::vector<std::string>* operands, std::string* error);

// The lines of --help of the table's options, in the table's order.
std::string OptionsHelp(const std::vector<CommandOption>& table);

// A flag that sets *flag to value.
OptionAction SetFlag(bool* flag, bool value = true);

// An option whose value is stored in *text.
OptionAction StoreText(std::string* text);

// An option whose value is a whole number of `unit` (ParseCount), stored in *count; any other
// value is refused with "option NAME needs a whole number of UNIT, not 'VALUE'".
OptionAction StoreCount(long* count, const std::string& name, const std::string& unit);

// A whole number from 0, in at most 9 decimal digits and nothing else.
bool ParseCount(const std::string& text, long* value);

}  // namespace kesp_import

#endif  // KESP_IMPORT_COMMAND_OPTIONS_H_
