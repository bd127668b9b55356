// The names by which the client's and the updater's processes find each other.
//
// A running client holds the marker event kInstanceEventName and a running updater holds
// kUpdaterEventName (named events of platform/named.h, which exist while a live process holds
// them). Every own window is of the class kOwnWindowClass; the client's main window carries the
// title kMainWindowTitle and the updater's window the title kUpdaterWindowTitle.
#pragma once

namespace core {

inline constexpr const wchar_t* kInstanceEventName = L"{8F3D91D6-8A0F-4DC7-9542-98608C5CFF74}";
inline constexpr const wchar_t* kUpdaterEventName = L"{E2D73FCE-F55A-4138-9940-C22F6E128610}";
// The main window is found by the class of every own window and its title.
inline constexpr const wchar_t* kMainWindowClass = L"nesa";
inline constexpr const wchar_t* kMainWindowTitle = L"Qiro2.0.9.0";
// The update window: the same class, its own title.
inline constexpr const wchar_t* kUpdaterWindowTitle = L"updater";

}  // namespace core
