#include "core/password_text.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {
// The password of a stored URL's user part, after its ':'; length 0 when none.
TextSpan PasswordSpan(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  // The user part ends at the authority's last '@'; its password after its first ':'.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return {start + colon + 1, at - colon - 1};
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
  std::size_t start = 0;
  if (const std::size_t scheme = given.find("://"); scheme != std::string_view::npos)
    start = scheme + 3;
  const std::size_t end = std::min(given.find('/', start), given.size());
  const std::string_view authority = given.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return {start + colon + 1, at - colon - 1};
}

void MaskGivenPassword(char* arg) {
  if (!arg) return;
  const TextSpan span = GivenPasswordSpan(arg);
  std::memset(arg + span.at, '*', span.length);
}

}  // namespace qb
