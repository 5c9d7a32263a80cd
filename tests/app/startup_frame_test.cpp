// The frame around the main dialog, without the program's start-up.
#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "app/app_frame.h"
#include "app/first_start.h"
#include "app/index_hookup.h"
#include "app/index_menu.h"
#include "core/controls.h"
#include "core/program_folders.h"
#include "core/settings.h"
#include "core/site_table.h"
#include "crawl/crawl_runs.h"
#include "dialogs/add_sites_dialog.h"
#include "dialogs/settings_sheet.h"
#include "index/export_rows.h"
#include "index/local_index.h"
#include "mainwin/crawl_window.h"
#include "mainwin/find_pane.h"
#include "mainwin/main_dialog.h"
#include "resources/resource_module.h"
#include "search/engine_set.h"
#include "searchwin/search_dialog.h"
#include "tests/index/temp_folder.h"
#include "tests/support/gui_driver.h"
#include "tests/support/pyftpd_fixture.h"
#include "ui/message_box.h"

using namespace qb;
using namespace std::chrono_literals;

namespace {
class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    frame = new TFW;
    td = new TD;
    ASSERT_TRUE(td->Create(frame, false));
    frame->SetClient(td);
  }
  void TearDown() override { frame->Destroy(); }
  TFW* frame = nullptr;
  TD* td = nullptr;
};
}  // namespace

TEST_F(FrameTest, TitleIconMenuAndBorder) {
  EXPECT_EQ(frame->GetTitle(), " FTP Quillbrook v 0.31");
  EXPECT_TRUE(frame->GetIcon().IsOk());
  EXPECT_TRUE(frame->HasFlag(wxRESIZE_BORDER));
  ASSERT_NE(frame->GetMenuBar(), nullptr);
  EXPECT_NE(frame->GetMenuBar()->FindItem(4000), nullptr);
  EXPECT_EQ(frame->GetPosition(), wxPoint(0, 0));
}

namespace {
// One explored site of a search of term, kept in the index the frame reads.
void StoreLastSearch(const char* term, std::initializer_list<const char*> names) {
  std::string error;
  std::filesystem::create_directories(UserDataFolder());
  auto db = IndexDb::Open(UserDataFolder() + IndexFileName, error);
  ASSERT_TRUE(db) << error;
  SiteOutcome kept{"ftp://kept.example/pub/", Ok, "ok", "readme", 1700000000, term, {}};
  for (const char* name : names) {
    kept.entries.emplace_back();
    std::strncpy(kept.entries.back().name, name, sizeof kept.entries.back().name - 1);
  }
  ASSERT_TRUE(db->Store(kept, error)) << error;
}
}  // namespace

// The index is opened and read on a thread of its own: the start returns with
// nothing read, and the last search's sites arrive once they have been.
TEST_F(FrameTest, LastResultsArriveFromTheIndexWithoutTheStartWaiting) {
  StoreLastSearch("gcc", {"gcc-2.95.tar.gz", "readme"});
  StartLocalIndex();
  ShowLastResults(frame);
  EXPECT_EQ(SiteTable.count, 0);  // handed over through the event loop, never read here
  ASSERT_TRUE(qbtest::YieldUntil([] { return SiteTable.count == 1; }, 10s));
  const auto site = SiteAt(0);
  ASSERT_TRUE(site);
  EXPECT_STREQ(site->url, "ftp://kept.example/pub/");
  EXPECT_EQ(site->status, Ok);
  {
    std::lock_guard<std::mutex> hold(ListingLock);
    ASSERT_EQ(site->listing.size(), 2u);
    EXPECT_STREQ(site->listing[1].name, "readme");
  }
  EXPECT_NE(frame->GetTitle().Find("Results from"), wxNOT_FOUND) << frame->GetTitle();
  EXPECT_NE(frame->GetTitle().Find("gcc"), wxNOT_FOUND);
  StopLocalIndex();
  ClearSites();
  std::filesystem::remove_all(UserDataFolder());
}

