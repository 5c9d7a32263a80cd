#include "core/password_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/url_text.h"

namespace {

// The password as ReadSiteUrl reads it is the part overwritten, and only it:
// the rest must still show what the program was given.
TEST(MaskGivenPassword, OverwritesThePasswordAtTheSameLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://joe:s3cret@host/pub/", "ftp://joe:******@host/pub/"},
      {"joe:pw@host:2121", "joe:**@host:2121"},
      {"  FTP://joe:se:cret@host", "  FTP://joe:*******@host"},
      {"ftp://u:p@ss@host/a", "ftp://u:****@host/a"},
      {"ftp://u:p%40ss@host/", "ftp://u:******@host/"},
      {"ftp://u:p?x#y@host/", "ftp://u:*****@host/"},
      {"ftp://joe@host/", "ftp://joe@host/"},
      {"ftp://joe:@host/", "ftp://joe:@host/"},
      {"ftp://host:21/pub/a:b@c.txt", "ftp://host:21/pub/a:b@c.txt"},
      {"host/a:b@c", "host/a:b@c"},
      {"", ""},
  };
  for (const auto& [given, masked] : cases) {
    std::string arg = given;
    qb::MaskGivenPassword(arg.data());
    EXPECT_EQ(arg, masked) << given;
    // Where the site reader finds a password, none of it is left.
    const std::string url = qb::ReadSiteUrl(given).url;
    const std::string authority =
        url.substr(0, url.find('/', 6)).substr(std::min<std::size_t>(6, url.size()));
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.substr(0, at == std::string::npos ? 0 : at).find(':');
    if (colon != std::string::npos && colon + 1 < at) {
      EXPECT_EQ(arg.find(authority.substr(colon + 1, at - colon - 1)), std::string::npos) << given;
    }
  }
}

}  // namespace

TEST(WithoutPassword, DropsThePasswordAndItsColonOnly) {
  EXPECT_EQ(qb::WithoutPassword("ftp://joe:secret@host:2121/a:b@c/"), "ftp://joe@host:2121/a:b@c/");
  EXPECT_EQ(qb::WithoutPassword("ftp://joe:p@ss@host/"), "ftp://joe@host/");
  EXPECT_EQ(qb::WithoutPassword("ftp://joe@host/"), "ftp://joe@host/");
  EXPECT_EQ(qb::WithoutPassword("ftp://host/x:y@z/"), "ftp://host/x:y@z/");
  EXPECT_EQ(qb::WithoutPassword("ftp://joe:@host/"), "ftp://joe@host/");
}
