// The context-menu extension in-process: the selection, the menu item, the batches the
// client receives, the command strings and the registration.
#include "launchers/verbkit/verbkit.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "launchers/common/site.h"
#include "launchers/testing/file_manager.h"
#include "launchers/testing/settings.h"
#include "platform/cmdline.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using namespace win;
namespace lt = launchers::testing;

const lt::ComServer kServer = {verbkit::CanUnloadNow, verbkit::GetClassObject,
                               verbkit::RegisterServer, verbkit::UnregisterServer};

std::wstring Value(const std::wstring& key, const wchar_t* name = nullptr) {
  return lt::RegistryText(HKEY_CLASSES_ROOT, key, name);
}

// UTF-16 units, as the client's hand-over counts them.
std::size_t Units(const std::wstring& text) {
  std::size_t units = 0;
  for (wchar_t c : text) units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units;
}

std::wstring RealPath(const std::wstring& path) {
  char real[PATH_MAX];
  return realpath(detail::ToUtf8(path).c_str(), real) ? detail::FromUtf8(real) : path;
}

// The command line that a recorded start hands the client: the program by its real path.
std::wstring Received(const ShellExecuteRecord& record) {
  std::vector<std::wstring> argv = record.command;
  if (!argv.empty()) argv[0] = RealPath(argv[0]);
  return BuildCommandLine(argv);
}

// A manual clock that notes, at each pause, how many addresses had been opened.
class PauseClock : public ManualClock {
 public:
  explicit PauseClock(const ShellRecorder& recorder) : recorder_(recorder) {}
  bool Sleep(std::chrono::milliseconds duration) override {
    pauses.push_back({recorder_.Executions().size(), duration.count()});
    return ManualClock::Sleep(duration);
  }
  std::vector<std::pair<std::size_t, long long>> pauses;

 private:
  const ShellRecorder& recorder_;
};

class VerbkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installer's handler of the client's scheme: a program that exists, so that the
    // command line it would receive can be told.
    lt::SetRegistryText(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", nullptr,
                        L"\"" + detail::FromUtf8(QIRO_LAUNCH_RECORDER) + L"\" \"%1\"");
    previousSink_ = SetDebugSink([this](const std::string& text) { debug_ += text; });
  }
  void TearDown() override { SetDebugSink(previousSink_); }
  // A new extension that took `paths` (Initialize's answer in *hr).
  verbkit::CVerbkit* Extension(const std::vector<std::wstring>& paths, HRESULT* hr) {
    IShellExtInit* init = nullptr;
    EXPECT_EQ(
        verbkit::CVerbkit::Create(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)),
        S_OK);
    IDataObject* selection = lt::MakeSelection(paths);
    *hr = init->Initialize(nullptr, selection, nullptr);
    selection->Release();
    return static_cast<verbkit::CVerbkit*>(init);
  }
  HRESULT Choose(verbkit::CVerbkit* extension, LPCSTR verb = MAKEINTRESOURCEA(0)) {
    CMINVOKECOMMANDINFO info;
    info.lpVerb = verb;
    return static_cast<IContextMenu*>(extension)->InvokeCommand(&info);
  }
  // What choosing the item for `paths` opened, as `recorder` saw it.
  std::vector<ShellExecuteRecord> Opened(const std::vector<std::wstring>& paths,
                                         const ShellRecorder& recorder) {
    HRESULT hr = E_FAIL;
    verbkit::CVerbkit* extension = Extension(paths, &hr);
    EXPECT_EQ(Choose(extension), S_OK);
    extension->Release();
    return recorder.Executions();
  }

  TempFolder folder_;
  lt::TestSite site_{folder_.Path()};
  ShellRecorder recorder_;
  ManualClock clock_;
  ScopedClock scopedClock_{clock_};
  std::string debug_;
  DebugSink previousSink_;
};

