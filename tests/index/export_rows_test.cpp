// What an export says of each row: the site's status and exploration time,
// and URLs without their passwords unless asked for.
#include "index/export_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "core/site_table.h"
#include "tests/index/listed_entry.h"
#include "tests/index/temp_folder.h"

using namespace qb;

namespace {

using qbtest::ListedEntry;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HidePassword, OnlyTheUserPartsPasswordBecomesStars) {
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://joe:secret@host/", "ftp://joe:***@host/"},
      {"ftp://joe:se:cret@host:2121/pub/", "ftp://joe:***@host:2121/pub/"},
      {"ftp://u:p@ss@host/a", "ftp://u:***@host/a"},
      {"ftp://joe:secret@host", "ftp://joe:***@host"},
      {"ftp://joe@host/", "ftp://joe@host/"},
      {"ftp://joe:@host/", "ftp://joe:@host/"},
      {"ftp://host:21/pub/a:b@c.txt", "ftp://host:21/pub/a:b@c.txt"},
      {"ftp://host/?x=a:b@c", "ftp://host/?x=a:b@c"},
      {"joe:secret@host", "joe:secret@host"},
      {"", ""},
  };
  for (const auto& [url, hidden] : cases) EXPECT_EQ(HidePassword(url), hidden) << url;
}

TEST(ExportFile, PasswordsAreStarsUnlessKept) {
  qbtest::TempFolder folder;
  const std::vector<ExportRow> rows = {
      {"ftp://joe:s3cret@h.example/pub/", "ok", "a b.txt", 3, "", false, ""}};
  std::string error;
  for (const char* name : {"hidden.csv", "hidden.html"}) {
    ASSERT_TRUE(WriteExportFile(folder.path() + name, "t", rows, false, error)) << error;
    const std::string text = ReadAll(folder.path() + name);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << name << "\n" << text;
    EXPECT_NE(text.find("ftp://joe:***@h.example/pub/"), std::string::npos) << name;
  }
  ASSERT_TRUE(WriteExportFile(folder.path() + "kept.html", "t", rows, true, error)) << error;
  EXPECT_NE(ReadAll(folder.path() + "kept.html")
                .find("href=\"ftp://joe:s3cret@h.example/pub/a%20b.txt\""),
            std::string::npos);
}

TEST(ExportRows, FoundHitsCarryTheirSitesStatusAndTime) {
  qbtest::TempFolder folder;
  std::string error;
  auto db = IndexDb::Open(folder.path() + "index.db", error);
  ASSERT_TRUE(db) << error;
  ASSERT_TRUE(db->Store({"ftp://a.example/",
                         Refused,
                         "550 No downloads",
                         "",
                         1700000000,
                         "x",
                         {ListedEntry("x.iso", 5)}},
                        error));
  ASSERT_TRUE(db->Store(
      {"ftp://b.example/", Ok, "", "", 1700000100, "x", {ListedEntry("x.zip", 6)}}, error));
  const std::vector<FoundEntry> hits = db->Find({"x.", "", 0, FindKind::All}, 0, 10, error);
  ASSERT_EQ(hits.size(), 2u) << error;
  const ExportRow refused = RowOf(hits[0]);
  EXPECT_EQ(refused.status, "550 No downloads");
  EXPECT_EQ(refused.explored, WhenText(1700000000));
  EXPECT_FALSE(refused.explored.empty());
  EXPECT_EQ(RowOf(hits[1]).status, "ok");  // no text stored: the status's name

  const std::optional<IndexedSite> site = db->Site("ftp://b.example/", error);
  ASSERT_TRUE(site);
  EXPECT_EQ(site->exploredAt, 1700000100);
  EXPECT_EQ(site->status, Ok);
  EXPECT_FALSE(db->Site("ftp://c.example/", error));
  EXPECT_EQ(error, "");
}

TEST(ExportRows, TableRowsOfSitesDoneCarryTheirExplorationTime) {
  ClearSites();
  for (const char* text :
       {"ftp://done.example/", "ftp://failed.example/", "ftp://waits.example/"}) {
    std::string url = text;
    bool added = false;
    AddUniqueSite(url, added, false);
    ASSERT_TRUE(added) << text;
  }
  SiteAt(0)->status = Ok;
  SiteAt(0)->listing = {ListedEntry("a.txt", 1), ListedEntry("pub", 0, true)};
  SiteAt(1)->status = Failed;
  SiteAt(1)->statusText.Set("530 Login incorrect");
  const std::map<std::string, int64_t> times = {{"ftp://done.example/", 1700000000},
                                                {"ftp://failed.example/", 1700003600},
                                                {"ftp://waits.example/", 1600000000}};
  std::vector<std::string> asked;
  const std::vector<ExportRow> rows = CurrentTableRows([&](const std::string& url) {
    asked.push_back(url);
    return times.at(url);
  });
  // Without an index there is no time to give.
  for (const ExportRow& row : CurrentTableRows()) EXPECT_EQ(row.explored, "") << row.siteUrl;
  ClearSites();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].explored, WhenText(1700000000));
  EXPECT_EQ(rows[1].explored, WhenText(1700000000));
  EXPECT_EQ(rows[1].name, "pub");
  EXPECT_EQ(rows[2].status, "530 Login incorrect");
  EXPECT_EQ(rows[2].explored, WhenText(1700003600));
  // A waiting site has no time of its own yet, whatever an earlier run left.
  EXPECT_EQ(rows[3].status, "waiting");
  EXPECT_EQ(rows[3].explored, "");
  EXPECT_EQ(asked, (std::vector<std::string>{"ftp://done.example/", "ftp://failed.example/"}));
}

}  // namespace
