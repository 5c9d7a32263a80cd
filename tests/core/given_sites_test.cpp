#include "core/given_sites.h"

#include <gtest/gtest.h>

#include "core/site_table.h"
#include "core/url_text.h"

using namespace qb;

namespace {

TEST(GivenSiteUrl, UrlsAndHostsBecomeFoldersOtherTextIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://ftp.example.org/pub/", "ftp://ftp.example.org/pub/"},
      {"  FTP://Host.Example/pub\r\n", "ftp://Host.Example/pub"},
      {"ftp://host", "ftp://host/"},
      {"ftp://[::1]:2121", "ftp://[::1]:2121/"},
      {"ftp.example.org", "ftp://ftp.example.org/"},
      {"ftp.example.org/pub/", "ftp://ftp.example.org/pub/"},
      {"", nullptr},
      {"   ", nullptr},
      {"http://example.org/", nullptr},
      {"ftp://", nullptr},
      {"ftp:///pub/", nullptr},
      {"/pub/", nullptr},
      {"two words", nullptr},
      {"host\x01", nullptr},
  };
  for (const auto& [line, url] : cases) {
    SCOPED_TRACE(line);
    const std::optional<std::string> got = GivenSiteUrl(line);
    if (url) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, url);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(AddGivenSites, AddsEachSiteOnceAsASearchWould) {
  ResetSites();
  // Lines from another process are checked as the command line is; they come
  // decoded already, so a space is no fault but a control character is.
  EXPECT_EQ(AddGivenSites({"ftp://a.example/pub/", "ftp://b.example/", "ftp://A.example/pub/",
                           "http://c.example/", "ftp://d.example/a\tb", "ftp://d.example/a b",
                           "ftp://e.example:99999/", ""}),
            3);
  EXPECT_EQ(SiteTable.count, 3);
  EXPECT_EQ(SiteAt(0)->status, Waiting);
  EXPECT_STREQ(SiteAt(2)->url, "ftp://d.example/a b/");
  ResetSites();
}

TEST(AddGivenSites, DecodesNothingASecondTime) {
  ResetSites();
  // A folder named "a%20b", as the command line's "a%2520b" gives it.
  const std::optional<std::string> url = GivenSiteUrl("ftp://h.example/a%2520b/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, "ftp://h.example/a%20b/");
  EXPECT_EQ(AddGivenSites({*url}), 1);
  ASSERT_EQ(SiteTable.count, 1);
  EXPECT_STREQ(SiteAt(0)->url, "ftp://h.example/a%20b/");
  ResetSites();
}

}  // namespace

namespace {

TEST(ParseGivenSites, GoodLinesKeptAndEachBadLineNamed) {
  const GivenSitesText parsed = ParseGivenSites(
      "ftp://a.example/pub/\r\n\n  b.example  \nhttp://x\n\twith tab\x01\nc.example/dir/");
  EXPECT_EQ(parsed.urls, (std::vector<std::string>{"ftp://a.example/pub/", "ftp://b.example/",
                                                   "ftp://c.example/dir/"}));
  EXPECT_EQ(parsed.problems, (std::vector<std::string>{"line 4: not an FTP address: http://x",
                                                       "line 5: not an FTP address: ?with tab?"}));
  const GivenSitesText longLine = ParseGivenSites("gopher://" + std::string(200, 'x'));
  ASSERT_EQ(longLine.problems.size(), 1u);
  EXPECT_EQ(longLine.problems[0].size(), std::string("line 1: not an FTP address: ").size() + 83);
}

}  // namespace

namespace {

// Either form of a line, escaped or as the window shows it, is decoded once.
TEST(GivenSiteUrl, EscapedOrNotEachLineIsDecodedOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://127.0.0.2:2121/pub/mp3 player manual 12.txt",
       "ftp://127.0.0.2:2121/pub/mp3 player manual 12.txt"},
      {"ftp://127.0.0.2:2121/pub/mp3%20player%20manual%2012.txt",
       "ftp://127.0.0.2:2121/pub/mp3 player manual 12.txt"},
      {"h.example/old music/", "ftp://h.example/old music/"},
      {"h.example/a%2520b", "ftp://h.example/a%20b"},
      {"ftp://h.example/100% sure/%zz%4", "ftp://h.example/100% sure/%zz%4"},
      {"ftp://h.example/caf%c3%A9/?#", "ftp://h.example/caf\xc3\xa9/?#"},
      {"ftp://h.example/me@home:2/", "ftp://h.example/me@home:2/"},
      {"ftp://u%20v:p%3Aw@h.example/", "ftp://u v:p:w@h.example/"},
      // Decoded, these would move where the user part is split.
      {"ftp://anonymous:me%40x.org@h.example/", "ftp://anonymous:me%40x.org@h.example/"},
      {"ftp://anonymous:me@x.org@h.example/", "ftp://anonymous:me%40x.org@h.example/"},
      {"ftp://a%3Ab:c%2fd@h.example/", "ftp://a%3Ab:c%2fd@h.example/"},
      {"ftp://h.example:65535", "ftp://h.example:65535/"},
      {"ftp://[::1]:1/x", "ftp://[::1]:1/x"},
      {"ftp://h.example/a%00b", nullptr},
      {"ftp://h.example/a%0D%0ADELE x", nullptr},
      {"ftp://u%0a@h.example/", nullptr},
      {"ftp://h%20x/", nullptr},
      {"ftp://h x/", nullptr},
      {"ftp://[h]/", nullptr},
      {"ftp://[::1]x/", nullptr},
      {"ftp://h.example:99999/", nullptr},
      {"h.example:0", nullptr},
      {"h.example:", nullptr},
      {"h.example:21x/", nullptr},
      {"ftp://[::1]:65536/", nullptr},
      {"ftp://u@/", nullptr},
  };
  for (const auto& [line, url] : cases) {
    SCOPED_TRACE(line);
    const std::optional<std::string> got = GivenSiteUrl(line);
    if (url) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, url);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
  // 449 characters fit the table's entry; one more would be cut off.
  EXPECT_TRUE(GivenSiteUrl("ftp://h.example/" + std::string(433, 'x')).has_value());
  EXPECT_FALSE(GivenSiteUrl("ftp://h.example/" + std::string(434, 'x')).has_value());
}

