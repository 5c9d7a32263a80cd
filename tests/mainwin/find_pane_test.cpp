#include "mainwin/find_pane.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/display.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/launcher.h"
#include "tests/index/listed_entry.h"
#include "tests/index/listed_folder.h"
#include "tests/index/temp_folder.h"
#include "tests/support/gui_driver.h"
#include "tests/support/screenshot.h"

using namespace qb;
using namespace std::chrono_literals;

namespace {

struct Named {
  const char* name;
  int32_t size;
  const char* date;
};

// An index at path holding one site with these files.
void StoreFiles(const std::string& path, const std::string& url, std::vector<Named> files) {
  std::string error;
  auto db = IndexDb::Open(path, error);
  ASSERT_TRUE(db) << error;
  SiteOutcome o{url, Ok, "ok", "", 1700000000, "x", {}};
  for (const Named& f : files) {
    ListingEntry e;
    std::strncpy(e.name, f.name, sizeof e.name - 1);
    std::strncpy(e.date, f.date, sizeof e.date - 1);
    e.size = f.size;
    o.entries.push_back(e);
  }
  ASSERT_TRUE(db->Store(o, error)) << error;
}

std::vector<std::string> Column(FindPane* pane, int column) {
  std::vector<std::string> texts;
  for (long row = 0; row < pane->List()->GetItemCount(); ++row)
    texts.push_back(pane->List()->GetItemText(row, column).utf8_string());
  return texts;
}

// A click on a column's header, as the list reports it.
void ClickHeader(FindPane* pane, int column) {
  wxListEvent click(wxEVT_LIST_COL_CLICK, pane->List()->GetId());
  click.SetEventObject(pane->List());
  click.m_col = column;
  pane->List()->GetEventHandler()->ProcessEvent(click);
}

SiteOutcome Site(const std::string& url, std::vector<std::pair<const char*, bool>> names) {
  SiteOutcome o{url, Ok, "ok", "", 1700000000, "gcc", {}};
  for (const auto& [name, folder] : names) {
    ListingEntry e;
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.size = 1234;
    e.isFolder = folder ? 1 : 0;
    o.entries.push_back(e);
  }
  return o;
}

TEST(FindPaneTest, TypingFindsAcrossSitesFiltersAndOpensTheUrl) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  std::string error;
  {
    auto db = IndexDb::Open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->Store(
        Site("ftp://a.example/pub/", {{"gcc-2.95 src.tar.gz", false}, {"gcc-docs", true}}), error));
    ASSERT_TRUE(db->Store(
        Site("ftp://b.example/", {{"old-gcc-2.95.zip", false}, {"readme", false}}), error));
  }
  std::string shownSite;
  auto* pane = new FindPane(nullptr, IndexDb::Open(path, error), [&](const std::string& url) {
    shownSite = url;
    return true;
  });
  pane->Show();
  EXPECT_EQ(pane->List()->GetItemCount(), 4);  // an empty box finds everything

  pane->TextBox()->SetValue("c-2.9");  // found after the typing pause, by its events
  ASSERT_TRUE(qbtest::YieldUntil([&] { return pane->List()->GetItemCount() == 2; }, 5s));
  EXPECT_EQ(pane->CountLabel()->GetLabel(), "2 found");
  EXPECT_EQ(pane->List()->GetItemText(0, 0), "gcc-2.95 src.tar.gz");
  EXPECT_EQ(pane->List()->GetItemText(0, 2), "1234");
  EXPECT_EQ(pane->List()->GetItemText(1, 4), "ftp://b.example/");

  pane->TextBox()->SetValue("gcc");
  pane->KindChoice()->SetSelection(2);
  pane->RunQuery();
  ASSERT_EQ(pane->List()->GetItemCount(), 1);
  EXPECT_EQ(pane->List()->GetItemText(0, 0), "gcc-docs/");
  pane->KindChoice()->SetSelection(0);
  pane->ExtensionBox()->SetValue(".zip");
  pane->RunQuery();
  ASSERT_EQ(pane->List()->GetItemCount(), 1);

  std::string launched;
  SetLauncher([&](LaunchKind, const std::string& url) { launched = url; });
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, pane->List()->GetId());
  activate.SetEventObject(pane->List());
  activate.m_itemIndex = 0;
  pane->List()->GetEventHandler()->ProcessEvent(activate);
  SetLauncher(nullptr);
  EXPECT_EQ(launched, "ftp://b.example/old-gcc-2.95.zip");

  // Export of the hits shown, escaped, as a page.
  ASSERT_TRUE(pane->ExportHits(folder.path() + "found.html", false, error)) << error;
  std::ifstream in(folder.path() + "found.html");
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("href=\"ftp://b.example/old-gcc-2.95.zip\""), std::string::npos);
  EXPECT_EQ(page.find("readme"), std::string::npos);
  pane->Destroy();
}

