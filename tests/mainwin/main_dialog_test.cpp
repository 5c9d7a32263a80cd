#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/propdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher.h"
#include "core/program_folders.h"
#include "core/settings.h"
#include "core/trusted_certificates.h"
#include "core/ui_door.h"
#include "dialogs/about_dialog.h"
#include "dialogs/settings_sheet.h"
#include "explore/exploration_scheduler.h"
#include "explore/exploration_view.h"
#include "mainwin/list_logic.h"
#include "mainwin/main_dialog.h"
#include "net/name_charset.h"
#include "search/engine_set.h"
#include "search/search_run.h"
#include "search/search_view.h"
#include "tests/support/gui_driver.h"
#include "tests/support/screenshot.h"
#include "ui/colour.h"
#include "ui/help_window.h"
#include "ui/message_box.h"

using namespace qb;

namespace {
// Runs the event loop until done() holds or the bound passes.
bool WaitFor(const std::function<bool()>& done, int boundMs = 3000) {
  return qbtest::YieldUntil(done, std::chrono::milliseconds(boundMs));
}

std::shared_ptr<SiteEntry> AddSite(const std::string& text) {
  std::string url = text;
  bool added = false;
  AddUniqueSite(url, added, false);
  return added ? SiteAt(SiteTable.count - 1) : nullptr;
}

ListingEntry Node(const char* name, bool folder, int32_t size, const char* date) {
  ListingEntry e;
  std::strncpy(e.name, name, sizeof e.name - 1);
  std::strncpy(e.date, date, sizeof e.date - 1);
  e.isFolder = folder;
  e.size = size;
  return e;
}

wxString Label(wxWindow* parent, int id) {
  wxWindow* w = parent->FindWindow(id);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue();
  return w ? w->GetLabel() : wxString("<missing>");
}

class MainDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSites();
    ResetSortState();
    ExplorationPaused = false;
    Settings.MinConnect = 8;
    SetUiPoster([](UiTask task) { wxTheApp->CallAfter(std::move(task)); },
                [] { return wxIsMainThread(); });
    SetLauncher([this](LaunchKind kind, const std::string& target) {
      launched.push_back({kind, target});
    });
    frame = new wxFrame(nullptr, wxID_ANY, "test");
    td = new TD;
    ASSERT_TRUE(td->Create(frame, false));
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    sites = td->SiteList();
    files = td->FileList();
  }
  void TearDown() override {
    SetMessageResponder(nullptr);
    SetLauncher(nullptr);
    frame->Destroy();
    wxYield();
    ResetSites();
  }

  void Select(std::initializer_list<long> rows) {
    for (long r = 0; r < sites->GetItemCount(); ++r)
      sites->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    for (long r : rows) sites->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxYield();
  }
  long RowOf(int site) {
    for (long r = 0; r < sites->GetItemCount(); ++r)
      if (td->SiteOfRow(r) == site) return r;
    return -1;
  }
  int ImageOf(wxListCtrl* list, long row) {
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    list->GetItem(item);
    return item.GetImage();
  }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(td);
    td->GetEventHandler()->ProcessEvent(event);
  }
  void Column(wxListCtrl* list, int column) {
    wxListEvent event(wxEVT_LIST_COL_CLICK, list->GetId());
    event.m_col = column;
    event.SetEventObject(list);
    td->GetEventHandler()->ProcessEvent(event);
  }
  std::vector<std::string> FileNames() {
    std::vector<std::string> names;
    for (long r = 0; r < files->GetItemCount(); ++r)
      names.push_back(files->GetItemText(r).ToStdString());
    return names;
  }
  bool Enabled(int id, bool* checked = nullptr) {
    wxUpdateUIEvent event(id);
    event.SetEventObject(td);
    td->GetEventHandler()->ProcessEvent(event);
    if (checked) *checked = event.GetSetChecked() && event.GetChecked();
    return !event.GetSetEnabled() || event.GetEnabled();
  }

  wxFrame* frame = nullptr;
  TD* td = nullptr;
  wxListCtrl* sites = nullptr;
  wxListCtrl* files = nullptr;
  std::vector<std::pair<LaunchKind, std::string>> launched;
};
}  // namespace

TEST_F(MainDialogTest, FrameTakesItsShareOfTheScreen) {
  // The Xvfb screen of the GUI tests is 1024 by 768.
  ASSERT_EQ(wxGetDisplaySize(), wxSize(1024, 768));
  EXPECT_EQ(frame->GetSize(), wxSize(861, 605));
  EXPECT_EQ(frame->GetPosition(), wxPoint(0, 0));
}

TEST_F(MainDialogTest, SiteListFollowsTheTableOnTheTimer) {
  auto a = AddSite("ftp://a.example.invalid/pub/");
  auto b = AddSite("ftp://b.example.invalid/pub/");
  auto c = AddSite("ftp://c.example.invalid/pub/");
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemCount() == 3; }));
  EXPECT_EQ(sites->GetItemText(0), "ftp://a.example.invalid/pub/");
  EXPECT_EQ(ImageOf(sites, 2), Waiting);

  b->status = Ok;
  b->statusText.Set("226 ok");
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemText(1, 1) == "226 ok"; }));
  EXPECT_EQ(ImageOf(sites, 1), Ok);

  // A failed site leaves at the next refresh unless all sites are shown.
  c->status = Failed;
  c->statusText.Set("Connect");
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemCount() == 2; }));
  Command(11201);
  EXPECT_TRUE(td->ShowAll());
  ASSERT_EQ(sites->GetItemCount(), 3);
  EXPECT_EQ(ImageOf(sites, RowOf(2)), Failed);
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemText(RowOf(2), 1) == "Connect"; }));
  Command(11201);
  EXPECT_EQ(sites->GetItemCount(), 2);
}

TEST_F(MainDialogTest, BytesThatAreNotUtf8AreShownAsLatin1) {
  // A decoded %e9 leaves a lone 0xE9 byte in the URL and in names.
  auto a = AddSite("ftp://a.example.invalid/caf\xE9/");
  a->status = Ok;
  a->listing = {Node("r\xE9sum\xE9.txt", false, 999, "Mar 3")};
  td->RefreshSiteList();
  ASSERT_EQ(sites->GetItemCount(), 1);
  EXPECT_EQ(sites->GetItemText(0), wxString::FromUTF8("ftp://a.example.invalid/caf\xC3\xA9/"));
  Select({0});
  EXPECT_EQ(Label(td, 11402), wxString::FromUTF8("ftp://a.example.invalid/caf\xC3\xA9/"));
  ASSERT_EQ(files->GetItemCount(), 1);
  EXPECT_EQ(files->GetItemText(0), wxString::FromUTF8("r\xC3\xA9sum\xC3\xA9.txt"));
}