TEST(ParseGivenSites, BadPortsAndEscapesAreNamedByLine) {
  const GivenSitesText parsed = ParseGivenSites(
      "ftp://a.example:99999/\nftp://b.example/old%20music/\nc.example:0\n"
      "ftp://d.example/x%0Dy\nftp://e x/\n");
  EXPECT_EQ(parsed.urls, (std::vector<std::string>{"ftp://b.example/old music/"}));
  EXPECT_EQ(parsed.problems,
            (std::vector<std::string>{
                "line 1: the port is not a number from 1 to 65535: ftp://a.example:99999/",
                "line 3: the port is not a number from 1 to 65535: c.example:0",
                "line 4: an escaped control character in the path: ftp://d.example/x%0Dy",
                "line 5: not a host name: ftp://e x/"}));
}

TEST(EscapeUrl, PathsUserPartsAndNames) {
  EXPECT_EQ(EscapeUrl("ftp://127.0.0.2:2121/pub/mp3 player manual 12.txt"),
            "ftp://127.0.0.2:2121/pub/mp3%20player%20manual%2012.txt");
  EXPECT_EQ(EscapeUrl("ftp://h/a%b?c#d\x01\x7f\xc3\xa9[x]\"<>\\^`{|}"),
            "ftp://h/a%25b%3Fc%23d%01%7F%C3%A9%5Bx%5D%22%3C%3E%5C%5E%60%7B%7C%7D");
  EXPECT_EQ(EscapeUrl("ftp://h/-._~!$&'()*+,;=:@/"), "ftp://h/-._~!$&'()*+,;=:@/");
  EXPECT_EQ(EscapeUrl("ftp://[::1]:2121/"), "ftp://[::1]:2121/");
  // The user part ends at the last '@' before the path; its kept escapes stay.
  EXPECT_EQ(EscapeUrl("ftp://u v@x:p@s s:w%40%3A@h:21/a@b/"),
            "ftp://u%20v%40x:p%40s%20s:w%40%253A@h:21/a@b/");
  EXPECT_EQ(EscapeUrlName("a/b:c@d e%.txt"), "a%2Fb%3Ac%40d%20e%25.txt");
  EXPECT_EQ(EntryUrl("ftp://h/old music", "x 1.mp3", false), "ftp://h/old%20music/x%201.mp3");
  EXPECT_EQ(EntryUrl("ftp://h/old music/", "a:b", true), "ftp://h/old%20music/a%3Ab/");
  EXPECT_EQ(EntryUrl("ftp://h/old music/", "", true), "ftp://h/old%20music/");
}

// Whatever a line becomes, written out and read back it is the same site, and
// the written form holds nothing a URL cannot.
TEST(EscapeUrl, WrittenOutAndReadBackNamesTheSameSite) {
  const char* const lines[] = {
      "ftp://h/old music/",           "ftp://h/a%2520b%25", "ftp://h/%C3%A9?#[]", "ftp://h/%01x",
      "ftp://u%20x:p%3Aw%40z@h:2/a/", "ftp://a%3Ab:%2F@h/", "ftp://x@y:z@w@h/",   "h/ 100% /",
      "ftp://[::1]:21/%2F/",          "ftp://h/tab\there",  "ftp://h/a%09b",      "ftp://h/a%2509b",
  };
  int read = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const std::optional<std::string> url = GivenSiteUrl(line);
    if (!url) continue;
    ++read;
    const std::string link = EscapeUrl(*url);
    for (const char c : link) EXPECT_TRUE(c > ' ' && c < 0x7f) << link;
    EXPECT_EQ(GivenSiteUrl(link), url) << link;
    // As the window shows it: read back the same unless it shows a %XX of its own.
    if (url->find('%') == std::string::npos) {
      EXPECT_EQ(GivenSiteUrl(*url), url);
    }
  }
  EXPECT_EQ(read, 9);
}

}  // namespace
