// DOS names on the virtual drive C:. Pure: text in, parsed name or DOS error out. Shared by
// open_binary, look_up and owlcmd, so every program reads a name the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace owl::dos {

struct Name {
  int error = 0;                        // 0, or 64 (bad name) / 68 (other drive, device word)
  bool device = false;                  // begins with a device word and a colon (error 68)
  std::vector<std::string> components;  // below the root, "." and ".." resolved, 8+3 cut,
                                        // case as typed
  std::string qualified;                // "C:\DIR\NAME.EXT", upper case
};

// Parses a name relative to the root of C: (the current directory is the root). The empty
// text is not a name (error 64 here; open_binary reports 52 before it gets here); nor is a
// name that ends in a separator or names the root folder: a file name is required (64).
Name parse_name(std::string_view text);

}  // namespace owl::dos