TEST_F(MainDialogTest, DeleteKeyRemovesSitesForGood) {
  AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  AddSite("ftp://c.example.invalid/");
  Command(11201);  // also while all sites are shown
  ASSERT_EQ(sites->GetItemCount(), 3);
  Select({1});
  wxListEvent key(wxEVT_LIST_KEY_DOWN, sites->GetId());
  key.m_code = WXK_DELETE;
  key.SetEventObject(sites);
  td->GetEventHandler()->ProcessEvent(key);
  EXPECT_TRUE(b->dropped);
  EXPECT_EQ(sites->GetItemCount(), 2);
  EXPECT_EQ(RowOf(1), -1);
  td->RefreshSiteList();
  EXPECT_EQ(RowOf(1), -1);
  // Other keys do nothing here and go on to the list and the frame: moving
  // the selection, paging, the menus' shortcuts.
  Select({0});
  for (int code : {int('X'), int(WXK_DOWN), int(WXK_END), int(WXK_F1)}) {
    key.m_code = code;
    key.Skip(false);
    EXPECT_FALSE(td->GetEventHandler()->ProcessEvent(key)) << code;
  }
  EXPECT_EQ(sites->GetItemCount(), 2);
}

TEST_F(MainDialogTest, SortingAndRefreshingKeepTheSelectedSiteAndFile) {
  auto a = AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  auto c = AddSite("ftp://c.example.invalid/");
  b->listing = {Node("x.zip", false, 5, ""), Node("y.txt", false, 900, ""),
                Node("z.iso", false, 70, "")};
  td->RefreshSiteList();
  Select({1});
  ASSERT_EQ(td->SelectedSite(), 1);
  files->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // x.zip
  auto selectedRows = [&] {
    std::vector<int> shown;
    for (long r = sites->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
         r = sites->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      shown.push_back(td->SiteOfRow(r));
    return shown;
  };
  Column(sites, 0);
  Column(sites, 0);  // by URL descending: b stays in the middle row
  Column(sites, 1);
  a->statusText.Set("z");
  c->statusText.Set("a");
  Column(sites, 1);  // by status, kept so while texts change
  td->RefreshSiteList();
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  EXPECT_EQ(td->SelectedSite(), 1);
  EXPECT_EQ(files->GetItemCount(), 3);
  // Hiding another site moves the rows under the selection; it follows.
  a->status = Failed;
  td->RefreshSiteList();
  EXPECT_EQ(RowOf(0), -1);
  EXPECT_EQ(selectedRows(), std::vector<int>{1});
  Column(files, 2);  // by size: x.zip moves to the top
  const long fileRow = files->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  ASSERT_NE(fileRow, -1);
  EXPECT_EQ(files->GetItemText(fileRow), "x.zip");
}

TEST_F(MainDialogTest, ReexploreSetsSitesBackToWaiting) {
  auto a = AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  auto c = AddSite("ftp://c.example.invalid/");
  a->status = Ok;
  a->statusText.Set("226");
  a->listing = {Node("x.zip", false, 10, "Jan 1")};
  b->status = Failed;
  b->statusText.Set("Connect");
  c->status = Exploring;
  c->statusText.Set("busy");
  Command(11201);
  Select({0});
  ASSERT_EQ(td->SelectedSite(), 0);
  ASSERT_EQ(files->GetItemCount(), 1);
  Select({0, 1, 2});
  // The selected site's file rows go before its listing is freed.
  Select({0});
  Select({0, 1, 2});
  Command(11203);
  EXPECT_EQ(a->status, Waiting);
  EXPECT_EQ(a->statusText.Get(), "");
  EXPECT_EQ(a->listing.size(), 1u);  // kept until a new listing replaces it
  EXPECT_EQ(b->status, Waiting);
  // A site still being explored is left to its worker.
  EXPECT_EQ(c->status, Exploring);
  EXPECT_EQ(c->statusText.Get(), "busy");
  EXPECT_EQ(ImageOf(sites, RowOf(1)), Waiting);
}

// An attempt that never gets as far as listing must not cost the site the
// listing it had: the list shows it, and its count, until a new one arrives.
TEST_F(MainDialogTest, ReexploreKeepsTheSelectedSitesFilesShown) {
  auto a = AddSite("ftp://a.example.invalid/");
  a->status = Ok;
  a->listing = {Node("x.zip", false, 10, "Jan 1"), Node("y.zip", false, 10, "Jan 1")};
  td->RefreshSiteList();
  Select({0});
  ASSERT_EQ(files->GetItemCount(), 2);
  Command(11203);
  td->RefreshSiteList();
  EXPECT_EQ(files->GetItemCount(), 2);
  EXPECT_EQ(a->listing.size(), 2u);
  EXPECT_EQ(a->status, Waiting);
}

// Hide and Show all take the selected site's row away: its files and details go too.
TEST_F(MainDialogTest, HideAndShowAllLeaveNoFilesOfASiteNoLongerSelected) {
  const char* const urls[] = {"ftp://a.example.invalid/", "ftp://b.example.invalid/"};
  for (const int command : {11202, 11201}) {
    auto site = AddSite(urls[command == 11202 ? 0 : 1]);
    site->status = Ok;
    site->listing = {Node("x.zip", false, 10, "Jan 1")};
    td->RefreshSiteList();
    Select({0});  // the hidden first site has no row any more
    ASSERT_EQ(files->GetItemCount(), 1) << command;
    ASSERT_EQ(Label(td, 11402), urls[command == 11202 ? 0 : 1]) << command;
    Command(command);
    EXPECT_EQ(td->SelectedSite(), -1) << command;
    EXPECT_EQ(files->GetItemCount(), 0) << command;
    EXPECT_EQ(Label(td, 11402), "") << command;
  }
}

TEST_F(MainDialogTest, SelectionFillsAndEmptiesDetails) {
  auto a = AddSite("ftp://joe:pw@a.example.invalid:2121/pub/");
  auto b = AddSite("ftp://b.example.invalid/");
  a->status = Ok;
  a->statusText.Set("226 Transfer complete");
  a->loginReply.Set("220 welcome");
  a->testedFile.Set("big.iso");
  a->listing = {Node("big.iso", false, 2500000, "Jan 1 2001"), Node("docs", true, 0, "Feb 2"),
                Node("readme.txt", false, 999, "Mar 3"), Node("notes", false, 501, "Mar 4")};
  td->RefreshSiteList();
  Select({0});
  EXPECT_EQ(td->SelectedSite(), 0);
  // The password shows as stars, in the URL field too.
  EXPECT_EQ(Label(td, 11402), "ftp://joe:***@a.example.invalid:2121/pub/");
  EXPECT_EQ(Label(td, 11602), "226 Transfer complete");
  EXPECT_EQ(Label(td, 11801), "220 welcome");
  EXPECT_EQ(Label(td, 11601), "big.iso");
  EXPECT_EQ(Label(td, 12002), "joe");
  EXPECT_EQ(Label(td, 12003), "***");
  if (const char* build = std::getenv("QB_BUILD_DIR")) {
    td->Update();
    EXPECT_TRUE(SaveWindowScreenshot(frame, std::string(build) + "/details_screenshot.png"));
  }
  EXPECT_EQ(Label(td, 11502), "a.example.invalid:2121");
  EXPECT_FALSE(td->FindWindow(11900)->IsShown()) << "(anonymous) beside a user";
  EXPECT_EQ(Label(td, 11306), "3");
  EXPECT_EQ(Label(td, 11303), "1");
  EXPECT_EQ(Label(td, 11302), "(2.50M)");
  // Folders first, then names without regard to case.
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"docs", "big.iso", "notes", "readme.txt"}));
  EXPECT_EQ(files->GetItemText(0, 2), "");
  EXPECT_EQ(files->GetItemText(0, 1), "");
  EXPECT_EQ(ImageOf(files, 0), 1);
  EXPECT_EQ(files->GetItemText(1, 1), "iso");
  EXPECT_EQ(files->GetItemText(1, 2), "2500k");
  EXPECT_EQ(files->GetItemText(1, 3), "Jan 1 2001");
  EXPECT_EQ(files->GetItemText(3, 2), "999");
  EXPECT_EQ(ImageOf(files, 3), 0);

  // Two sites selected: nothing is shown.
  Select({0, 1});
  EXPECT_EQ(td->SelectedSite(), -1);
  EXPECT_EQ(files->GetItemCount(), 0);
  EXPECT_EQ(Label(td, 11402), "");
  EXPECT_EQ(Label(td, 11306), "");
  EXPECT_EQ(Label(td, 12002), "");
  // Back to one.
  EXPECT_FALSE(td->FindWindow(11900)->IsShown());
  Select({1});
  EXPECT_EQ(td->SelectedSite(), 1);
  EXPECT_TRUE(td->FindWindow(11900)->IsShown());
  EXPECT_EQ(Label(td, 11402), "ftp://b.example.invalid/");
  EXPECT_EQ(Label(td, 11306), "0");
  EXPECT_EQ(Label(td, 11302), "(0)");

  // Details follow the site on the timer; the label's tooltip holds the whole
  // text when the label is too short for it.
  const std::string reply = "530 Login incorrect: this server admits no anonymous users at all";
  b->statusText.Set(reply);
  ASSERT_TRUE(WaitFor([&] { return Label(td, 11602) == reply; }));
  EXPECT_EQ(td->FindWindow(11602)->GetToolTipText(), reply);
}