// The search that opens at start-up keeps the last results on show: the title
// names them and the list shows them; a new search's title no longer does.
TEST(FirstStart, TheLastResultsStayShownWhenTheFirstSearchOpens) {
  StoreLastSearch("zevo", {"zevo.txt"});
  auto* frame = new TFW;
  StartLocalIndex();
  ShowLastResults(frame);
  ASSERT_TRUE(qbtest::YieldUntil([] { return SiteTable.count == 1; }, 10s));
  auto* td = new TD;
  int searches = 0;
  int countWhenAsked = -1;
  bool confirm = false;
  td->SetActions({.runSearch = [&](wxWindow*) {
    ++searches;
    countWhenAsked = SiteTable.count;
    return confirm;
  }});
  ASSERT_TRUE(td->Create(frame, true));
  frame->SetClient(td);
  frame->Show();
  ASSERT_TRUE(qbtest::YieldUntil([&] { return searches == 1; }, 10s));
  EXPECT_EQ(countWhenAsked, 1);
  td->RefreshSiteList();
  EXPECT_EQ(SiteTable.count, 1);
  EXPECT_EQ(td->SiteList()->GetItemCount(), 1);
  EXPECT_NE(frame->GetTitle().Find("Results from"), wxNOT_FOUND) << frame->GetTitle();

  confirm = true;
  wxCommandEvent again(wxEVT_MENU, IdNewSearch);
  td->GetEventHandler()->ProcessEvent(again);
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(frame->GetTitle().Find("Results from"), wxNOT_FOUND) << frame->GetTitle();
  EXPECT_EQ(frame->GetTitle().Find("zevo"), wxNOT_FOUND) << frame->GetTitle();
  StopLocalIndex();
  ClearSites();
  frame->Destroy();
  std::filesystem::remove_all(UserDataFolder());
}

// The results file gives each site done the time the index holds for it, a site
// just explored included, whose outcome may still wait in the writer's queue.
TEST_F(FrameTest, ExportedResultsCarryWhenEachSiteWasExplored) {
  StartLocalIndex();
  ASSERT_NE(RunningIndex(), nullptr);
  ASSERT_TRUE(RunningIndex()->writer().WaitOpen());
  std::string url = "ftp://joe:s3cret@done.example/pub/";
  bool added = false;
  AddUniqueSite(url, added, false);
  ASSERT_TRUE(added);
  SiteAt(0)->status = Ok;
  RunningIndex()->writer().Submit(SiteOutcome{url, Ok, "ok", "", 1700000000, "gcc", {}});
  qbtest::TempFolder folder;
  std::string error;
  const bool written = ExportResults(folder.path() + "results.csv", false, error);
  StopLocalIndex();
  ClearSites();
  std::filesystem::remove_all(UserDataFolder());
  ASSERT_TRUE(written) << error;
  std::ifstream in(folder.path() + "results.csv");
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(csv,
            "site,status,name,type,size,date,explored,url\r\n"
            "ftp://joe:***@done.example/pub/,ok,,,,," +
                WhenText(1700000000) + ",ftp://joe:***@done.example/pub/\r\n");
}

namespace {
std::vector<CrawlState> UnfinishedCrawlsInTheIndex() {
  std::string error;
  auto db = IndexDb::Open(UserDataFolder() + IndexFileName, error);
  EXPECT_TRUE(db) << error;
  return db ? db->UnfinishedCrawls(error) : std::vector<CrawlState>{};
}
}  // namespace

// Asked once per start when the index is open; No leaves the crawl for the next
// start, Yes starts it in the site's row.
TEST_F(FrameTest, UnfinishedCrawlsAreOfferedAtStartAndGoOnOnlyOnYes) {
  // Nothing listens there: the crawl, once started, ends at once unfinished.
  const std::string url = "ftp://127.0.0.1:9/pub/";
  std::string error;
  std::filesystem::create_directories(UserDataFolder());
  {
    auto db = IndexDb::Open(UserDataFolder() + IndexFileName, error);
    ASSERT_TRUE(db && db->BeginCrawl(url, error)) << error;
  }
  std::vector<std::string> asked;
  bool yes = false;
  SetMessageResponder([&](const MessageRequest& box) {
    asked.push_back(box.text.utf8_string());
    return yes;
  });
  for (const bool answer : {false, true}) {
    yes = answer;
    StartLocalIndex();
    OfferUnfinishedCrawls(td);
    const std::size_t before = asked.size();
    ASSERT_TRUE(qbtest::YieldUntil([&] { return asked.size() > before; }, 10s));
    EXPECT_EQ(asked.back().rfind("1 crawl did not finish. Go on with it now?\n\n" + url, 0), 0u)
        << asked.back();
    const std::shared_ptr<CrawlRuns> runs = RunningCrawls().lock();
    ASSERT_EQ(runs->Runs().size(), yes ? 1u : 0u);
    EXPECT_EQ(SiteTable.count, yes ? 1 : 0) << "the site's row comes with its crawl";
    if (yes) {
      EXPECT_EQ(runs->Runs()[0]->url, url);
      EXPECT_NE(td->OpenCrawlWindow(), nullptr);
      ASSERT_TRUE(runs->WaitIdle(10s));
    }
    StopLocalIndex();
    const std::vector<CrawlState> unfinished = UnfinishedCrawlsInTheIndex();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].url, url);
  }
  SetMessageResponder(nullptr);
  ClearSites();
  std::filesystem::remove_all(UserDataFolder());
}

