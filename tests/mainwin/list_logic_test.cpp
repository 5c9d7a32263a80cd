#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mainwin/list_logic.h"

using namespace qb;

TEST(FormatFileSize, Table) {
  const struct {
    int64_t size;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.0k"},
      {1099, "1.0k"},
      {1100, "1.1k"},
      {123456, "123.4k"},
      {999999, "999.9k"},
      {1000000, "1000k"},
      {2147483647, "2147483k"},
      // Past 2 GiB the size is read exactly, not held at the 32-bit limit.
      {4831838208, "4831838k"},
  };
  for (const auto& c : cases) {
    char out[16];
    EXPECT_STREQ(FormatFileSize(c.size, out, sizeof out), c.text) << c.size;
  }
}

TEST(FormatFileSize, SmallBufferIsNeverOverrun) {
  char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  FormatFileSize(2147483647, out, 4);
  EXPECT_STREQ(out, "214");
  EXPECT_EQ(out[4], 'x');
}

TEST(FormatTotal, ThreeRanges) {
  const struct {
    float total;
    const char* text;
  } cases[] = {
      {0, "(0)"},           {999, "(999)"},       {1500, "(1.5k)"}, {999999, "(1000.0k)"},
      {1000000, "(1.00M)"}, {2500000, "(2.50M)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTotal(c.total), c.text) << c.total;
}

TEST(FormatTotal, SinglePrecisionSum) {
  // Sizes summed as floats lose the low digits past 2^24, as the list's total does.
  float total = 0;
  for (int i = 0; i < 3; ++i) total += 16777217.0f;
  EXPECT_EQ(FormatTotal(total), "(50.33M)");
}

TEST(FileExtension, LastFiveCharacters) {
  const struct {
    const char* name;
    bool has;
    const char* ext;
  } cases[] = {
      {"readme.txt", true, "txt"}, {"archive.tar.gz", true, "gz"},
      {"data.jpeg", true, "jpeg"}, {"notes.backup", false, ""},
      {"ends.", true, ""},         {".cfg", true, "cfg"},
      {"README", false, ""},       {"", false, ""},
      {"a.b", true, "b"},
  };
  for (const auto& c : cases) {
    std::string ext = "unchanged";
    EXPECT_EQ(FileExtension(c.name, &ext), c.has) << c.name;
    if (c.has) {
      EXPECT_EQ(ext, c.ext) << c.name;
    }
  }
}

TEST(SplitUrlParts, UserPasswordHost) {
  const struct {
    const char* url;
    const char* user;
    const char* password;
    const char* host;
  } cases[] = {
      {"ftp://joe:secret@files.example.invalid:2121/pub/", "joe", "secret",
       "files.example.invalid:2121"},
      {"ftp://joe@files.example.invalid/pub/", "", "", "files.example.invalid"},
      {"ftp://files.example.invalid/pub/x/", "", "", "files.example.invalid"},
      {"ftp://files.example.invalid", "", "", "files.example.invalid"},
      {"ftp://a:b@c@d/", "a", "b", "c@d"},  // login parts end at the first at sign
      {"ftp:/", "", "", ""},
  };
  for (const auto& c : cases) {
    const UrlParts p = SplitUrlParts(c.url);
    EXPECT_EQ(p.user, c.user) << c.url;
    EXPECT_EQ(p.password, c.password) << c.url;
    EXPECT_EQ(p.host, c.host) << c.url;
  }
}

TEST(SplitUrlParts, LongUrlIsCutAt449Characters) {
  std::string url = "ftp://" + std::string(600, 'h');
  EXPECT_EQ(SplitUrlParts(url.c_str()).host.size(), 449u - 6u);
}

namespace {
ListingEntry Make(const char* name, bool folder, int32_t size) {
  ListingEntry e;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.isFolder = folder;
  e.size = size;
  return e;
}

std::vector<std::string> SortedNames(std::vector<ListingEntry>& entries, const TLwComparator& c,
                                     int flag) {
  std::vector<intptr_t> rows;
  for (auto& e : entries) rows.push_back(reinterpret_cast<intptr_t>(&e));
  std::stable_sort(rows.begin(), rows.end(),
                   [&](intptr_t a, intptr_t b) { return c.compare(a, b, flag) < 0; });
  std::vector<std::string> names;
  for (intptr_t r : rows) names.push_back(reinterpret_cast<const ListingEntry*>(r)->name);
  return names;
}
}  // namespace

TEST(FileComparators, Orders) {
  std::vector<ListingEntry> entries = {Make("b.txt", false, 10), Make("Zdir", true, 0),
                                       Make("a.GZ", false, 300), Make("README", false, 20),
                                       Make("adir", true, 0)};
  using V = std::vector<std::string>;
  EXPECT_EQ(SortedNames(entries, CompNameFile, 1), (V{"adir", "Zdir", "a.GZ", "b.txt", "README"}));
  EXPECT_EQ(SortedNames(entries, CompNameFile, 0), (V{"README", "b.txt", "a.GZ", "Zdir", "adir"}));
  // No extension first, then folders, then the extensions.
  EXPECT_EQ(SortedNames(entries, CompExtFile, 1), (V{"README", "Zdir", "adir", "a.GZ", "b.txt"}));
  // The first click puts the largest first.
  EXPECT_EQ(SortedNames(entries, CompFileSize, 1), (V{"a.GZ", "README", "b.txt", "Zdir", "adir"}));
  EXPECT_EQ(SortedNames(entries, CompFileSize, 0).front(), "Zdir");
  EXPECT_EQ(SortedNames(entries, CompFileSize, 0).back(), "a.GZ");
}

TEST(FileComparators, EqualSizesCompareEqualBothWays) {
  ListingEntry a = Make("a", false, 5), b = Make("b", false, 5);
  const auto pa = reinterpret_cast<intptr_t>(&a), pb = reinterpret_cast<intptr_t>(&b);
  for (int flag : {0, 1}) {
    EXPECT_EQ(CompFileSize.compare(pa, pb, flag), 0);
    EXPECT_EQ(CompFileSize.compare(pb, pa, flag), 0);
  }
}

TEST(SiteComparators, ReadTheKeysByIndex) {
  SiteSortKeys keys;
  keys.url = {"ftp://b/", "ftp://A/", "ftp://c/"};
  keys.status = {"ok", "", "Connect"};
  keys.tls = {TlsColumnText(SiteTls::Unverified), TlsColumnText(SiteTls::None),
              TlsColumnText(SiteTls::Verified)};
  CompUrl.keys = &keys;
  CompErrorCode.keys = &keys;
  CompTls.keys = &keys;
  EXPECT_GT(CompUrl.compare(0, 1, 1), 0);
  EXPECT_LT(CompUrl.compare(0, 1, 0), 0);
  EXPECT_LT(CompErrorCode.compare(1, 2, 1), 0);
  EXPECT_LT(CompErrorCode.compare(2, 0, 1), 0);
  // Plain FTP, then verified TLS, then unverified.
  EXPECT_EQ(keys.tls[0], "TLS, unverified");
  EXPECT_EQ(keys.tls[1], "");
  EXPECT_EQ(keys.tls[2], "TLS");
  EXPECT_LT(CompTls.compare(1, 2, 1), 0);
  EXPECT_LT(CompTls.compare(2, 0, 1), 0);
  EXPECT_GT(CompTls.compare(2, 0, 0), 0);
  // An index outside the keys (a row left from a cleared table) sorts as empty.
  EXPECT_LT(CompUrl.compare(7, 0, 1), 0);
  CompUrl.keys = nullptr;
  CompErrorCode.keys = nullptr;
  CompTls.keys = nullptr;
}

TEST(CompareNoCase, SpaceAndDotBeforeLettersAndDigits) {
  EXPECT_LT(CompareNoCase(" z", "0"), 0);
  EXPECT_LT(CompareNoCase(".", "0"), 0);
  EXPECT_LT(CompareNoCase(".", "a"), 0);
  EXPECT_EQ(CompareNoCase("ABC", "abc"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
}