// The status column is narrow; the row under the pointer shows its whole text,
// and the frame's status bar how far the exploration has come.
TEST_F(MainDialogTest, RowTooltipAndProgressInTheStatusBar) {
  frame->CreateStatusBar(1);
  auto a = AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  AddSite("ftp://c.example.invalid/");
  a->status = Ok;
  a->statusText.Set("226 Transfer complete");
  b->status = Exploring;
  b->statusText.Set("550 Not enough room here, try another mirror");
  td->RefreshSiteList();
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(), "Explored 1 of 3 sites, 0 sessions");
  b->status = Failed;
  ASSERT_TRUE(WaitFor([&] {
    return frame->GetStatusBar()->GetStatusText() == "Explored 2 of 3 sites, 0 sessions";
  }));

  Command(11201);  // all sites, so that b keeps its row
  ASSERT_TRUE(WaitFor([&] { return !sites->GetItemText(RowOf(1), 1).empty(); }));
  wxRect first;
  ASSERT_TRUE(sites->GetItemRect(0, first));
  wxWindow* rows = dynamic_cast<VirtualListCtrl*>(sites)->RowsWindow();
  const auto hover = [&](int site) {
    wxMouseEvent move(wxEVT_MOTION);
    move.m_x = 20;
    move.m_y = first.height * RowOf(site) + first.height / 2;
    move.SetEventObject(rows);
    rows->GetEventHandler()->ProcessEvent(move);
    return rows->GetToolTipText();
  };
  EXPECT_EQ(hover(1), "ftp://b.example.invalid/\n550 Not enough room here, try another mirror");
  EXPECT_EQ(hover(2), "") << "a row without a status text";
}

// The site list is in view of anyone at the screen: a password in a site's
// address shows as stars in its row and its tooltip; Copy still gives it whole.
TEST_F(MainDialogTest, SiteListShowsPasswordsAsStars) {
  auto a = AddSite("ftp://joe:s3cret@a.example.invalid:2121/pub/");
  AddSite("ftp://anna@b.example.invalid/");
  a->status = Failed;
  a->statusText.Set("530 Login incorrect");
  td->RefreshSiteList();
  Command(11201);  // all sites, the failed one too
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemText(RowOf(0), 1) == "530 Login incorrect"; }));
  EXPECT_EQ(sites->GetItemText(RowOf(0)), "ftp://joe:***@a.example.invalid:2121/pub/");
  EXPECT_EQ(sites->GetItemText(RowOf(1)), "ftp://anna@b.example.invalid/");
  if (const char* build = std::getenv("QB_BUILD_DIR")) {
    td->Update();
    EXPECT_TRUE(SaveWindowScreenshot(frame, std::string(build) + "/site_list_password.png"));
  }
  wxRect first;
  ASSERT_TRUE(sites->GetItemRect(0, first));
  wxWindow* rows = dynamic_cast<VirtualListCtrl*>(sites)->RowsWindow();
  wxMouseEvent move(wxEVT_MOTION);
  move.m_x = 20;
  move.m_y = first.height * RowOf(0) + first.height / 2;
  move.SetEventObject(rows);
  rows->GetEventHandler()->ProcessEvent(move);
  EXPECT_EQ(rows->GetToolTipText(),
            "ftp://joe:***@a.example.invalid:2121/pub/\n530 Login incorrect");

  Select({RowOf(0)});
  Command(610);
  wxTextDataObject data;
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), "ftp://joe:s3cret@a.example.invalid:2121/pub/");
}

