#pragma once
// A password in a site's URL is shown to nobody but the program's user: lists,
// details and exports write it as ***, the index keeps none, and the process's own command line,
// which every local user can read, loses it once the sites are read.
#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

// The URL with the password of its user part, when it has one, written as ***:
// "ftp://joe:secret@host/" gives "ftp://joe:***@host/".
std::string HidePassword(std::string_view url);
// The URL without the password of its user part (the user stays):
// "ftp://joe:secret@host/" gives "ftp://joe@host/". What the index keeps.
std::string WithoutPassword(std::string_view url);

// Where the password is in a site as a user gives it (ReadSiteUrl's reading:
// the scheme optional, the authority up to the first '/', the user part up to
// its last '@', the password after its first ':'); length 0 when it has none.
struct TextSpan {
  std::size_t at = 0;
  std::size_t length = 0;
};
TextSpan GivenPasswordSpan(std::string_view given);

// Overwrites, in place and at the same length, the password of the site given
// in arg with '*': arg is a command-line argument, shown by ps and
// /proc/PID/cmdline for the process's whole life.
void MaskGivenPassword(char* arg);

}  // namespace qb
