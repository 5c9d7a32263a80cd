#include "net/ftp_url.h"

#include <gtest/gtest.h>

#include <string>

#include "core/url_text.h"

using namespace qb;

namespace {

struct UrlCase {
  const char* url;
  const char* user;
  const char* password;
  const char* host;
  int32_t port;
  const char* path;
};

TEST(ParseFtpUrl, SplitsEveryForm) {
  const UrlCase cases[] = {
      {"ftp://bob:secret@ftp.example.org:2121/pub/", "bob", "secret", "ftp.example.org", 2121,
       "/pub/"},
      {"ftp://ftp.example.org/pub", "anonymous", AnonymousPassword, "ftp.example.org", 21, "/pub"},
      {"ftp://ftp.example.org", "anonymous", AnonymousPassword, "ftp.example.org", 21, "/"},
      {"ftp://host:99", "anonymous", AnonymousPassword, "host", 99, "/"},
      {"ftp://host:abc/x/", "anonymous", AnonymousPassword, "host", 0, "/x/"},
      // Login, host and port come from before the first "/" alone: a folder
      // name holding "@" and ":" names no other server.
      {"ftp://host/a:b@c/", "anonymous", AnonymousPassword, "host", 21, "/a:b@c/"},
      {"ftp://127.0.0.2:2121/pub/users/john@127.0.0.3:2125/", "anonymous", AnonymousPassword,
       "127.0.0.2", 2121, "/pub/users/john@127.0.0.3:2125/"},
      {"ftp://127.0.0.2:2121/pub/x:y@127.0.0.3:2125/", "anonymous", AnonymousPassword, "127.0.0.2",
       2121, "/pub/x:y@127.0.0.3:2125/"},
      // The last "@" of the login ends it: a decoded password may hold one.
      {"ftp://bob:p@ss@host/", "bob", "p@ss", "host", 21, "/"},
      // The login's escaped "@", ":", "/" and "%" reach the server decoded;
      // other escapes were decoded on reading, so they are the login's own.
      {"ftp://me%40x.org:p%40s%3as%2Fw@host/", "me@x.org", "p@s:s/w", "host", 21, "/"},
      {"ftp://a%3Ab%2f:100%25%zz%4@host/", "a:b/", "100%%zz%4", "host", 21, "/"},
      // A user without a password.
      {"ftp://bob@host/pub/", "bob", "", "host", 21, "/pub/"},
      // A ":" after the first "/" is not a port.
      {"ftp://host/x:1/", "anonymous", AnonymousPassword, "host", 21, "/x:1/"},
      {"ftp:/", "anonymous", AnonymousPassword, "", 21, "/"},
      // IPv6 literals: the colons inside the brackets are the address's.
      {"ftp://[::1]:2121/pub/", "anonymous", AnonymousPassword, "::1", 2121, "/pub/"},
      {"ftp://[2001:db8::7]/", "anonymous", AnonymousPassword, "2001:db8::7", 21, "/"},
      {"ftp://[fe80::1]", "anonymous", AnonymousPassword, "fe80::1", 21, "/"},
      {"ftp://bob:pw@[::1]:21/x/", "bob", "pw", "::1", 21, "/x/"},
      // No closing bracket: read as a name, as before.
      {"ftp://[::1/pub/", "anonymous", AnonymousPassword, "[", 0, "/pub/"},
      // Brackets hold an address only: a slash or colon in them stays out of the host.
      {"ftp://[a/b:1]/x", "anonymous", AnonymousPassword, "[a", 21, "/b:1]/x"},
      {"ftp://[h:x]:21/", "anonymous", AnonymousPassword, "[h", 0, "/"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    FtpUrlParts parts;
    ParseFtpUrl(c.url, parts);
    EXPECT_STREQ(parts.user, c.user);
    EXPECT_STREQ(parts.password, c.password);
    EXPECT_STREQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_STREQ(parts.path, c.path);
  }
}

// A login read from what a user typed logs in as typed.
TEST(ParseFtpUrl, ALoginKeptEscapedIsSentAsTyped) {
  const std::string kept = ReadSiteUrl("ftp://me%40x.org:p%40ss:w%2Frd%2540@host/pub/").url;
  ASSERT_FALSE(kept.empty());
  FtpUrlParts parts;
  ParseFtpUrl(kept.c_str(), parts);
  EXPECT_STREQ(parts.user, "me@x.org");
  EXPECT_STREQ(parts.password, "p@ss:w/rd%40");  // its own "%40" stays as typed
  EXPECT_STREQ(parts.host, "host");
  EXPECT_STREQ(parts.path, "/pub/");
}

TEST(ParseFtpUrl, OutputsAreBounded) {
  const std::string user(200, 'u'), password(200, 'p'), host(300, 'h'), path(900, 'd');
  FtpUrlParts parts;
  ParseFtpUrl(("ftp://" + user + ":" + password + "@h/").c_str(), parts);
  EXPECT_EQ(std::string(parts.user), user.substr(0, 79));
  EXPECT_EQ(std::string(parts.password), password.substr(0, 79));
  ParseFtpUrl(("ftp://" + host).c_str(), parts);
  EXPECT_EQ(std::string(parts.host), host.substr(0, 119));
  const std::string address(300, 'a');
  ParseFtpUrl(("ftp://[" + address + "]:21/").c_str(), parts);
  EXPECT_EQ(std::string(parts.host), address.substr(0, 119));
  ParseFtpUrl(("ftp://h/" + path).c_str(), parts);
  // The URL itself is read to 499 characters: "ftp://h" takes 7 of them.
  EXPECT_EQ(std::string(parts.path), "/" + path.substr(0, 499 - 8));
}

// One key per server, whoever logs in and whatever the host's case or path.
TEST(ServerKey, HostCaseFoldedWithPortWithoutUser) {
  EXPECT_EQ(ServerKey("ftp://Files.Example.ORG/pub/"), "files.example.org:21");
  EXPECT_EQ(ServerKey("ftp://anna:secret@FILES.example.org:21/a"),
            ServerKey("ftp://files.example.org/b"));
  EXPECT_EQ(ServerKey("ftp://files.example.org:2121/"), "files.example.org:2121");
  EXPECT_NE(ServerKey("ftp://files.example.org:2121/"), ServerKey("ftp://files.example.org/"));
  EXPECT_EQ(ServerKey("ftps://files.example.org/"), "files.example.org:990");
  EXPECT_EQ(ServerKey("ftp://[::1]:2100/x"), "::1:2100");
  FtpUrlParts parts;
  ParseFtpUrl("ftp://u@Host:99/x", parts);
  EXPECT_EQ(ServerKey(parts), "host:99");
}

}  // namespace