// The frame's close stops a crawl, paused or not, before the index's writer
// ends: it neither waits on the crawl's pause nor loses the crawl's place.
TEST_F(FrameTest, ClosingStopsARunningCrawlThatStaysInTheIndex) {
  qbtest::TempDir tree;
  tree.File("pub/a/one.txt", 1);
  tree.File("pub/b/two.txt", 2);
  tree.File("pub/c/three.txt", 3);
  qbtest::PyFtpd server(tree.Path());
  ASSERT_TRUE(server.Ready());
  // Two seconds between listings: the pause below comes before the last folder,
  // however loaded the machine.
  Settings.CrawlPause = 2000;
  StartLocalIndex();
  std::shared_ptr<CrawlRun> run;
  {
    const std::shared_ptr<CrawlRuns> runs = RunningCrawls().lock();
    ASSERT_TRUE(runs);
    run = runs->Start(server.Url("/"), CrawlLimitsFromSettings());
  }
  ASSERT_TRUE(qbtest::WaitUntil([&] { return run->progress.listed >= 1; }, 10s));
  run->progress.paused = true;
  const auto before = std::chrono::steady_clock::now();
  StopLocalIndex();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  Settings.CrawlPause = 0;
  EXPECT_TRUE(RunningCrawls().expired());
  EXPECT_FALSE(run->running);
  EXPECT_EQ(run->Text(), "crawl stopped");
  const std::vector<CrawlState> unfinished = UnfinishedCrawlsInTheIndex();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].url, server.Url("/"));
  EXPECT_GE(unfinished[0].foldersListed, 1);
  std::filesystem::remove_all(UserDataFolder());
}

TEST_F(FrameTest, MenuCommandsAndTheirEnablingReachTheMainDialog) {
  wxMenuBar* bar = frame->GetMenuBar();
  wxMenu* owner = nullptr;
  wxMenuItem* showAll = bar->FindItem(11201, &owner);
  ASSERT_NE(showAll, nullptr);
  wxCommandEvent pick(wxEVT_MENU, 11201);
  pick.SetEventObject(owner);
  frame->GetEventHandler()->ProcessEvent(pick);
  EXPECT_TRUE(td->ShowAll());
  owner->UpdateUI(frame);
  EXPECT_TRUE(showAll->IsChecked());
  EXPECT_FALSE(bar->FindItem(11202)->IsEnabled());  // the table is empty

  // A command the dialog does not know ends at the frame, once.
  int seen = 0;
  frame->Bind(
      wxEVT_MENU, [&](wxCommandEvent&) { ++seen; }, 9999);
  wxCommandEvent unknown(wxEVT_MENU, 9999);
  unknown.SetEventObject(owner);
  frame->GetEventHandler()->ProcessEvent(unknown);
  EXPECT_EQ(seen, 1);
}

