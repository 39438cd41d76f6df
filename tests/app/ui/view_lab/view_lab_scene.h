// A scene of the view lab: views built into the lab's root view, with the state lines they report. New
// scenes (more views of the toolkit) are added to the table of view_lab_scenes.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/ui/vx_tolva_nesting_view.h"

class ViewLabScene;

// What the lab gives a scene: its window, its root view and the names under which views are reported.
class ViewLabHost
{
  public:
    ViewLabHost(HWND window, VxTolvaNestingView *root) : mWindow(window), mRoot(root) {}

    HWND window() const { return mWindow; }
    VxTolvaNestingView *root() const { return mRoot; }
    // Reports the view (its frame, and its control when it has one) under name in every state dump.
    void Name(VxTolvaView *view, const std::string &name, HWND control = nullptr);
    // The name of a view, or "?" for one that was not named.
    std::string NameOf(const VxTolvaView *view) const;
    // A scene input from the environment: PARCELRY_VIEW_LAB_<name>, empty when not set.
    static std::string Input(const std::string &name);

    struct Named {
        VxTolvaView *view;
        std::string name;
        HWND control;
    };
    const std::vector<Named> &named() const { return mNamed; }

  private:
    HWND mWindow;
    VxTolvaNestingView *mRoot;
    std::vector<Named> mNamed;
};

class ViewLabScene
{
  public:
    virtual ~ViewLabScene() = default;
    // Adds the scene's views to the host's root and lays them out in the client area.
    virtual void Build(ViewLabHost &host) = 0;
    // Appends the scene's own state lines ("key values").
    virtual void Dump(std::vector<std::string> &lines) = 0;
    // Every 100 ms, after the root's Tick (to pace fake progress, for example).
    virtual void Tick() {}
    // A message from kViewLab_SceneMessage on, posted by a test to drive the scene: true when it was one.
    virtual bool HandleMessage(UINT, WPARAM, LPARAM) { return false; }
};

// The scene of that name, or null.
std::unique_ptr<ViewLabScene> MakeViewLabScene(const std::string &name);
