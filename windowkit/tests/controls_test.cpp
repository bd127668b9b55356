// Controls with models of their own: rich edit selection and clipboard, combos, lists and the
// browser host.
#include <gtest/gtest.h>

#include "platform/shell_ui.h"
#include "windowkit/testing/test_driver.h"
#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

using testing::NotificationRecorder;

TEST(RichEdit, SelectionCutCopyPasteAndClear) {
  win::ResetShellUi();
  CPaintManagerUI pm;
  auto* edit = new CRichEditUI;
  edit->SetName(L"introduction");
  pm.AttachDialog(edit);
  NotificationRecorder seen(pm);

  edit->SetText(L"hello world");
  long start = -2, end = -2;
  edit->GetSel(start, end);
  EXPECT_EQ(start, 11);
  EXPECT_EQ(end, 11);
  edit->SetSel(6, -1);
  EXPECT_EQ(edit->GetSelText(), L"world");
  edit->Copy();
  std::wstring clip;
  ASSERT_TRUE(win::GetClipboardText(&clip));
  EXPECT_EQ(clip, L"world");

  edit->SetSel(0, 5);
  edit->Cut();
  EXPECT_EQ(edit->GetText(), L" world");
  ASSERT_TRUE(win::GetClipboardText(&clip));
  EXPECT_EQ(clip, L"hello");
  edit->SetSel(-1, 0);  // caret at the end
  edit->Paste();
  EXPECT_EQ(edit->GetText(), L" worldhello");
  edit->SetSel(0, 1);
  edit->Clear();
  EXPECT_EQ(edit->GetText(), L"worldhello");
  // Select-all as the menu does it, then clear.
  edit->SetSel(0, -1);
  edit->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 10);
  edit->Clear();
  EXPECT_EQ(edit->GetText(), L"");
  EXPECT_EQ(seen.Joined(),
            L"textchanged:introduction textchanged:introduction textchanged:introduction "
            L"textchanged:introduction");

  // Clearing or cutting an empty selection changes nothing; read-only takes no edits.
  edit->SetText(L"fixed");
  edit->Clear();
  edit->SetReadOnly(true);
  edit->SetSel(0, -1);
  edit->Cut();
  edit->Paste();
  EXPECT_EQ(edit->GetText(), L"fixed");

  edit->SetTextColor(0xFF727272);
  EXPECT_EQ(edit->GetTextColor(), 0xFF727272u);
  EXPECT_EQ(std::wstring(edit->GetClass()), L"RichEditUI");
  win::ResetShellUi();
}

TEST(Edit, TypingKeepsTheLimitsAndKinds) {
  CPaintManagerUI pm;
  auto* root = new CVerticalLayoutUI;
  auto* edit = new CEditUI;
  auto* number = new CEditUI;
  number->SetNumberOnly();
  root->Add(edit);
  root->Add(number);
  pm.AttachDialog(root);
  auto type = [](CControlUI* c, const std::wstring& text) {
    for (wchar_t ch : text) {
      TEventUI e;
      e.Type = UIEVENT_CHAR;
      e.chKey = ch;
      c->DoEvent(e);
    }
  };
  edit->SetMaxChar(5);
  type(edit, L"abcdefg");
  EXPECT_EQ(edit->GetText(), L"abcde");
  type(edit, L"\b\b");
  EXPECT_EQ(edit->GetText(), L"abc");
  type(number, L"1a2-3");
  EXPECT_EQ(number->GetText(), L"123");
  // A long text set by the program stays whole.
  edit->SetText(L"0123456789");
  EXPECT_EQ(edit->GetTextLength(), 10);
}