// The first search opens once the frame is on screen, centred over it and bound
// to it, so that a window manager keeps it above; the version check starts
// beside it.
// With no engine that can answer (the built-in ones' hosts are stand-ins
// under .invalid until [Hosts] names real ones) the mirror lists are offered,
// once ever: a No is not asked again at the next start.
TEST(FirstStart, MirrorListsAreOfferedOnceWhenNoEngineCanAnswer) {
  qbtest::TempFolder config;
  ExeDir = config.path();
  LoadSettings();
  SetActiveEngines(BuiltinEngines());
  EXPECT_TRUE(NoEngineCanAnswer());
  {
    std::ofstream ini(SettingsPath());
    ini << "[Hosts]\n" << BuiltinEngines()[0].name << "=127.0.0.1:8080\n";
  }
  EXPECT_FALSE(NoEngineCanAnswer()) << "one engine has a real host";
  std::filesystem::remove(SettingsPath());

  std::vector<std::string> asked;
  SetMessageResponder([&](const MessageRequest& box) {
    asked.push_back(box.text.utf8_string());
    return false;
  });
  auto* frame = new TFW;
  auto* td = new TD;
  ASSERT_TRUE(td->Create(frame, false));
  frame->SetClient(td);
  EXPECT_FALSE(OfferMirrorLists(td)) << "the user said no";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("None of the search engines can answer"), std::string::npos);
  EXPECT_NE(asked[0].find("Gentoo"), std::string::npos) << asked[0];
  EXPECT_EQ(Settings.SiteListsOffered, 1);
  LoadSettings();
  EXPECT_EQ(Settings.SiteListsOffered, 1) << "kept for the next start";
  EXPECT_FALSE(OfferMirrorLists(td));
  EXPECT_EQ(asked.size(), 1u) << "asked once ever";
  SetMessageResponder(nullptr);
  frame->Destroy();
  Settings.SiteListsOffered = 0;
  ExeDir.clear();
}