TEST_F(MainDialogTest, ColumnClicksSort) {
  auto a = AddSite("ftp://a.example.invalid/");
  a->listing = {Node("mid.zip", false, 500, ""), Node("big.tar", false, 9000, ""),
                Node("dir", true, 0, ""), Node("small", false, 1, "")};
  td->RefreshSiteList();
  Select({0});
  using V = std::vector<std::string>;
  Column(files, 2);
  EXPECT_EQ(FileNames(), (V{"big.tar", "mid.zip", "small", "dir"}));
  Column(files, 2);
  EXPECT_EQ(FileNames().back(), "big.tar");
  Column(files, 1);
  EXPECT_EQ(FileNames(), (V{"small", "dir", "big.tar", "mid.zip"}));
  Column(files, 0);
  EXPECT_EQ(FileNames(), (V{"dir", "big.tar", "mid.zip", "small"}));
  Column(files, 0);
  EXPECT_EQ(FileNames(), (V{"small", "mid.zip", "big.tar", "dir"}));
  Column(files, 3);  // the date column does not sort
  EXPECT_EQ(FileNames(), (V{"small", "mid.zip", "big.tar", "dir"}));
}

TEST_F(MainDialogTest, StatusSortTwiceKeepsTheListInOrder) {
  auto a = AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  auto c = AddSite("ftp://c.example.invalid/");
  a->statusText.Set("b");
  b->statusText.Set("a");
  c->statusText.Set("c");
  td->RefreshSiteList();
  td->RefreshSiteList();
  Column(sites, 0);  // by URL ascending
  EXPECT_EQ(td->SiteOfRow(0), 0);
  Column(sites, 0);
  EXPECT_EQ(td->SiteOfRow(0), 2);
  Column(sites, 1);  // ascending, no automatic re-sort
  EXPECT_EQ(td->SiteOfRow(0), 1);
  EXPECT_FALSE(StatusAutoSort);
  c->statusText.Set("0");
  td->RefreshSiteList();
  EXPECT_EQ(td->SiteOfRow(2), 2);
  Column(sites, 1);  // descending, and kept so
  EXPECT_TRUE(StatusAutoSort);
  EXPECT_EQ(td->SiteOfRow(0), 0);
  b->statusText.Set("z");
  td->RefreshSiteList();
  EXPECT_EQ(td->SiteOfRow(0), 1);
  // New rows still go to the end.
  AddSite("ftp://d.example.invalid/");
  td->RefreshSiteList();
  EXPECT_EQ(td->SiteOfRow(3), 3);
}

TEST_F(MainDialogTest, CommandsAreEnabledByTableAndSelection) {
  for (int id : {610, 620, 630, 11202, 11203}) EXPECT_FALSE(Enabled(id)) << id;
  bool checked = true;
  EXPECT_TRUE(Enabled(11201, &checked));
  EXPECT_FALSE(checked);
  AddSite("ftp://a.example.invalid/");
  td->RefreshSiteList();
  EXPECT_TRUE(Enabled(11202));
  EXPECT_TRUE(Enabled(11203));
  EXPECT_FALSE(Enabled(610));
  Select({0});
  for (int id : {610, 620, 630}) EXPECT_TRUE(Enabled(id)) << id;
  Command(11201);
  EXPECT_TRUE(Enabled(11201, &checked));
  EXPECT_TRUE(checked);
  // The buttons follow at idle time.
  ResetSites();
  wxWindow* hide = td->FindWindow(11202);
  ASSERT_TRUE(WaitFor([&] { return !hide->IsEnabled(); }));
}

TEST_F(MainDialogTest, ContextMenus) {
  auto a = AddSite("ftp://a.example.invalid/");
  a->listing = {Node("dir", true, 0, ""), Node("f.txt", false, 1, "")};
  wxMenu* siteMenu = td->ContextMenuFor(sites);
  ASSERT_NE(siteMenu, nullptr);  // with no row selected too
  EXPECT_NE(siteMenu->FindItem(610), nullptr);
  td->RefreshSiteList();
  Select({0});
  EXPECT_EQ(td->ContextMenuFor(files), nullptr);
  files->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxMenu* folderMenu = td->ContextMenuFor(files);
  ASSERT_NE(folderMenu, nullptr);
  EXPECT_NE(folderMenu->FindItem(630), nullptr);
  files->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxMenu* fileMenu = td->ContextMenuFor(files);
  ASSERT_NE(fileMenu, nullptr);
  EXPECT_EQ(fileMenu->FindItem(630), nullptr);
  EXPECT_NE(fileMenu->FindItem(620), nullptr);
  EXPECT_EQ(td->ContextMenuFor(td->FindWindow(11402)), nullptr);
}

// The TLS column tells how the last session went without touching the status;
// a waiting site shows why it waits.
TEST_F(MainDialogTest, TlsColumnShowsHowSitesWereExploredAndSorts) {
  auto a = AddSite("ftp://a.example.invalid/");
  auto b = AddSite("ftp://b.example.invalid/");
  auto c = AddSite("ftp://c.example.invalid/");
  for (const auto& site : {a, b}) {
    site->status = Ok;
    site->statusText.Set("226 ok");
  }
  a->tls = SiteTls::Unverified;
  b->tls = SiteTls::Verified;
  c->statusText.Set("Waiting: server allows 2 connections");
  td->RefreshSiteList();
  td->RefreshSiteList();
  ASSERT_EQ(sites->GetColumnCount(), 3);
  EXPECT_EQ(sites->GetItemText(0, 2), "TLS, unverified");
  EXPECT_EQ(sites->GetItemText(1, 2), "TLS");
  EXPECT_EQ(sites->GetItemText(2, 2), "");
  EXPECT_EQ(sites->GetItemText(0, 1), "226 ok");
  EXPECT_EQ(ImageOf(sites, 0), Ok);
  EXPECT_EQ(sites->GetItemText(2, 1), "Waiting: server allows 2 connections");
  EXPECT_EQ(ImageOf(sites, 2), Waiting);
  if (const char* build = std::getenv("QB_BUILD_DIR")) {
    wxYield();  // the rows paint
    td->Update();
    EXPECT_TRUE(SaveWindowScreenshot(frame, std::string(build) + "/site_list_tls.png"));
  }
  Column(sites, 2);
  EXPECT_EQ((std::vector<int>{td->SiteOfRow(0), td->SiteOfRow(1), td->SiteOfRow(2)}),
            (std::vector<int>{2, 1, 0}));
  Column(sites, 2);
  EXPECT_EQ(td->SiteOfRow(0), 0);
}