TEST(Combo, SelectingSendsItemSelectOnlyOnAChange) {
  CPaintManagerUI pm;
  auto* combo = new CComboUI;
  combo->SetName(L"fomat_select");
  pm.AttachDialog(combo);
  NotificationRecorder seen(pm);
  for (const wchar_t* key : {L"3gp", L"mp4"}) {
    auto* item = new CListLabelElementUI;
    item->SetName(key);
    item->SetText(key);
    ASSERT_TRUE(combo->Add(item));
  }
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), L"");
  ASSERT_TRUE(combo->SelectItem(0));
  EXPECT_EQ(seen.Joined(), L"itemselect:fomat_select");
  EXPECT_TRUE(combo->SelectItem(0));  // the same item: nothing sent
  ASSERT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), L"mp4");
  EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetName(), L"mp4");
  EXPECT_EQ(seen.Seen().size(), 2u);
  EXPECT_FALSE(combo->SelectItem(5));
  EXPECT_EQ(combo->GetCurSel(), -1);
  combo->SelectItem(1);
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST(List, SelectionFollowsRemovals) {
  CPaintManagerUI pm;
  auto* list = new CListUI;
  pm.AttachDialog(list);
  for (int i = 0; i < 3; ++i) list->Add(new CListContainerElementUI);
  ASSERT_TRUE(list->SelectItem(2));
  list->RemoveAt(0);
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_TRUE(dynamic_cast<IListItemUI*>(list->GetItemAt(1))->IsSelected());
  list->RemoveAt(1);
  EXPECT_EQ(list->GetCurSel(), -1);
  // A row that is not a list item cannot be selected.
  list->Add(new CLabelUI);
  EXPECT_FALSE(list->SelectItem(1));
}

class Sink : public IWebBrowserEvents {
 public:
  void DocumentComplete(const std::wstring& url) override { completed.push_back(url); }
  std::vector<std::wstring> completed;
};

TEST(ActiveX, BrowserHostYieldsTheRecordingNavigator) {
  SetBrowserFactory(MakeRecordingBrowser);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      LR"(<HorizontalLayout>
            <ActiveX name="ie" clsid="{8856f961-340a-11d0-a96b-00c04fd705a2}"/>
            <ActiveX name="flash" clsid="{D27CDB6E-AE6D-11CF-96B8-444553540000}"/>
          </HorizontalLayout>)");
  ASSERT_NE(root, nullptr);
  auto* layout = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
  auto* ie = static_cast<CActiveXUI*>(layout->GetItemAt(0)->GetInterface(L"ActiveX"));
  auto* flash = static_cast<CActiveXUI*>(layout->GetItemAt(1)->GetInterface(L"ActiveX"));
  ASSERT_TRUE(ie && flash);

  IWebBrowser2* other = reinterpret_cast<IWebBrowser2*>(1);
  EXPECT_EQ(flash->GetControl(&other), static_cast<HRESULT>(0x80004002u));
  EXPECT_EQ(other, nullptr);

  IWebBrowser2* web = nullptr;
  ASSERT_EQ(ie->GetControl(&web), 0);
  ASSERT_NE(web, nullptr);
  IHTMLDocument2* doc = reinterpret_cast<IHTMLDocument2*>(1);
  EXPECT_EQ(web->get_Document(&doc), 1);  // no page yet
  EXPECT_EQ(doc, nullptr);
  Sink sink;
  web->Advise(&sink);
  ASSERT_EQ(web->Navigate(L"http://127.0.0.1/qiro/index2.html"), 0);
  std::wstring url;
  web->get_LocationURL(&url);
  EXPECT_EQ(url, L"http://127.0.0.1/qiro/index2.html");
  ASSERT_EQ(sink.completed.size(), 1u);
  // A new window leaves this browser where it is.
  web->Navigate(L"http://127.0.0.1/index.php", navOpenInNewWindow, L"_BLANK");
  web->get_LocationURL(&url);
  EXPECT_EQ(url, L"http://127.0.0.1/qiro/index2.html");
  auto* recording = static_cast<CRecordingBrowser*>(web);
  EXPECT_EQ(recording->NewWindowAddresses(),
            std::vector<std::wstring>{L"http://127.0.0.1/index.php"});
  ASSERT_EQ(web->get_Document(&doc), 0);
  doc->get_URL(&url);
  EXPECT_EQ(url, L"http://127.0.0.1/qiro/index2.html");
  doc->Release();
  web->Refresh();
  EXPECT_EQ(recording->RefreshCount(), 1);
  EXPECT_EQ(sink.completed.size(), 2u);
  EXPECT_NE(web->Navigate(L""), 0);
  web->Unadvise(&sink);
  web->Release();
  delete root;  // the host lets its reference go
  SetBrowserFactory(nullptr);
}