// A hit deep in a crawled site shows its folder's path on the server, and its
// URL, copied, opened or exported, reaches the file itself; the server's own
// bytes for a folder or name in another charset make the URL.
TEST(FindPaneTest, HitsOfACrawlShowTheirFolderAndCopyTheirWholeUrl) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  std::string error;
  {
    auto db = IndexDb::Open(path, error);
    ASSERT_TRUE(db) << error;
    const std::string url = "ftp://h.example/mirror/";
    const auto crawl = db->BeginCrawl(url, error);
    ASSERT_TRUE(crawl) << error;
    ListingEntry latin = qbtest::ListedEntry("zevo-caf\xC3\xA9.zip", 70);
    latin.serverName = "zevo-caf\xE9.zip";
    const std::vector<ListedFolder> batches[] = {
        {qbtest::ListedFolderOf("", {qbtest::ListedEntry("pub", 0, true),
                                     qbtest::ListedEntry("caf\xC3\xA9", 0, true)})},
        {qbtest::ListedFolderOf("pub/", {qbtest::ListedEntry("old music", 0, true),
                                         qbtest::ListedEntry("zevo.txt", 5)})},
        {qbtest::ListedFolderOf("pub/old music/", {qbtest::ListedEntry("zevo #1.mp3", 3000000)}),
         qbtest::ListedFolderOf("caf\xC3\xA9/", {latin}, "caf\xE9/")},
    };
    for (const auto& batch : batches)
      ASSERT_TRUE(db->StoreCrawlBatch(crawl->crawlId, batch, error)) << error;
    ASSERT_TRUE(db->FinishCrawl(crawl->crawlId, {url, Ok, "ok", "", 1700000000, "", {}}, error))
        << error;
  }
  auto* pane = new FindPane(nullptr, IndexDb::Open(path, error), nullptr);
  pane->Show();
  pane->TextBox()->SetValue("zevo");
  pane->RunQuery();
  ASSERT_EQ(Column(pane, 0),
            (std::vector<std::string>{"zevo.txt", "zevo #1.mp3", "zevo-caf\xC3\xA9.zip"}));
  EXPECT_EQ(Column(pane, 1), (std::vector<std::string>{"/mirror/pub/", "/mirror/pub/old music/",
                                                       "/mirror/caf\xC3\xA9/"}));
  EXPECT_EQ(pane->RowUrl(2), "ftp://h.example/mirror/caf%E9/zevo-caf%E9.zip");

  const std::string deep = "ftp://h.example/mirror/pub/old%20music/zevo%20%231.mp3";
  pane->List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxCommandEvent copy(wxEVT_MENU, wxID_COPY);
  pane->GetEventHandler()->ProcessEvent(copy);
  wxTextDataObject data;
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), deep);
  std::string launched;
  SetLauncher([&](LaunchKind, const std::string& url) { launched = url; });
  wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, pane->List()->GetId());
  activate.SetEventObject(pane->List());
  activate.m_itemIndex = 1;
  pane->List()->GetEventHandler()->ProcessEvent(activate);
  SetLauncher(nullptr);
  EXPECT_EQ(launched, deep);
  ASSERT_TRUE(pane->ExportHits(folder.path() + "found.csv", false, error)) << error;
  std::ifstream in(folder.path() + "found.csv");
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(csv.find(deep), std::string::npos) << csv;

  ClickHeader(pane, 1);
  EXPECT_EQ(Column(pane, 0),
            (std::vector<std::string>{"zevo-caf\xC3\xA9.zip", "zevo.txt", "zevo #1.mp3"}));
  EXPECT_EQ(pane->List()->SelectedRows(), std::vector<long>{2}) << "the copied hit stays selected";
  pane->Raise();
  wxYield();
  wxTheApp->ProcessIdle();
  pane->Refresh();
  pane->Update();
  if (const char* build = std::getenv("QB_BUILD_DIR")) {
    EXPECT_TRUE(SaveWindowScreenshot(pane, std::string(build) + "/find_pane_folders.png"));
  }
  pane->Destroy();
}

