// The command line of the interpreter's start on Windows: the program, "/C" and the command
// text unsplit. Pure: no Windows header, so the round trip is tested on every host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace owl::host::windows {

// The command line for CreateProcessW: the program's path quoted, "/C", and the text as it is,
// so that the child reads exactly the text back with command_text. Nothing when no command
// line can carry them: a path holding a quote or a NUL, a text holding a NUL, or more than
// CreateProcessW's 32,767 characters in all.
std::optional<std::u16string> interpreter_command_line(std::u16string_view program,
                                                       std::u16string_view text);

// The command text of a child's unsplit command line (GetCommandLineW): what follows its own
// program name, the blanks after it, "/C" (or "/c") and one blank. Nothing when there is no
// "/C" there.
std::optional<std::u16string_view> command_text(std::u16string_view command_line);

// The command text's bytes as a Windows command line carries them: ASCII as it is, bytes
// 128 to 255 as their code page 437 characters.
std::u16string command_text_units(std::string_view bytes);
// And back: nothing when a unit stands for no byte.
std::optional<std::string> command_text_bytes(std::u16string_view units);

}  // namespace owl::host::windows