TEST_F(VerbkitTest, SelectionKeepsTheVideosInOrder) {
  const std::wstring deep = L"/home/u/" + std::wstring(300, L'd') + L"/long.mp4";
  struct Case {
    const char* what;
    std::vector<std::wstring> selection;
    HRESULT initialized;
    std::vector<std::wstring> kept;
  };
  const Case cases[] = {
      {"a video and a text file", {L"/v/a.MP4", L"/v/notes.txt"}, S_OK, {L"/v/a.MP4"}},
      {"no video", {L"/v/notes.txt", L"/v/README"}, E_INVALIDARG, {}},
      {"a dot in a folder only", {L"/v/clips.mp4/README", L"/v/b.flv"}, S_OK, {L"/v/b.flv"}},
      {"every extension, in any case",
       {L"/v/1.FLV",   L"/v/2.Avi",  L"/v/3.rmvb", L"/v/4.mp4",  L"/v/5.3GP",      L"/v/6.wmv",
        L"/v/7.mpeg",  L"/v/8.vob",  L"/v/9.MOV",  L"/v/10.rm",  L"/v/11.ram",     L"/v/12.ts",
        L"/v/13.mkv",  L"/v/14.asf", L"/v/15.mod", L"/v/16.tp",  L"/v/17.ra",      L"/v/18.mpg",
        L"/v/19.m2ts", L"/v/20.f4v", L"/v/21.M2T", L"/v/22.mp3", L"/v/23.mp4.part"},
       S_OK,
       {L"/v/1.FLV",   L"/v/2.Avi",  L"/v/3.rmvb", L"/v/4.mp4", L"/v/5.3GP",  L"/v/6.wmv",
        L"/v/7.mpeg",  L"/v/8.vob",  L"/v/9.MOV",  L"/v/10.rm", L"/v/11.ram", L"/v/12.ts",
        L"/v/13.mkv",  L"/v/14.asf", L"/v/15.mod", L"/v/16.tp", L"/v/17.ra",  L"/v/18.mpg",
        L"/v/19.m2ts", L"/v/20.f4v", L"/v/21.M2T"}},
      {"a path longer than 260 characters, whole", {deep}, S_OK, {deep}},
  };
  for (const auto& c : cases) {
    HRESULT hr = E_FAIL;
    verbkit::CVerbkit* extension = Extension(c.selection, &hr);
    EXPECT_EQ(hr, c.initialized) << c.what;
    EXPECT_EQ(extension->Paths(), c.kept) << c.what;
    extension->Release();
  }

  // A data object without a file list, or none at all.
  IShellExtInit* init = nullptr;
  verbkit::CVerbkit::Create(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  init->Release();
}

TEST_F(VerbkitTest, MenuItemGoesAtItsPositionWithItsBitmap) {
  const lt::ContextMenuRun run =
      lt::RightClick(kServer, verbkit::CLSID_CVerbkit, {L"/v/a.mp4"}, /*choose=*/false);
  EXPECT_EQ(run.initialized, S_OK);
  EXPECT_EQ(run.queried, MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));  // one id used
  EXPECT_EQ(run.items, (std::vector<std::wstring>{L"Open", L"上传到127.0.0.1", L"Properties"}));
  EXPECT_TRUE(run.itemHasBitmap);
  EXPECT_EQ(run.helpText, L"上传该文件到127.0.0.1");

  // A double-click asks for the default command only: nothing is added.
  const lt::ContextMenuRun open =
      lt::RightClick(kServer, verbkit::CLSID_CVerbkit, {L"/v/a.mp4"}, false, CMF_DEFAULTONLY);
  EXPECT_EQ(open.queried, S_OK);
  EXPECT_EQ(open.items, (std::vector<std::wstring>{L"Open", L"Properties"}));

  // The bitmap is the module's 16 x 16 image.
  HRESULT hr = E_FAIL;
  verbkit::CVerbkit* extension = Extension({L"/v/a.mp4"}, &hr);
  BITMAP info;
  ASSERT_EQ(GetObjectW(extension->MenuBitmap(), sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  extension->Release();
}

TEST_F(VerbkitTest, ChoosingTheItemOpensTheClientsAddress) {
  const lt::ContextMenuRun run =
      lt::RightClick(kServer, verbkit::CLSID_CVerbkit, {L"/v/a b.MP4", L"/v/notes.txt"}, true);
  EXPECT_EQ(run.invoked, S_OK);
  const auto opened = recorder_.Executions();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].verb, L"open");
  EXPECT_EQ(opened[0].file, L"kivoqiro://&UpFile=|/v/a b.MP4&");
  EXPECT_EQ(opened[0].parameters, L"");
  EXPECT_EQ(opened[0].show, 5);  // SW_SHOW
  // The client reads up to the "&": the quote the command line puts after the address stays
  // out of the path.
  EXPECT_EQ(Received(opened[0]), RealPath(detail::FromUtf8(QIRO_LAUNCH_RECORDER)) +
                                     L" \"kivoqiro://&UpFile=|/v/a b.MP4&\"");

  // A verb text, or an offset other than our one item's, opens nothing.
  HRESULT hr = E_FAIL;
  verbkit::CVerbkit* extension = Extension({L"/v/a.mp4"}, &hr);
  EXPECT_EQ(Choose(extension, "DLLRegContextMenu"), E_INVALIDARG);
  EXPECT_EQ(Choose(extension, MAKEINTRESOURCEA(1)), E_INVALIDARG);
  EXPECT_EQ(Choose(extension, MAKEINTRESOURCEA(2)), E_INVALIDARG);
  EXPECT_EQ(static_cast<IContextMenu*>(extension)->InvokeCommand(nullptr), E_INVALIDARG);
  extension->Release();
  EXPECT_EQ(recorder_.Executions().size(), 1u);
}