TEST(FindPaneTest, MinimumSizeReadsSuffixesAndRefusesWhatItCannotRead) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  StoreFiles(path, "ftp://a.example/",
             {{"big.iso", 30 * 1024 * 1024, ""}, {"mid.iso", 2048, ""}, {"small.iso", 10, ""}});
  std::string error;
  auto* pane = new FindPane(nullptr, IndexDb::Open(path, error), nullptr);
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"20M", {"big.iso"}},
      {"20m", {"big.iso"}},
      {" 2 k ", {"big.iso", "mid.iso"}},
      {"2049", {"big.iso"}},
      {"", {"big.iso", "mid.iso", "small.iso"}},
  };
  for (const auto& [typed, names] : cases) {
    pane->MinSizeBox()->SetValue(typed);
    pane->RunQuery();
    EXPECT_EQ(Column(pane, 0), names) << typed;
    EXPECT_EQ(pane->CountLabel()->GetLabel(), wxString::Format("%zu found", names.size()));
  }
  for (const char* typed : {"20 MB", "lots", "1.5M", "-3"}) {
    pane->MinSizeBox()->SetValue(typed);
    pane->RunQuery();
    EXPECT_EQ(pane->List()->GetItemCount(), 0) << typed;
    EXPECT_TRUE(pane->CountLabel()->GetLabel().StartsWith("Min. size:"))
        << pane->CountLabel()->GetLabel();
    EXPECT_NE(pane->CountLabel()->GetLabel().Find(typed), wxNOT_FOUND);
    EXPECT_FALSE(pane->ExportHits(folder.path() + "none.csv", false, error));
  }
  pane->Destroy();
}

// Size, date and explored order by value, not as text; a second click on the
// same header reverses.
TEST(FindPaneTest, ColumnHeadersSortAndASecondClickReverses) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  // Explored on 14 November 2023: a date without a year is the last such day before.
  StoreFiles(path, "ftp://b.example/",
             {{"d3", 100, "Dec 20 10:00"},
              {"D1", 9, "Dec 1 1990"},
              {"d5", 20, "Jan 5 2024"},
              {"d2", 1000, "1995-04-21 09:16"},
              {"d4", 3, "Jun 3 10:00"}});
  std::string error;
  auto* pane = new FindPane(nullptr, IndexDb::Open(path, error), nullptr);
  pane->Show();
  EXPECT_EQ(pane->SortColumn(), -1);
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"d3", "D1", "d5", "d2", "d4"}));

  ClickHeader(pane, 0);
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"D1", "d2", "d3", "d4", "d5"}));
  EXPECT_EQ(pane->List()->GetSortIndicator(), 0);
  EXPECT_TRUE(pane->List()->IsAscendingSortIndicator());
  ClickHeader(pane, 0);
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"d5", "d4", "d3", "d2", "D1"}));
  EXPECT_FALSE(pane->List()->IsAscendingSortIndicator());

  ClickHeader(pane, 2);
  EXPECT_EQ(Column(pane, 2), (std::vector<std::string>{"3", "9", "20", "100", "1000"}));
  ClickHeader(pane, 3);
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"D1", "d2", "d3", "d4", "d5"}));
  ClickHeader(pane, 3);
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"d5", "d4", "d3", "d2", "D1"}));

  // A new query keeps the order; the export writes what is shown, in that order.
  pane->TextBox()->SetValue("d");
  pane->RunQuery();
  EXPECT_EQ(Column(pane, 0), (std::vector<std::string>{"d5", "d4", "d3", "d2", "D1"}));
  ASSERT_TRUE(pane->ExportHits(folder.path() + "sorted.csv", false, error)) << error;
  std::ifstream in(folder.path() + "sorted.csv");
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_LT(csv.find(",d5,"), csv.find(",d4,"));
  EXPECT_LT(csv.find(",d2,"), csv.find(",D1,"));
  pane->Destroy();
}

