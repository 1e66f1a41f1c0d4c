// owlcmd's command text in the forms a user types it, for both hosts: on Linux as a shell
// hands them over (the arguments after the program's name), on Windows as the unsplit command
// line after the program's name. Each is run in a demo folder of owlpatch's.
#pragma once

#include <string>
#include <vector>

namespace owl::testing {

struct CommandForm {
  const char* what;
  std::vector<std::string> arguments;  // Linux
  const char* line;                    // Windows, after "owlcmd.exe "
  int status;
  std::string output;  // standard output and error
  bool copied;         // VYR.BAK holds VYR.EXE's bytes afterwards, else it is not there
};

inline const std::vector<CommandForm>& command_forms() {
  const std::string usage = "Usage: owlcmd /C command\r\n";
  const std::string copied = "        1 file(s) copied\r\n";
  static const std::vector<CommandForm> forms = {
      {"quoted",
       {"/C", "\"COPY VYR.EXE VYR.BAK\""},
       "/C \"COPY VYR.EXE VYR.BAK\"",
       0,
       copied,
       true},
      {"one word of the shell",
       {"/C", "COPY VYR.EXE VYR.BAK"},
       "/c COPY VYR.EXE VYR.BAK",
       0,
       copied,
       true},
      {"unquoted",
       {"/C", "COPY", "VYR.EXE", "VYR.BAK"},
       "/C COPY VYR.EXE VYR.BAK",
       0,
       copied,
       true},
      {"quotes inside",
       {"/C", "COPY \"VYR.EXE\" VYR.BAK"},
       "/C COPY \"VYR.EXE\" VYR.BAK",
       1,
       "Invalid file name - \"VYR.EXE\"\r\n",
       false},
      {"a quote at one end only",
       {"/C", "\"COPY VYR.EXE VYR.BAK"},
       "/C \"COPY VYR.EXE VYR.BAK",
       1,
       "Bad command or file name\r\n",
       false},
      {"a lone quote", {"/C", "\""}, "/C \"", 1, "Bad command or file name\r\n", false},
      {"empty (as each host's user types it)", {"/C", ""}, "/C \"\"", 0, "", false},
      {"/C alone", {"/C"}, "/C", 1, usage, false},
  };
  return forms;
}

}  // namespace owl::testing
