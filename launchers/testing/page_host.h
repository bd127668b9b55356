// The browser's page, played for the page object: the site the browser gives an object in a
// page, whose service provider offers the browser, which tells the page's address; and calls
// by name through IDispatch, as page script makes them.
#pragma once

#include <string>
#include <vector>

#include "platform/com_site.h"

namespace launchers::testing {

// A site (with one reference) of the page at `address`; with `browser` false the site offers
// no browser, so nobody tells the address.
win::IUnknown* MakePageSite(const std::wstring& address, bool browser = true);

// A script argument: a string by value, or by reference (VT_BSTR | VT_BYREF).
struct ScriptArgument {
  std::wstring text;
  bool byReference = false;
};

// What a call answered: the HRESULT and the result (VT_EMPTY, VT_BSTR or VT_I4).
struct ScriptAnswer {
  win::HRESULT hr = win::E_FAIL;
  win::VARTYPE type = win::VT_EMPTY;
  std::wstring text;
  long number = 0;
};

// Looks `name` up with GetIDsOfNames and invokes it as a method with the arguments in the
// order written (they travel reversed, as IDispatch wants them).
ScriptAnswer CallByName(win::IDispatch* object, const std::wstring& name,
                        const std::vector<ScriptArgument>& arguments = {});

}  // namespace launchers::testing