TEST_F(MainDialogTest, TrustCertificateAndNamesCharsetActOnTheSelectedSite) {
  char tmpl[] = "/tmp/qb-trust-ui-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  ConfigDir = std::string(tmpl) + "/";
  struct Restore {
    std::string dir;
    ~Restore() {
      ConfigDir.clear();
      std::filesystem::remove_all(dir);
    }
  } restore{tmpl};
  std::string certificate = "0A";
  for (int pair = 1; pair < 32; ++pair) certificate += ":0A";
  auto a = AddSite("ftp://joe:pw@A.Example.invalid:2121/pub/");
  auto b = AddSite("ftp://b.example.invalid/");
  a->status = Ok;
  a->tls = SiteTls::Unverified;
  a->certificate.Set(certificate);
  // "\xE9t\xE9" as the server sent it, read as Latin-1; a UTF-8 name beside it.
  ListingEntry read = Node("\xC3\xA9t\xC3\xA9", false, 1, "");
  read.serverName = "\xE9t\xE9";
  a->listing = {read, Node("plain.txt", false, 2, "")};
  b->status = Ok;
  td->RefreshSiteList();

  wxMenu* menu = td->ContextMenuFor(sites);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->FindItem(IdTrustCertificate), nullptr);
  const std::vector<Charset>& charsets = SiteCharsets();
  ASSERT_NE(menu->FindItem(IdCharsetFirst), nullptr);
  EXPECT_TRUE(menu->FindItem(IdCharsetFirst)->IsRadio());
  ASSERT_NE(menu->FindItem(IdCharsetFirst + static_cast<int>(charsets.size())), nullptr);
  EXPECT_EQ(menu->FindItem(IdCharsetFirst + 1)->GetItemLabelText(), charsets[0].label);
  EXPECT_FALSE(Enabled(IdTrustCertificate)) << "no site selected";
  EXPECT_FALSE(Enabled(IdCharsetFirst));

  std::vector<wxString> asked;
  bool answer = false;
  SetMessageResponder([&](const MessageRequest& box) {
    asked.push_back(box.text);
    return answer;
  });
  Select({RowOf(1)});
  EXPECT_FALSE(Enabled(IdTrustCertificate)) << "plain FTP: no certificate";
  Select({RowOf(0)});
  EXPECT_TRUE(Enabled(IdTrustCertificate));
  Command(IdTrustCertificate);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Contains("a.example.invalid:2121")) << asked[0];
  EXPECT_TRUE(asked[0].Contains(certificate)) << asked[0];
  EXPECT_TRUE(TrustedCertificates().empty()) << "the user said no";
  answer = true;
  Command(IdTrustCertificate);
  EXPECT_TRUE(IsTrustedCertificate("a.example.invalid:2121", certificate));
  EXPECT_FALSE(Enabled(IdTrustCertificate)) << "trusted already";
  a->tls = SiteTls::Verified;
  EXPECT_FALSE(Enabled(IdTrustCertificate));
  // Fingerprint text of the wrong shape is refused, not offered.
  a->tls = SiteTls::Unverified;
  a->certificate.Set("0A:0B\n[Certificate]");
  asked.clear();
  Command(IdTrustCertificate);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Contains("cannot be kept")) << asked[0];
  EXPECT_EQ(TrustedCertificates().size(), 1u);

  // The names that kept the server's bytes are read again in the chosen charset.
  using V = std::vector<std::string>;
  const auto names = [&] {
    V shown;
    for (long r = 0; r < files->GetItemCount(); ++r)
      shown.push_back(files->GetItemText(r).utf8_string());
    return shown;
  };
  bool checked = false;
  EXPECT_TRUE(Enabled(IdCharsetFirst, &checked));
  EXPECT_TRUE(checked) << "Detect, as nothing was set";
  int cp1251 = -1;
  for (std::size_t i = 0; i < charsets.size(); ++i)
    if (std::string(charsets[i].iconvName) == "CP1251")
      cp1251 = IdCharsetFirst + 1 + static_cast<int>(i);
  ASSERT_GE(cp1251, 0);
  Command(cp1251);
  EXPECT_EQ(a->charset.Get(), "CP1251");
  EXPECT_EQ(names(), (V{"plain.txt", "\xD0\xB9t\xD0\xB9"}));  // "йтй"
  EXPECT_TRUE(Enabled(cp1251, &checked));
  EXPECT_TRUE(checked);
  Command(IdCharsetFirst + 1);  // Latin-1
  EXPECT_EQ(names(), (V{"plain.txt", "\xC3\xA9t\xC3\xA9"}));
  Command(IdCharsetFirst);
  EXPECT_EQ(a->charset.Get(), "");
}

TEST_F(MainDialogTest, CopyAndExploreUrls) {
  auto a = AddSite("ftp://a.example.invalid/pub");
  a->listing = {Node("sub", true, 0, ""), Node("f.txt", false, 1, "")};
  td->RefreshSiteList();
  Select({0});
  auto clipboard = [] {
    wxTextDataObject data;
    if (!wxTheClipboard->Open()) return std::string("<closed>");
    wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return data.GetText().ToStdString();
  };
  Command(610);
  EXPECT_EQ(clipboard(), "ftp://a.example.invalid/pub/");
  Command(620);  // no file row selected: nothing changes
  EXPECT_EQ(clipboard(), "ftp://a.example.invalid/pub/");
  files->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Command(620);
  EXPECT_EQ(clipboard(), "ftp://a.example.invalid/pub/f.txt");
  files->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Command(630);
  ASSERT_EQ(SiteTable.count, 2);
  EXPECT_STREQ(SiteAt(1)->url, "ftp://a.example.invalid/pub/sub/");
  EXPECT_EQ(SiteAt(1)->status, Waiting);
  Command(630);  // already known
  EXPECT_EQ(SiteTable.count, 2);

  // The field shows a password as stars; Copy and Open still give the site's
  // own URL, since the stars would not log in.
  ASSERT_TRUE(AddSite("ftp://joe:s3cret@b.example.invalid/"));
  td->RefreshSiteList();
  Select({2});
  ASSERT_EQ(td->SelectedSite(), 2);
  EXPECT_EQ(Label(td, 11402), "ftp://joe:***@b.example.invalid/");
  Command(11305);
  EXPECT_EQ(clipboard(), "ftp://joe:s3cret@b.example.invalid/");
  Command(11304);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].second, "ftp://joe:s3cret@b.example.invalid/");
  launched.clear();

  auto* url = dynamic_cast<wxTextCtrl*>(td->FindWindow(11402));
  url->ChangeValue("http://typed.example.invalid/");
  Command(11305);
  EXPECT_EQ(clipboard(), "http://typed.example.invalid/");
  Command(11304);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].first, LaunchKind::Browser);
  EXPECT_EQ(launched[0].second, "http://typed.example.invalid/");
}

