#include "core/password_text.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {
// The password in the authority that begins at start and ends at the first of
// ends: the user part ends at its last '@', the password after its first ':'.
TextSpan PasswordIn(std::string_view text, std::size_t start, const char* ends) {
  const std::size_t end = std::min(text.find_first_of(ends, start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return {start + colon + 1, at - colon - 1};
}

// A stored URL's: the scheme is there, and a query or fragment ends the authority too.
TextSpan PasswordSpan(std::string_view url) {
  const std::size_t scheme = url.find("://");
  return scheme == std::string_view::npos ? TextSpan{} : PasswordIn(url, scheme + 3, "/?#");
}
}  // namespace

std::string HidePassword(std::string_view url) {
  const TextSpan password = PasswordSpan(url);
  if (password.length == 0) return std::string(url);
  return std::string(url.substr(0, password.at)) + "***" +
         std::string(url.substr(password.at + password.length));
}

std::string WithoutPassword(std::string_view url) {
  const TextSpan password = PasswordSpan(url);
  if (password.at == 0) return std::string(url);
  // The ':' before it goes too: "ftp://joe:secret@host/" gives "ftp://joe@host/".
  return std::string(url.substr(0, password.at - 1)) +
         std::string(url.substr(password.at + password.length));
}

TextSpan GivenPasswordSpan(std::string_view given) {
  const std::size_t scheme = given.find("://");
  return PasswordIn(given, scheme == std::string_view::npos ? 0 : scheme + 3, "/");
}

void MaskGivenPassword(char* arg) {
  if (!arg) return;
  const TextSpan span = GivenPasswordSpan(arg);
  std::memset(arg + span.at, '*', span.length);
}

}  // namespace qb