TEST(FirstStart, SearchOpensOverTheFrameOnceItIsShown) {
  auto* frame = new TFW;
  auto* td = new TD;
  bool searched = false, checkStarted = false, frameOnScreen = false;
  wxRect searchRect;
  void* transientFor = nullptr;
  td->SetActions({
      .runSearch =
          [&](wxWindow* parent) {
            searched = true;
            frameOnScreen = frame->IsShownOnScreen();
            qbtest::RunWhen([] { return OpenSearchDialog() && OpenSearchDialog()->IsShown(); },
                            [&] {
                              wxDialog* search = OpenSearchDialog();
                              searchRect = search->GetScreenRect();
                              using Getter = void* (*)(void*);
                              if (auto get = reinterpret_cast<Getter>(
                                      dlsym(RTLD_DEFAULT, "gtk_window_get_transient_for")))
                                transientFor = get(search->GetHandle());
                              qbtest::PostClick(search, wxID_CANCEL);
                            });
            return RunSearchDialog(parent);
          },
      .startVersionCheck = [&](wxWindow*) { checkStarted = true; },
  });
  ASSERT_TRUE(td->Create(frame, true));
  frame->SetClient(td);
  frame->Show();
  ASSERT_TRUE(qbtest::YieldUntil([&] { return searched && checkStarted; }, 10s));
  EXPECT_TRUE(frameOnScreen);
  EXPECT_EQ(transientFor, static_cast<void*>(frame->GetHandle()));
  // Centred over the frame's client area, clear of its menu.
  const wxRect client(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
  EXPECT_TRUE(client.Contains(searchRect.GetPosition())) << searchRect.x << "," << searchRect.y;
  EXPECT_NEAR(searchRect.x + searchRect.width / 2, client.x + client.width / 2, 2);
  frame->Destroy();
}

namespace {

// A label as the help names it: no mnemonic, accelerator or trailing dots.
std::string Plain(const wxString& label) {
  std::string text = wxStripMenuCodes(label, wxStrip_Mnemonics | wxStrip_Accel).utf8_string();
  for (const char* dots : {"...", "\xe2\x80\xa6"}) {
    const std::size_t n = std::strlen(dots);
    if (text.size() > n && text.compare(text.size() - n, n, dots) == 0)
      text.resize(text.size() - n);
  }
  return text;
}

void CollectLabels(wxWindow* window, std::set<std::string>& labels) {
  if (dynamic_cast<wxButton*>(window) || dynamic_cast<wxCheckBox*>(window) ||
      dynamic_cast<wxStaticText*>(window))
    labels.insert(Plain(window->GetLabel()));
  if (auto* book = dynamic_cast<wxBookCtrlBase*>(window))
    for (std::size_t i = 0; i < book->GetPageCount(); ++i)
      labels.insert(Plain(book->GetPageText(i)));
  for (wxWindow* child : window->GetChildren()) CollectLabels(child, labels);
}

}  // namespace

// Each section of the help names in bold only what its windows show: a menu
// path ("Search, Find in explored sites") is an item of that menu of the
// frame, any other name a button, box or page of the windows the section is
// about, as the program labels them.
TEST_F(FrameTest, HelpNamesTheControlsAndMenusAsTheProgramLabelsThem) {
  const char* build = std::getenv("QB_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  std::ifstream in(std::string(build) + "/bin/ZevO.chm");
  const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(help.empty());

  AddIndexCommands(frame, td);
  std::map<std::string, std::set<std::string>> menus;
  wxMenuBar* bar = frame->GetMenuBar();
  for (std::size_t m = 0; m < bar->GetMenuCount(); ++m) {
    std::set<std::string>& items = menus[Plain(bar->GetMenuLabelText(m))];
    for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
      if (!item->IsSeparator()) items.insert(Plain(item->GetItemLabelText()));
  }

  std::set<std::string> mainLabels, searchLabels, addLabels, findLabels, sheetLabels, crawlLabels;
  CollectLabels(td, mainLabels);
  wxCommandEvent pause(wxEVT_BUTTON, IdPause);
  td->GetEventHandler()->ProcessEvent(pause);
  CollectLabels(td, mainLabels);  // the same button, paused
  td->GetEventHandler()->ProcessEvent(pause);
  auto* search = new wxDialog;
  ASSERT_TRUE(ResourceModule::LoadDialog(search, frame, 30));
  CollectLabels(search, searchLabels);
  search->Destroy();
  auto* add = new AddSitesDialog(frame);
  CollectLabels(add, addLabels);
  add->Destroy();
  auto* crawls = new CrawlWindow(frame, {});
  CollectLabels(crawls, crawlLabels);
  crawls->Destroy();
  qbtest::TempFolder folder;
  std::string error;
  auto* find = new FindPane(frame, IndexDb::Open(folder.path() + "index.db", error), nullptr);
  CollectLabels(find, findLabels);
  find->Destroy();
  TPSConf* sheet = TPSConf::Open(frame);
  ASSERT_NE(sheet, nullptr);
  CollectLabels(sheet, sheetLabels);
  sheet->Destroy();
  auto join = [](std::initializer_list<const std::set<std::string>*> sets) {
    std::set<std::string> all;
    for (const auto* set : sets) all.insert(set->begin(), set->end());
    return all;
  };
  std::set<std::string> exportLabels = join({&findLabels, &mainLabels});
  exportLabels.insert(KeepPasswordsLabel);
  const std::map<std::string, std::set<std::string>> shownIn = {
      {"search", join({&searchLabels, &mainLabels})},
      {"addsites", addLabels},
      {"results", mainLabels},
      {"crawl", join({&crawlLabels, &addLabels, &mainLabels})},
      {"find", findLabels},
      {"export", exportLabels},
      {"settings", sheetLabels},
      {"engines", sheetLabels},
      {"index", sheetLabels},
  };

  const std::regex heading("<h2 id=\"([a-z]+)\">");
  const std::regex bold("<b>([^<]*)</b>");
  std::set<std::string> sections;
  for (auto h = std::sregex_iterator(help.begin(), help.end(), heading);
       h != std::sregex_iterator(); ++h) {
    const std::string id = (*h)[1];
    sections.insert(id);
    EXPECT_NE(help.find("href=\"#" + id + "\""), std::string::npos) << id << " not in the contents";
    const auto start = h->position() + h->length();
    const auto end = help.find("<h2", start);
    const std::string body = help.substr(start, end == std::string::npos ? end : end - start);
    ASSERT_TRUE(shownIn.count(id)) << "a section the test does not know: " << id;
    for (auto b = std::sregex_iterator(body.begin(), body.end(), bold); b != std::sregex_iterator();
         ++b) {
      const std::string name = (*b)[1];
      if (const std::size_t comma = name.find(", "); comma != std::string::npos) {
        const auto menu = menus.find(name.substr(0, comma));
        ASSERT_NE(menu, menus.end()) << id << ": no menu " << name;
        EXPECT_TRUE(menu->second.count(name.substr(comma + 2))) << id << ": no menu item " << name;
      } else {
        EXPECT_TRUE(shownIn.at(id).count(name)) << id << ": nothing is labelled " << name;
      }
    }
  }
  for (const char* topic : {"addsites", "crawl", "find", "export", "engines", "index"})
    EXPECT_TRUE(sections.count(topic)) << "no help on " << topic;
}