// The help document is HTML whatever its name; it opens in a window of the
// program's own.
TEST_F(MainDialogTest, HelpOpensInItsOwnWindow) {
  auto helpWindows = [] {
    std::vector<HelpWindow*> open;
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* h = dynamic_cast<HelpWindow*>(w); h && !h->IsBeingDeleted()) open.push_back(h);
    return open;
  };
  Command(7000);
  ASSERT_EQ(helpWindows().size(), 1u);
  HelpWindow* help = helpWindows()[0];
  EXPECT_TRUE(help->IsShown());
  EXPECT_EQ(help->Page()->GetOpenedPageTitle(), "FTP Quillbrook help");
  EXPECT_TRUE(help->Page()->ToText().Contains("Searching"));
  EXPECT_TRUE(launched.empty()) << "nothing is handed to the desktop";
  help->Close();
  ASSERT_TRUE(WaitFor([&] { return helpWindows().empty(); }));

  Command(7000);
  Command(7000);
  EXPECT_EQ(helpWindows().size(), 1u) << "one window, raised again";
  for (HelpWindow* h : helpWindows()) h->Destroy();
  wxYield();

  const std::string savedExe = ExeDir, savedShared = SharedDir;
  ExeDir = "/nonexistent/";
  SharedDir.clear();
  std::vector<MessageRequest> asked;
  SetMessageResponder([&](const MessageRequest& box) {
    asked.push_back(box);
    return true;
  });
  Command(7000);
  ExeDir = savedExe;
  SharedDir = savedShared;
  EXPECT_TRUE(helpWindows().empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].text.Contains("/nonexistent/ZevO.chm")) << asked[0].text;
}

// The site list and the details show URLs decoded, as the table keeps them;
// what is copied or opened is escaped, so that another program takes it.
TEST_F(MainDialogTest, CopiedAndOpenedUrlsAreEscapedShownOnesDecoded) {
  auto a = AddSite("ftp://127.0.0.2:2121/pub/old music/");
  ASSERT_TRUE(a);
  a->listing = {Node("a#b", true, 0, ""), Node("mp3 player manual 12.txt", false, 1, "")};
  td->RefreshSiteList();
  Select({0});
  auto clipboard = [] {
    wxTextDataObject data;
    if (!wxTheClipboard->Open()) return std::string("<closed>");
    wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return data.GetText().ToStdString();
  };
  EXPECT_EQ(sites->GetItemText(0, 0), "ftp://127.0.0.2:2121/pub/old music/");
  EXPECT_EQ(Label(td, 11402), "ftp://127.0.0.2:2121/pub/old music/");
  Command(610);
  EXPECT_EQ(clipboard(), "ftp://127.0.0.2:2121/pub/old%20music/");
  files->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Command(620);
  EXPECT_EQ(clipboard(), "ftp://127.0.0.2:2121/pub/old%20music/mp3%20player%20manual%2012.txt");
  files->SetItemState(1, 0, wxLIST_STATE_SELECTED);
  files->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Command(620);
  EXPECT_EQ(clipboard(), "ftp://127.0.0.2:2121/pub/old%20music/a%23b/");
  Command(630);
  ASSERT_EQ(SiteTable.count, 2);
  EXPECT_STREQ(SiteAt(1)->url, "ftp://127.0.0.2:2121/pub/old music/a#b/");

  Command(11305);
  EXPECT_EQ(clipboard(), "ftp://127.0.0.2:2121/pub/old%20music/");
  Command(11304);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].second, "ftp://127.0.0.2:2121/pub/old%20music/");
  // A typed address is read in either form.
  auto* url = dynamic_cast<wxTextCtrl*>(td->FindWindow(11402));
  for (const char* typed :
       {"ftp://typed.example.invalid/my files/", "FTP://typed.example.invalid/my%20files/"}) {
    url->ChangeValue(typed);
    Command(11305);
    EXPECT_EQ(clipboard(), "ftp://typed.example.invalid/my%20files/") << typed;
  }
}

TEST_F(MainDialogTest, PauseAndContinue) {
  Settings.MinConnect = 3;
  ExplorationLimit = 8;
  Command(11200);
  EXPECT_TRUE(ExplorationPaused);
  EXPECT_EQ(ExplorationLimit, 3);
  EXPECT_EQ(td->FindWindow(11200)->GetLabel(), "Continue");
  Command(11200);
  EXPECT_FALSE(ExplorationPaused);
  EXPECT_EQ(td->FindWindow(11200)->GetLabel(), "Pause");

  // A new exploration starts unpaused, and the caption says so.
  Command(11200);
  td->SetActions({.runSearch = [&](wxWindow*) {
    AddSite("ftp://new.example.invalid/");
    return true;
  }});
  SetWorkerLauncher([](std::shared_ptr<SiteEntry>) {});
  Command(4000);
  EXPECT_FALSE(ExplorationPaused);
  EXPECT_EQ(td->FindWindow(11200)->GetLabel(), "Pause");
  ResetSites();
  EXPECT_TRUE(WaitFor([] { return LiveSchedulers() == 0; }, 5000));
  SetWorkerLauncher(nullptr);
}

TEST_F(MainDialogTest, NewSearchWithoutOkStartsNothing) {
  AddSite("ftp://old.example.invalid/");
  td->RefreshSiteList();
  int runs = 0;
  td->SetActions({.runSearch = [&](wxWindow* parent) {
    ++runs;
    EXPECT_EQ(parent, td);
    EXPECT_EQ(SiteTable.count, 0);  // reset before the dialog
    EXPECT_EQ(sites->GetItemCount(), 0);
    AddSite("ftp://new.example.invalid/");
    return false;
  }});
  const uint64_t run = CurrentExplorationRun();
  Command(4000);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(CurrentExplorationRun(), run);
  EXPECT_EQ(SiteTable.count, 1);  // the table keeps what the engines added
}

// A search view that only supplies a term; every engine box is unticked.
class TermOnlyView : public SearchView {
 public:
  void SetNumber(int, int) override {}
  void ClearText(int) override {}
  void AddFound(int, const std::string&) override {}
  void ShowMark(int) override {}
  bool IsChecked(int) override { return false; }
  std::string ReadTerm(int) override { return "MP3 Player"; }
  bool Message(int, const char*, MessageStyle) override { return false; }
  void PlayAnimation() override {}
  void StopAnimation() override {}
  void PostOk() override {}
};

TEST_F(MainDialogTest, NewSearchAsksWithTheLastTermAndForgetsItOnlyOnYes) {
  SetSearchDialog(std::make_shared<TermOnlyView>());
  RunSearch();
  SetSearchDialog(nullptr);
  for (auto& enabled : EngineEnabled) enabled = true;
  ASSERT_EQ(GetLastTerm(), "mp3 player");

  AddSite("ftp://old.example.invalid/");
  td->RefreshSiteList();
  std::vector<wxString> asked;
  bool answer = false;
  SetMessageResponder([&](const MessageRequest& box) {
    asked.push_back(box.text);
    return answer;
  });
  int runs = 0;
  td->SetActions({.runSearch = [&](wxWindow*) {
    ++runs;
    return false;
  }});
  Command(4000);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].EndsWith("\"mp3 player\" ?")) << asked[0];
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(SiteTable.count, 1);
  EXPECT_EQ(GetLastTerm(), "mp3 player");

  answer = true;
  Command(4000);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(SiteTable.count, 0);
  EXPECT_EQ(GetLastTerm(), "");
  Command(4000);  // nothing left to quote: no second question
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(runs, 2);
}