TEST_F(VerbkitTest, ManyPathsTravelInBatchesTheClientAccepts) {
  struct Case {
    const char* what;
    wchar_t fill;
  };
  const Case cases[] = {{"plain characters", L'v'},
                        {"characters of two UTF-16 units", L'\U0001F3AC'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRecorder recorder;
    PauseClock clock(recorder);
    ScopedClock scoped(clock);
    std::vector<std::wstring> paths;
    for (int i = 0; i < 30; ++i) {
      std::wstring path = L"/home/u/videos/" + std::to_wstring(100 + i) + L"-";
      path += std::wstring(120 - path.size() - 4, c.fill) + L".mp4";
      ASSERT_EQ(path.size(), 120u);
      paths.push_back(path);
    }
    const auto opened = Opened(paths, recorder);
    ASSERT_GE(opened.size(), 2u);
    std::wstring all;
    for (const auto& record : opened) {
      const std::wstring& address = record.file;
      ASSERT_EQ(address.rfind(L"kivoqiro://&UpFile=|", 0), 0u);
      ASSERT_EQ(address.back(), L'&');
      const std::wstring batch = address.substr(19, address.size() - 20);
      EXPECT_LE(batch.size(), verbkit::kMaxBatchCharacters);
      EXPECT_LE(Units(Received(record)), 2047u);
      all += batch;
    }
    std::wstring expected;
    for (const auto& p : paths) expected += L"|" + p;
    EXPECT_EQ(all, expected);  // every path once, in order
    // A pause of 2 s after each batch but the last.
    ASSERT_EQ(clock.pauses.size(), opened.size() - 1);
    for (std::size_t i = 0; i < clock.pauses.size(); ++i) {
      EXPECT_EQ(clock.pauses[i], std::make_pair(i + 1, 2000LL));
    }
  }
}

TEST_F(VerbkitTest, PathsTheClientCannotReadAreLeftOutAndReported) {
  const std::vector<std::wstring> paths = {L"/v/a&b.mp4",
                                           L"/v/ok.mp4",
                                           L"/v/x|y.mp4",
                                           L"/v/say \"hi\".mp4",
                                           L"/v/" + std::wstring(2100, L'x') + L".mp4",
                                           L"/v/ok2.mp4"};
  const auto opened = Opened(paths, recorder_);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, L"kivoqiro://&UpFile=|/v/ok.mp4|/v/ok2.mp4&");
  EXPECT_NE(debug_.find("left out: /v/a&b.mp4"), std::string::npos) << debug_;
  EXPECT_NE(debug_.find("left out: /v/x|y.mp4"), std::string::npos);
  EXPECT_NE(debug_.find("left out: /v/say \"hi\".mp4"), std::string::npos);
  EXPECT_NE(debug_.find("too long for the client's command line, left out: /v/xxx"),
            std::string::npos);
}

