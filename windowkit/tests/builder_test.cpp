// Layouts from the skin: the archive, plain folders, the kept builder, and the packed skin.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/utf8.h"
#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::wstring& w) { return WideToUtf8(w); }

// A temporary skin folder holding an archive (and the same files loose) for one test.
class SkinFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-skin-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(L"");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void WriteZip(const std::string& name, const std::map<std::string, std::string>& files) {
    zipFile zf = zipOpen64((dir_ / name).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& [entry, data] : files) {
      zip_fileinfo info{};
      ASSERT_EQ(zipOpenNewFileInZip64(zf, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
                ZIP_OK);
      ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
      ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
  }

  void UseZip(const std::string& name) {
    CPaintManagerUI::SetResourcePath(Utf8ToWide(dir_.string()));
    CPaintManagerUI::SetResourceZip(Utf8ToWide(name));
  }

  fs::path dir_;
};

const char kDefault[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="640,480" caption="0,0,0,32" sizebox="4,4,6,6" roundcorner="5,5">
  <Font id="0" name="宋体" size="12" default="true"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot;"/>
  <VerticalLayout name="mainwin">
    <Button name="setting" text="设置"/>
    <Gadget name="unknown"><Button name="inside_unknown"/></Gadget>
    <List name="videoupload_list"/>
  </VerticalLayout>
</Window>)";

const char kRow[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window>
  <ListContainerElement name="videoupload_item" height="42">
    <HorizontalLayout height="42">
      <Label name="videotitle" text="title"/>
      <Button name="start"/>
    </HorizontalLayout>
  </ListContainerElement>
</Window>)";

TEST_F(SkinFolder, LayoutFromTheArchiveFindsNamedControls) {
  WriteZip("skin.ui", {{"default.xml", kDefault}, {"rows/item.xml", kRow}});
  UseZip("skin.ui");
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"default.xml", nullptr, &pm);
  ASSERT_NE(root, nullptr) << Narrow(builder.GetLastErrorMessage());
  ASSERT_TRUE(pm.AttachDialog(root));
  EXPECT_EQ(pm.FindControl(L"mainwin"), root);
  ASSERT_NE(pm.FindControl(L"setting"), nullptr);
  EXPECT_EQ(pm.FindControl(L"setting")->GetText(), L"设置");
  EXPECT_NE(pm.FindControl(L"videoupload_list"), nullptr);
  EXPECT_EQ(pm.FindControl(L"no_such_control"), nullptr);
  // An element the kit does not know is left out with its children; the rest is built.
  EXPECT_EQ(pm.FindControl(L"unknown"), nullptr);
  EXPECT_EQ(pm.FindControl(L"inside_unknown"), nullptr);
  // The window's settings, fonts and default attributes reach the paint manager.
  EXPECT_EQ(pm.GetInitSize().cx, 640);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 32);
  EXPECT_EQ(pm.GetSizeBox().right, 6);
  EXPECT_EQ(pm.GetRoundCorner().cx, 5);
  EXPECT_EQ(pm.GetDefaultFont().face, L"宋体");
  auto* setting = static_cast<CLabelUI*>(pm.FindControl(L"setting")->GetInterface(L"Label"));
  EXPECT_EQ(setting->GetTextColor(), 0xFF112233u);
}

TEST_F(SkinFolder, KeptBuilderMakesIndependentRows) {
  WriteZip("skin.ui", {{"default.xml", kDefault}, {"rows/item.xml", kRow}});
  UseZip("skin.ui");
  CPaintManagerUI pm;
  CDialogBuilder main;
  pm.AttachDialog(main.Create(L"default.xml", nullptr, &pm));
  auto* list = static_cast<CListUI*>(pm.FindControl(L"videoupload_list")->GetInterface(L"List"));
  ASSERT_NE(list, nullptr);

  CDialogBuilder rows;
  EXPECT_FALSE(rows.IsLoaded());
  EXPECT_EQ(rows.Create(nullptr, &pm), nullptr);
  std::vector<CControlUI*> made;
  // The first row from the file (a backslash and another case work in the archive), then from
  // the kept layout.
  made.push_back(rows.Create(L"ROWS\\Item.xml", nullptr, &pm));
  ASSERT_NE(made[0], nullptr) << Narrow(rows.GetLastErrorMessage());
  EXPECT_TRUE(rows.IsLoaded());
  for (int i = 1; i < 3; ++i) made.push_back(rows.Create(nullptr, &pm));
  for (size_t i = 0; i < made.size(); ++i) {
    ASSERT_NE(made[i], nullptr);
    ASSERT_TRUE(list->Add(made[i]));
    made[i]->SetTag(i + 100);
  }
  ASSERT_EQ(list->GetCount(), 3);
  CControlUI* titles[3];
  for (int i = 0; i < 3; ++i) {
    titles[i] = pm.FindSubControlByName(list->GetItemAt(i), L"videotitle");
    ASSERT_NE(titles[i], nullptr);
    EXPECT_EQ(titles[i]->GetParent()->GetParent(), made[static_cast<size_t>(i)]);
  }
  EXPECT_NE(titles[0], titles[1]);
  EXPECT_NE(titles[1], titles[2]);
  titles[1]->SetText(L"second");
  EXPECT_EQ(titles[0]->GetText(), L"title");
  EXPECT_EQ(titles[1]->GetText(), L"second");
  EXPECT_EQ(titles[2]->GetText(), L"title");
  EXPECT_EQ(list->GetItemAt(2)->GetTag(), 102u);
  EXPECT_EQ(std::wstring(made[2]->GetClass()), L"ListContainerElementUI");
  // Removing one row leaves the others whole.
  ASSERT_TRUE(list->Remove(made[0]));
  EXPECT_EQ(pm.FindSubControlByName(list->GetItemAt(0), L"videotitle")->GetText(), L"second");
}