// A control that keeps what it was asked and counts the objects alive.
class CountedControl : public CDispatchObject {
 public:
  static inline int alive = 0;
  explicit CountedControl(CActiveXUI* host) : site(host->GetEventSite()) { ++alive; }
  HRESULT Invoke(win::DISPID member, win::REFIID iid, win::LCID locale, WORD flags,
                 win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO* exception,
                 UINT* argError) override {
    // Echoes each call as an event.
    return site->Invoke(member, iid, locale, flags, params, result, exception, argError);
  }
  win::IDispatch* site;

 private:
  ~CountedControl() override {
    site->Release();
    --alive;
  }
};

class EventSink : public CDispatchObject {
 public:
  HRESULT Invoke(win::DISPID member, win::REFIID, win::LCID, WORD flags, win::DISPPARAMS* params,
                 win::VARIANT*, win::EXCEPINFO*, UINT*) override {
    std::wstring text = std::to_wstring(member) + L"/" + std::to_wstring(flags);
    for (UINT i = params->cArgs; i-- > 0;) {  // arguments come last first
      text += L" ";
      text += params->rgvarg[i].bstrVal;
    }
    events.push_back(text);
    return win::S_OK;
  }
  std::vector<std::wstring> events;
};

TEST(ActiveX, OtherClassIdsTakeTheirControlFromTheirFactoryAndFireEventsAtTheSink) {
  const std::wstring flashId = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
  SetControlFactory(L"{d27cdb6e-ae6d-11cf-96b8-444553540000}",
                    [](CActiveXUI* host) -> win::IDispatch* { return new CountedControl(host); });
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"<ActiveX name=\"flash\" clsid=\"" + flashId + L"\"/>");
  ASSERT_NE(root, nullptr);
  auto* host = static_cast<CActiveXUI*>(root->GetInterface(L"ActiveX"));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(CountedControl::alive, 1);

  IWebBrowser2* browser = reinterpret_cast<IWebBrowser2*>(1);
  EXPECT_EQ(host->GetControl(&browser), win::E_NOINTERFACE);  // not a browser
  void* unknownInterface = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->GetControl(win::IID_IClassFactory, &unknownInterface), win::E_NOINTERFACE);
  EXPECT_EQ(unknownInterface, nullptr);
  EXPECT_EQ(host->GetControl(win::IID_IDispatch, nullptr), win::E_POINTER);
  win::IDispatch* control = nullptr;
  ASSERT_EQ(host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control)), win::S_OK);

  auto* sink = new EventSink;
  host->SetEventSink(sink);
  win::VARIANT args[2];
  args[1].vt = args[0].vt = win::VT_BSTR;
  args[1].bstrVal = win::SysAllocString(L"openFile");
  args[0].bstrVal = win::SysAllocString(L"test");
  win::DISPPARAMS params{args, nullptr, 2, 0};
  EXPECT_EQ(control->Invoke(0x96, win::IID_NULL, 0, win::DISPATCH_METHOD, &params, nullptr, nullptr,
                            nullptr),
            win::S_OK);
  EXPECT_EQ(sink->events, std::vector<std::wstring>{L"150/1 openFile test"});
  host->SetEventSink(nullptr);
  EXPECT_EQ(host->FireEvent(0x96, &params), win::S_FALSE);  // nobody listens
  sink->Release();

  delete root;  // the host lets its reference go; the control kept longer fires at nobody
  EXPECT_EQ(control->Invoke(0x96, win::IID_NULL, 0, win::DISPATCH_METHOD, &params, nullptr, nullptr,
                            nullptr),
            win::E_UNEXPECTED);
  control->Release();
  EXPECT_EQ(CountedControl::alive, 0);
  win::SysFreeString(args[0].bstrVal);
  win::SysFreeString(args[1].bstrVal);

  // Without the factory a host of the class id holds nothing.
  SetControlFactory(flashId, nullptr);
  root = builder.Create(L"<ActiveX clsid=\"" + flashId + L"\"/>");
  ASSERT_NE(root, nullptr);
  host = static_cast<CActiveXUI*>(root->GetInterface(L"ActiveX"));
  EXPECT_EQ(host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control)),
            win::E_NOINTERFACE);
  EXPECT_EQ(CountedControl::alive, 0);
  delete root;
}

}  // namespace
}  // namespace DuiLib