TEST(FindPaneTest, TheSelectedHitStaysSelectedWhereverItMovesOrNoneIs) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  StoreFiles(path, "ftp://c.example/",
             {{"alpha.txt", 1, ""}, {"beta.txt", 2, ""}, {"gamma.txt", 3, ""}});
  std::string error;
  auto* pane = new FindPane(nullptr, IndexDb::Open(path, error), nullptr);
  pane->Show();
  auto selected = [&] {
    std::vector<std::string> names;
    for (long row : pane->List()->SelectedRows())
      names.push_back(std::to_string(row) + " " + pane->List()->GetItemText(row, 0).ToStdString());
    return names;
  };
  ASSERT_EQ(pane->List()->GetItemCount(), 3);
  pane->List()->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  ASSERT_EQ(selected(), (std::vector<std::string>{"2 gamma.txt"}));

  pane->TextBox()->SetValue("gamma");
  pane->RunQuery();
  EXPECT_EQ(selected(), (std::vector<std::string>{"0 gamma.txt"}));
  pane->TextBox()->SetValue("");
  pane->RunQuery();
  EXPECT_EQ(selected(), (std::vector<std::string>{"2 gamma.txt"}));
  ClickHeader(pane, 0);
  ClickHeader(pane, 0);  // descending: gamma comes first
  EXPECT_EQ(selected(), (std::vector<std::string>{"0 gamma.txt"}));
  pane->TextBox()->SetValue("beta");
  pane->RunQuery();
  EXPECT_EQ(selected(), std::vector<std::string>{});
  pane->TextBox()->SetValue("");
  pane->RunQuery();
  EXPECT_EQ(selected(), std::vector<std::string>{}) << "a hit gone once is not chosen again";
  pane->Destroy();
}

// The window opens over the frame that asked for it, kept above it by the
// window manager, and wholly on the screen even when that frame is not.
TEST(FindPaneTest, OpensCentredOverItsParentAboveItAndOnTheScreen) {
  qbtest::TempFolder folder;
  const std::string path = folder.path() + "index.db";
  StoreFiles(path, "ftp://joe:s3cret@d.example/pub/",
             {{"gcc-2.95.tar.gz", 9000000, "Jan 12 1999"}, {"readme", 1200, "Feb 2 2001"}});
  const wxRect screen = wxDisplay(0u).GetClientArea();
  auto* parent = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(60, 40), wxSize(900, 640));
  parent->Show();
  ASSERT_TRUE(qbtest::YieldUntil([&] { return parent->IsShownOnScreen(); }, 5s));
  std::string error;
  auto* pane = new FindPane(parent, IndexDb::Open(path, error), nullptr);
  pane->Show();
  ASSERT_TRUE(qbtest::YieldUntil([&] { return pane->IsShownOnScreen(); }, 5s));
  const wxRect over = parent->GetScreenRect();
  const wxRect r = pane->GetScreenRect();
  EXPECT_TRUE(screen.Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  EXPECT_NEAR(r.x + r.width / 2, over.x + over.width / 2, 2);
  EXPECT_NEAR(r.y + r.height / 2, over.y + over.height / 2, 2);
  using Getter = void* (*)(void*);
  auto get = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "gtk_window_get_transient_for"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(pane->GetHandle()), static_cast<void*>(parent->GetHandle()));
  ClickHeader(pane, 2);
  pane->MinSizeBox()->SetValue("1k");
  pane->RunQuery();
  ASSERT_EQ(Column(pane, 0), (std::vector<std::string>{"readme", "gcc-2.95.tar.gz"}));
  // The index keeps no password: the user alone is left of the login.
  EXPECT_EQ(Column(pane, 4), (std::vector<std::string>(2, "ftp://joe@d.example/pub/")));
  EXPECT_EQ(pane->RowUrl(0), "ftp://joe@d.example/pub/readme");
  // The list lays its rows out when idle; then they are drawn at once.
  pane->Raise();
  wxYield();
  wxTheApp->ProcessIdle();
  pane->Refresh();
  pane->Update();
  if (const char* build = std::getenv("QB_BUILD_DIR")) {
    EXPECT_TRUE(SaveWindowScreenshot(pane, std::string(build) + "/find_pane_screenshot.png"));
  }
  pane->Destroy();

  // A frame mostly off the bottom right corner: centring would put half the window off too.
  parent->SetSize(screen.GetRight() - 300, screen.GetBottom() - 200, 600, 500);
  ASSERT_TRUE(qbtest::YieldUntil([&] { return parent->GetPosition().x > 500; }, 5s));
  pane = new FindPane(parent, IndexDb::Open(path, error), nullptr);
  pane->Show();
  ASSERT_TRUE(qbtest::YieldUntil([&] { return pane->IsShownOnScreen(); }, 5s));
  const wxRect corner = pane->GetScreenRect();
  EXPECT_TRUE(screen.Contains(corner))
      << corner.x << "," << corner.y << " " << corner.width << "x" << corner.height;
  pane->Destroy();
  parent->Destroy();
}

}  // namespace
