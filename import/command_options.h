// The options of the companions' command lines: "--name VALUE" or "--name=VALUE", and whole
// numbers given as option values.
#ifndef KESP_IMPORT_COMMAND_OPTIONS_H_
#define KESP_IMPORT_COMMAND_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kesp_import {

// Takes the value of the option args[*k] named `name`: behind its '=' ("--taxa=F"), or the
// next argument, and then *k is moved onto it. False, with *error set, when no value follows.
bool TakeValue(const std::vector<std::string>& args, std::size_t* k, const std::string& name,
               std::string* value, std::string* error);

// Whether `arg` is the option `name`, alone or with its value behind '='.
bool Matches(const std::string& arg, const std::string& name);

// A whole number from 0, in at most 9 decimal digits and nothing else.
bool ParseCount(const std::string& text, long* value);

}  // namespace kesp_import

#endif  // KESP_IMPORT_COMMAND_OPTIONS_H_