TEST_F(SkinFolder, FailuresAnswerNullWithAReason) {
  WriteZip("skin.ui", {{"bad.xml", "<Window><VerticalLayout></Window>"},
                       {"empty.xml", "<Window><Font id=\"1\"/></Window>"},
                       {"default.xml", kDefault}});
  UseZip("skin.ui");
  CDialogBuilder builder;
  struct Case {
    const wchar_t* layout;
    const char* reason;
  } cases[] = {
      {L"missing.xml", "missing.xml"},
      {L"bad.xml", "row 1"},
      {L"empty.xml", "no control"},
      {L"../default.xml", "bad skin file name"},
      {L"", "no layout"},
      {L"<Window><Label", "layout text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builder.Create(c.layout), nullptr) << Narrow(c.layout);
    EXPECT_NE(Narrow(builder.GetLastErrorMessage()).find(c.reason), std::string::npos)
        << Narrow(builder.GetLastErrorMessage());
    EXPECT_FALSE(builder.IsLoaded());
  }
  CPaintManagerUI::SetResourceZip(L"absent.ui");
  EXPECT_EQ(builder.Create(L"default.xml"), nullptr);
  EXPECT_NE(Narrow(builder.GetLastErrorMessage()).find("absent.ui"), std::string::npos);

  // Without an archive the layouts are plain files of the folder.
  std::ofstream(dir_ / "loose.xml") << kRow;
  fs::create_directory(dir_ / "folder.xml");
  CPaintManagerUI::SetResourceZip(L"");
  CControlUI* row = builder.Create(L"loose.xml");
  ASSERT_NE(row, nullptr) << Narrow(builder.GetLastErrorMessage());
  delete row;
  EXPECT_EQ(builder.Create(L"folder.xml"), nullptr);
}

// A program folder whose name is not UTF-8 (a Linux name is bytes) still holds the skin.
TEST_F(SkinFolder, ASkinFolderWhoseNameIsNotUtf8IsRead) {
  const fs::path inner = dir_ / "prog\xff";
  ASSERT_TRUE(fs::create_directory(inner));
  WriteZip("prog\xff/skin.ui", {{"default.xml", kDefault}});
  std::ofstream(inner / "loose.xml") << kRow;
  CPaintManagerUI::SetResourcePath(win::detail::FromUtf8(inner.string()));
  CDialogBuilder builder;
  for (const wchar_t* zip : {L"skin.ui", L""}) {
    CPaintManagerUI::SetResourceZip(zip);
    CControlUI* root = builder.Create(*zip ? L"default.xml" : L"loose.xml");
    EXPECT_NE(root, nullptr) << Narrow(builder.GetLastErrorMessage());
    delete root;
  }
}

TEST_F(SkinFolder, BuilderAttachesUnderAParent) {
  CVerticalLayoutUI parent;
  CLabelUI notContainer;
  CDialogBuilder builder;
  CControlUI* row = builder.Create(Utf8ToWide(kRow), nullptr, nullptr, &parent);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(parent.GetItemAt(0), row);
  EXPECT_EQ(builder.Create(nullptr, nullptr, &notContainer), nullptr);
}

// The skin the build packs into the program folder holds the sample layout.
TEST(PackedSkin, SampleLayoutRoundTrips) {
  const std::string zip = std::string(QIRO_DIST_DIR) + "/skin/qiroRes.ui";
  ASSERT_TRUE(fs::is_regular_file(zip)) << zip << " (build the skin target)";
  CPaintManagerUI::SetResourcePath(Utf8ToWide(QIRO_DIST_DIR) + L"/skin");
  CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
  CPaintManagerUI pm;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"sample.xml", nullptr, &pm);
  CPaintManagerUI::SetResourceZip(L"");
  ASSERT_NE(root, nullptr) << Narrow(builder.GetLastErrorMessage());
  pm.AttachDialog(root);
  EXPECT_EQ(pm.GetInitSize().cx, 300);
  EXPECT_EQ(pm.GetInitSize().cy, 200);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 30);
  EXPECT_EQ(root->GetName(), L"root");
  EXPECT_EQ(root->GetBkColor(), 0xFFF4F6F9u);
  ASSERT_NE(pm.FindControl(L"title"), nullptr);
  EXPECT_EQ(pm.FindControl(L"title")->GetText(), L"qiro");
  ASSERT_NE(pm.FindControl(L"ok"), nullptr);
  EXPECT_EQ(std::wstring(pm.FindControl(L"ok")->GetClass()), L"ButtonUI");
  EXPECT_EQ(pm.FindControl(L"cancel"), nullptr);
}

}  // namespace
}  // namespace DuiLib