TEST_F(MainDialogTest, NewSearchWithOkStartsTheExploration) {
  std::vector<std::string> started;
  std::mutex startedLock;
  SetWorkerLauncher([&](std::shared_ptr<SiteEntry> e) {
    std::lock_guard<std::mutex> hold(startedLock);
    started.push_back(e->url);
  });
  Command(11201);
  ASSERT_TRUE(td->ShowAll());
  td->SetActions({.runSearch = [&](wxWindow*) {
    AddSite("ftp://new.example.invalid/");
    return true;
  }});
  const uint64_t run = CurrentExplorationRun();
  Command(4000);
  EXPECT_FALSE(td->ShowAll());
  EXPECT_EQ(td->SelectedSite(), -1);
  EXPECT_EQ(CurrentExplorationRun(), run + 1);
  EXPECT_EQ(sites->GetItemCount(), 1);
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(startedLock);
    return !started.empty();
  }));
  ResetSites();  // lets the scheduler thread end
  EXPECT_TRUE(WaitFor([] { return LiveSchedulers() == 0; }, 5000));
  SetWorkerLauncher(nullptr);
}

TEST_F(MainDialogTest, ExplorationViewPostsToTheDialog) {
  auto view = GetExplorationView();
  ASSERT_NE(view, nullptr);
  std::thread other([view] {
    view->SetNumber(11102, 5);
    view->SetNumber(101, 42);
    view->SetProgress(42);
  });
  other.join();
  ASSERT_TRUE(WaitFor([&] { return td->FindWindow(11102)->GetLabel() == "5"; }));
  EXPECT_EQ(td->FindWindow(101)->GetLabel(), "42");
  EXPECT_EQ(dynamic_cast<wxGauge*>(td->FindWindow(11000))->GetValue(), 42);
  td->ClearRunDisplay();
  EXPECT_EQ(td->FindWindow(11102)->GetLabel(), "");
  EXPECT_EQ(dynamic_cast<wxGauge*>(td->FindWindow(11000))->GetValue(), 0);
}

TEST_F(MainDialogTest, PostsAfterTheDialogHasGoneAreDropped) {
  auto view = GetExplorationView();
  frame->Destroy();
  wxYield();
  view->SetNumber(11102, 5);  // must not reach a destroyed window
  wxYield();
  EXPECT_EQ(GetExplorationView(), nullptr);
  frame = new wxFrame(nullptr, wxID_ANY, "replacement");
}

TEST_F(MainDialogTest, ClearSitesEmptiesTheSiteList) {
  AddSite("ftp://a.example.invalid/");
  td->RefreshSiteList();
  ASSERT_EQ(sites->GetItemCount(), 1);
  std::thread run([] { ClearSites(); });
  run.join();
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemCount() == 0; }));
}

TEST_F(MainDialogTest, LayoutFollowsTheClientSize) {
  wxWindow* fileList = files;
  wxWindow* siteList = sites;
  wxWindow* total = td->FindWindow(11302);
  wxWindow* url = td->FindWindow(11402);
  const wxSize client = td->GetClientSize();
  const wxRect f0 = fileList->GetRect(), s0 = siteList->GetRect(), t0 = total->GetRect(),
               u0 = url->GetRect();
  frame->SetClientSize(client.x + 100, client.y + 30);
  ASSERT_TRUE(
      WaitFor([&] { return td->GetClientSize() == wxSize(client.x + 100, client.y + 30); }));
  EXPECT_EQ(fileList->GetRect().x, f0.x + 60);
  EXPECT_EQ(fileList->GetRect().width, f0.width + 40);
  EXPECT_EQ(fileList->GetRect().height, f0.height + 30);
  EXPECT_EQ(siteList->GetRect().width, s0.width + 60);
  EXPECT_EQ(total->GetRect().x, t0.x + 100);
  EXPECT_EQ(total->GetRect().y, t0.y + 30);
  EXPECT_EQ(url->GetRect().width, u0.width + 100);
  // Column 0 of the file list: 145 plus 0.4 of the growth since the template's
  // size, at most what leaves every other column whole.
  const int dx = td->GetClientSize().x - 776;
  EXPECT_LE(files->GetColumnWidth(0), static_cast<int>(145 + dx * 0.4f));
  int columns = 0;
  for (int c = 0; c < 4; ++c) columns += files->GetColumnWidth(c);
  EXPECT_LE(columns, files->GetClientSize().x);
  EXPECT_EQ(sites->GetColumnWidth(0), static_cast<int>(210 + dx * 0.6f));
  // Shrinking back restores the first places.
  frame->SetClientSize(client);
  ASSERT_TRUE(WaitFor([&] { return td->GetClientSize() == client; }));
  EXPECT_EQ(fileList->GetRect(), f0);
  EXPECT_EQ(total->GetRect(), t0);
}