TEST_F(VerbkitTest, CommandStringsEndInsideTheBuffer) {
  HRESULT hr = E_FAIL;
  verbkit::CVerbkit* extension = Extension({L"/v/a.mp4"}, &hr);
  auto* menu = static_cast<IContextMenu*>(extension);
  struct Case {
    const char* what;
    UINT type;
    UINT_PTR command;
    UINT size;
    HRESULT hr;
    std::wstring wide;   // for the wide types
    std::string narrow;  // for the ANSI ones (GBK bytes)
  };
  const std::string gbk = "\xC9\xCF\xB4\xAB\xB8\xC3\xCE\xC4\xBC\xFE\xB5\xBD";  // 上传该文件到
  const Case cases[] = {
      {"help, wide", GCS_HELPTEXTW, 0, 64, S_OK, L"上传该文件到127.0.0.1", ""},
      {"help, ANSI code page", GCS_HELPTEXTA, 0, 64, S_OK, L"", gbk + "127.0.0.1"},
      {"verb, wide", GCS_VERBW, 0, 64, S_OK, L"DLLRegContextMenu", ""},
      {"validate, wide", GCS_VALIDATEW, 0, 64, S_OK, L"DLLRegContextMenu", ""},
      {"verb cut to the buffer", GCS_VERBW, 0, 4, S_OK, L"DLL", ""},
      {"help cut to the buffer", GCS_HELPTEXTW, 0, 3, S_OK, L"上传", ""},
      {"ANSI help cut at a whole character", GCS_HELPTEXTA, 0, 6, S_OK, L"", gbk.substr(0, 4)},
      {"an empty buffer", GCS_HELPTEXTW, 0, 0, S_OK, L"#", ""},
      {"help of another command", GCS_HELPTEXTW, 1, 64, E_INVALIDARG, L"#", ""},
      {"verb of another command", GCS_VERBW, 1, 64, E_INVALIDARG, L"#", ""},
      {"the ANSI verb: nothing", GCS_VERBA, 0, 64, S_OK, L"", "#"},
  };
  for (const auto& c : cases) {
    wchar_t wide[64];
    char narrow[64];
    wide[0] = L'#';
    wide[1] = 0;
    std::fill(std::begin(narrow), std::end(narrow), '!');
    narrow[0] = '#';
    narrow[1] = 0;
    const bool isWide = (c.type & GCS_UNICODE) != 0;
    LPSTR buffer = isWide ? reinterpret_cast<LPSTR>(wide) : narrow;
    EXPECT_EQ(menu->GetCommandString(c.command, c.type, nullptr, buffer, c.size), c.hr) << c.what;
    if (isWide) {
      EXPECT_EQ(std::wstring(wide), c.wide) << c.what;
    } else {
      EXPECT_EQ(std::string(narrow), c.narrow) << c.what;
      if (c.size < 64) {
        EXPECT_EQ(narrow[c.size], '!') << c.what << ": written past the buffer";
      }
    }
  }
  extension->Release();
}

TEST_F(VerbkitTest, RegistrationComesAndGoesLeavingTheSharedKeys) {
  const std::wstring clsid = L"{A1B3DEA3-C415-4275-86C6-D96917D04845}";
  lt::SetRegistryText(HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\Other", nullptr,
                      L"{other}");
  ASSERT_EQ(verbkit::RegisterServer(), S_OK);
  EXPECT_EQ(Value(L"Verbkit.CVerbkit.1"), L"CVerbkit Class");
  EXPECT_EQ(Value(L"Verbkit.CVerbkit.1\\CLSID"), clsid);
  EXPECT_EQ(Value(L"Verbkit.CVerbkit\\CurVer"), L"Verbkit.CVerbkit.1");
  EXPECT_EQ(Value(L"CLSID\\" + clsid), L"CVerbkit Class");
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\ProgID"), L"Verbkit.CVerbkit.1");
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\VersionIndependentProgID"), L"Verbkit.CVerbkit");
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\Programmable"), L"(none)");
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\InprocServer32"), launchers::ModulePath());
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(Value(L"CLSID\\" + clsid + L"\\TypeLib"), L"{C8138655-B6E7-49C9-8E44-75A5FA83832F}");
  EXPECT_EQ(Value(L"*\\shellex\\ContextMenuHandlers\\Verbkit"), clsid);

  ASSERT_EQ(verbkit::UnregisterServer(), S_OK);
  for (const wchar_t* gone : {L"Verbkit.CVerbkit.1", L"Verbkit.CVerbkit",
                              L"CLSID\\{A1B3DEA3-C415-4275-86C6-D96917D04845}",
                              L"*\\shellex\\ContextMenuHandlers\\Verbkit"}) {
    EXPECT_EQ(Value(gone), L"-") << detail::ToUtf8(gone);
  }
  for (const wchar_t* kept : {L"CLSID", L"*", L"*\\shellex", L"*\\shellex\\ContextMenuHandlers"}) {
    EXPECT_EQ(Value(kept), L"(none)") << detail::ToUtf8(kept);
  }
  EXPECT_EQ(Value(L"*\\shellex\\ContextMenuHandlers\\Other"), L"{other}");
}

}  // namespace
