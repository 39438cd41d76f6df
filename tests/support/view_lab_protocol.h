// What the view lab (a test program hosting views in a real window) and the tests that drive it share:
// its window class, its messages and the environment variables it reads.
#pragma once

#include <windows.h>

// The lab's top-level window: at the screen's origin, with this client size.
constexpr const wchar_t* kViewLab_WindowClass = L"ParcelryViewLab";
constexpr int kViewLab_Width = 780;
constexpr int kViewLab_Height = 580;

// Posted to the lab's window: write the state file, its first line "serial N" with N = wParam.
constexpr UINT kViewLab_DumpState = WM_APP + 100;
// Messages from this one on are handed to the scene (ViewLabScene::HandleMessage).
constexpr UINT kViewLab_SceneMessage = WM_APP + 200;

// The state file the lab writes (replaced whole each time): "key values..." lines.
constexpr const char* kViewLab_StateFileVariable = "PARCELRY_VIEW_LAB_STATE";
// Extra input of a scene, by name (a file to link to, a broken picture, ...).
constexpr const char* kViewLab_InputVariablePrefix = "PARCELRY_VIEW_LAB_";
// The lab ends by itself after this many milliseconds, should its test not close it.
constexpr DWORD kViewLab_Lifetime = 180000;