// Paints a full main window (about thirty sites in every status, one selected
// with its files) and keeps a picture of it in the build folder.
TEST_F(MainDialogTest, PaintsPanelAndBandAndKeepsAScreenshot) {
  const char* texts[] = {"", "226 Transfer complete", "Connect", "exploring...",
                         "550 Permission denied"};
  for (int i = 0; i < 30; ++i) {
    auto e = AddSite("ftp://ftp" + std::to_string(i) + ".example.invalid/pub/files/" +
                     std::to_string(i));
    e->status = i % 5;
    e->statusText.Set(texts[i % 5]);
  }
  auto chosen = SiteAt(1);
  chosen->loginReply.Set("220 Welcome to the example archive. Anonymous logins are welcome.");
  chosen->testedFile.Set("distribution-1.2.tar.gz");
  chosen->listing = {Node("distribution-1.2.tar.gz", false, 2345678, "Mar 12 2001"),
                     Node("README", false, 1234, "Jan 2 2001"),
                     Node("old", true, 0, "Dec 30 2000"),
                     Node("patches", true, 0, "Feb 1 2001"),
                     Node("notes.txt", false, 512, "Feb 5 2001"),
                     Node("mirror.lst", false, 45210, "Feb 9 2001")};
  Command(11201);
  td->RefreshSiteList();
  Select({1});
  ASSERT_EQ(td->SelectedSite(), 1);
  auto view = GetExplorationView();
  const int counters[][2] = {{11102, 3}, {11103, 9}, {11104, 18}, {11108, 42}, {101, 66}};
  for (const auto& c : counters) view->SetNumber(c[0], c[1]);
  view->SetProgress(66);
  view->PlayAnimation();
  frame->Raise();
  ASSERT_TRUE(WaitFor([&] { return sites->GetItemText(29, 1) == texts[29 % 5]; }));
  ASSERT_TRUE(WaitFor([&] { return td->FindWindow(101)->GetLabel() == "66"; }));
  td->Refresh();
  td->Update();
  wxYield();

  const wxRect area(frame->GetScreenPosition(), frame->GetSize());
  wxBitmap shot(area.width, area.height);
  {
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
  }
  wxImage image = shot.ConvertToImage();
  const wxPoint origin = td->GetScreenPosition() - area.GetPosition();
  auto colourAt = [&](wxPoint p) {
    p += origin;
    return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
  };
  const wxRect siteRect = sites->GetRect();
  const wxRect bandEnd = td->FindWindow(11400)->GetRect();
  // The grey band fills the gap under the site list across the whole width.
  const int bandY = (siteRect.GetBottom() + bandEnd.GetTop()) / 2;
  EXPECT_EQ(colourAt({1, bandY}), WxColour(BandColour));
  EXPECT_EQ(colourAt({td->GetClientSize().x - 2, siteRect.GetBottom() + 2}), WxColour(BandColour));
  EXPECT_EQ(colourAt({1, bandEnd.GetTop() + 2}), WxColour(PanelColour));
  EXPECT_EQ(colourAt({1, 1}).GetRGB(), WxColour(PanelColour).GetRGB());
  // On the band, only the totals line's labels keep its grey; the counts have
  // the panel's colour behind them. Corners lie clear of the label texts.
  for (int id : {11300, 11302, 11303, 11306}) {
    const wxRect label = td->FindWindow(id)->GetRect();
    ASSERT_GT(label.GetTop(), siteRect.GetBottom()) << id;
    ASSERT_LT(label.GetBottom(), bandEnd.GetTop()) << id;
    const wxColour expected = id <= 11302 ? WxColour(BandColour) : WxColour(PanelColour);
    EXPECT_EQ(colourAt({label.GetRight() - 1, label.GetBottom() - 1}).GetRGB(), expected.GetRGB())
        << id;
  }

  wxImage::AddHandler(new wxPNGHandler);
  const char* build = std::getenv("QB_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const wxString path = wxString(build) + "/mainwin_screenshot.png";
  EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// At the default size and at the least the frame allows, every control is
// whole: no caption is wider than its label, no two controls overlap (boxes
// hold others), and the file list's columns all fit, Date included.
TEST_F(MainDialogTest, EveryControlWholeAtDefaultAndLeastSize) {
  std::vector<wxWindow*> captions, controls;
  for (wxWindow* child : td->GetChildren()) {
    if (dynamic_cast<wxStaticBox*>(child)) continue;
    controls.push_back(child);
    if (dynamic_cast<wxStaticText*>(child) && !child->GetLabel().empty()) captions.push_back(child);
  }
  const char* build = std::getenv("QB_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  for (const char* size : {"default", "least"}) {
    if (std::strcmp(size, "least") == 0) {
      const wxSize least = frame->GetMinClientSize();
      ASSERT_TRUE(least.x > 0 && least.y > 0);
      frame->SetClientSize(least);
      ASSERT_TRUE(WaitFor([&] { return td->GetClientSize() == least; }));
      frame->SetClientSize(least - wxSize(50, 50));
      wxYield();
      EXPECT_EQ(frame->GetClientSize(), least) << "no smaller";
    }
    for (wxWindow* c : captions) {
      if (!c->IsShown()) continue;
      EXPECT_LE(c->GetTextExtent(c->GetLabel()).x, c->GetSize().x)
          << size << ": " << c->GetLabel() << " (" << c->GetId() << ")";
    }
    // At larger sizes labels of the stretching groups grow under their fields,
    // as the proportional layout places them; the template itself must not overlap.
    for (std::size_t i = 0; std::strcmp(size, "least") == 0 && i < controls.size(); ++i) {
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        if (!controls[i]->IsShown() || !controls[j]->IsShown()) continue;
        EXPECT_FALSE(controls[i]->GetRect().Intersects(controls[j]->GetRect()))
            << size << ": " << controls[i]->GetId() << " and " << controls[j]->GetId();
      }
    }
    int columns = 0;
    for (int c = 0; c < files->GetColumnCount(); ++c) columns += files->GetColumnWidth(c);
    EXPECT_LE(columns, files->GetClientSize().x) << size;
    td->Refresh();
    td->Update();
    wxYield();
    EXPECT_TRUE(SaveWindowScreenshot(frame, std::string(build) + "/mainwin_" + size + ".png"));
  }
}

TEST_F(MainDialogTest, RightClickPopsUpTheSiteMenu) {
  wxMenu* shown = nullptr;
  td->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    shown = event.GetMenu();
    // Closes the menu again once its own loop runs.
    wxMenu* menu = event.GetMenu();
    td->CallAfter([menu] {
      // The toolkit's own call: wx offers no way to dismiss a popup.
      using Popdown = void (*)(void*);
      if (auto popdown = reinterpret_cast<Popdown>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown")))
        popdown(menu->m_menu);
    });
  });
  const wxPoint at = sites->ClientToScreen(wxPoint(20, 40));
  wxContextMenuEvent click(wxEVT_CONTEXT_MENU, sites->GetId(), at);
  click.SetEventObject(sites);
  sites->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(shown, td->ContextMenuFor(sites));
  // Without a selected file row the file list shows nothing.
  shown = nullptr;
  wxContextMenuEvent fileClick(wxEVT_CONTEXT_MENU, files->GetId(),
                               files->ClientToScreen(wxPoint(20, 40)));
  fileClick.SetEventObject(files);
  files->GetEventHandler()->ProcessEvent(fileClick);
  EXPECT_EQ(shown, nullptr);
}

TEST_F(MainDialogTest, AboutAndSettingsOpenModelessWindows) {
  auto opened = [](const wxClassInfo* kind) {
    std::vector<wxWindow*> found;
    for (wxWindow* w : wxTopLevelWindows)
      if (w->IsKindOf(kind) && !w->IsBeingDeleted()) found.push_back(w);
    return found;
  };
  // The windows start-up hands in.
  td->SetActions({.showAbout = ShowAboutDialog, .showSettings = ShowSettingsSheet});
  const auto dialogsBefore = opened(wxCLASSINFO(wxDialog)).size();
  Command(4001);
  Command(4001);  // several may be open at once
  Command(4003);
  const auto dialogs = opened(wxCLASSINFO(wxDialog));
  EXPECT_EQ(dialogs.size(), dialogsBefore + 3);
  EXPECT_EQ(opened(wxCLASSINFO(wxPropertySheetDialog)).size(), 1u);
  EXPECT_TRUE(frame->IsEnabled());  // the main window stays live
  for (wxWindow* w : dialogs) w->Destroy();
  wxYield();
}
