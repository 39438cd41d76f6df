// VxTolvaTableViewCell: the row of one package: icon, title, subtitle, date, description, process button
// with its menu, progress view, release-notes link and "More" button, with the package properties that
// the package-list controller keeps in it. A list holds a cell per package, but only the cells that come
// in sight, are drawn, take input or are asked for a part have their parts: until then a cell keeps what
// its setters gave the parts and is measured on one shared cell that has them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "app/core/dyna_array.h"
#include "app/engine/package_info_record.h"
#include "app/ui/vx_tolva_nesting_view.h"

class VxTolvaButtonView;
class VxTolvaHyperlinkView;
class VxTolvaImageView;
class VxTolvaLinearProgressView;
class VxTolvaTextButton;
class VxTolvaTextView;

// The default package picture (a 32 x 32 PNG resource).
constexpr int kVxTolvaCell_DefaultIcon = 500;

// Called when the "More" button is clicked: (button, user data) → handled.
typedef bool (*VxTolvaMoreCallback)(VxTolvaTextButton *button, void *userData);

class VxTolvaTableViewCell : public VxTolvaNestingView
{
  public:
    // With a window: the parts come when first needed; without one: no parts.
    explicit VxTolvaTableViewCell(HWND window);
    // Frees the texts; the parts go with the nesting view.
    ~VxTolvaTableViewCell() override;

    // While cancel is allowed: Control down turns the button into an enabled "Cancel", any key up
    // restores it. Always 0, handled byte untouched, so every cell sees the keys.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override;
    // Forwarded to the process button; 13 without one.
    std::int32_t HandleNotification(const ViewEvent *event) override;
    // To the parts (made first).
    std::int32_t HandleMouse(const ViewEvent *event) override;
    // The parts, when visible and on screen or forced.
    void Draw(bool force) override;
    // Lays the parts out again with the own frame.
    void Relayout() override;
    // The cell layout; the frame grows below the rectangle when the description or link needs it.
    void SetFrame(const RECT *rect, bool force) override;
    // The subtree takes the flag; shown, the parts take their own flags again.
    void SetVisible(bool visible) override;
    // bottom = top + the larger of 110 and the description's needs.
    void GetPreferredSize(RECT *rect) override;
    // One DebugPrint line of the title, frame and button flags.
    void DebugDump() override;

    const char *GetPackageName() const { return mPackageName; }
    void SetPackageName(const char *name);
    const char *GetPackagePath() const { return mPackagePath; }
    void SetPackagePath(const char *path);
    void SetInstalled(bool installed) { mInstalled = installed; }
    bool IsInstalled() const { return mInstalled; }
    void SetUpdateAvailable(bool available) { mUpdateAvailable = available; }
    bool IsUpdateAvailable() const { return mUpdateAvailable; }
    void SetDeltaName(const char *name);
    const char *GetDeltaName() const { return mDeltaName; }
    // Null is ignored; then the parts take their flags again.
    void SetBundlePartName(const char *name);
    void SetHasBundleParts(bool has) { mHasBundleParts = has; }
    bool HasBundlePartName() const { return mBundlePartName != nullptr; }
    bool HasBundleParts() const { return mHasBundleParts; }
    const char *GetBundlePartName() const { return mBundlePartName; }
    // A sub-row hides its title, date and icon.
    void SetBundleSubRow(bool subRow);
    bool IsBundleSubRow() const { return mBundleSubRow; }
    void SetTitle(const char *text);
    // The title part's text; null without it.
    const char *GetTitle() const;
    void SetSubtitle(const char *text);
    void SetDateText(const char *text);
    void SetDescription(const char *text);
    // A URL shows the link; null hides it.
    void SetReleaseNotesURL(const char *url);
    void SetHash(std::uint64_t hash) { mHash = hash; }
    std::uint64_t GetHash() const { return mHash; }
    const char *GetLaunchTarget() const { return mLaunchTarget; }
    const char *GetLaunchArgs() const { return mLaunchArgs; }
    void SetLaunchTarget(const char *target, const char *arguments);
    bool HasServiceItem() const { return mServiceItem; }
    void SetServiceItem(bool service) { mServiceItem = service; }
    void SetProcessButtonVisible(bool visible);
    // While Control is held, the button first gets back what Control changed: a presentation applies to
    // the button the user sees without it, and the key's release restores nothing older.
    void SetProcessButtonTitle(const char *title);
    void SetProcessButtonEnabled(bool enabled);
    int AddProcessMenuItem(const char *text, int commandId);
    int EnableProcessMenuItem(bool enabled, int commandId);
    // Cancel no longer allowed ends a held Control's "Cancel".
    void SetCancelAllowed(bool allowed);
    bool IsCancelAllowed() const { return mCancelAllowed; }
    bool IsControlHeld() const { return mControlHeld; }
    void SetProgressVisible(bool visible);
    bool IsProgressVisible() const;
    void SetActivityVisible(bool visible);
    void SetProgress(float fraction, std::int64_t total);
    void SetProgressText(const char *text);
    void SetIconFile(const char *path);
    int SetIconResource(int resourceId);
    void SetIconBitmap(HBITMAP bitmap);
    HBITMAP GetIconBitmap() const;
    VkDynaArray<DependsEntry> *GetDepends() const { return mDepends; }
    void SetDepends(VkDynaArray<DependsEntry> *depends) { mDepends = depends; }
    const char *GetProgressLog() const { return mProgressLog; }
    void SetProgressLog(const char *path);
    const char *GetErrorMapFile() const { return mErrorMapFile; }
    void SetErrorMapFile(const char *path);
    bool IsModalInstall() const { return mModalInstall; }
    void SetModalInstall(bool modal) { mModalInstall = modal; }
    void SetMoreButtonVisible(bool visible);
    void SetMoreCallback(VxTolvaMoreCallback callback, void *userData);
    bool IsForceUpdate() const { return mForceUpdate; }
    void SetForceUpdate(bool force) { mForceUpdate = force; }

    // The parts, made and laid out if they were not yet (null for a cell made without a window).
    VxTolvaTextView *GetTitleView() { return PartMade(&Parts::title); }
    VxTolvaTextView *GetSubtitleView() { return PartMade(&Parts::subtitle); }
    VxTolvaTextView *GetDateView() { return PartMade(&Parts::date); }
    VxTolvaTextView *GetDescriptionView() { return PartMade(&Parts::description); }
    VxTolvaImageView *GetIconView() { return PartMade(&Parts::icon); }
    VxTolvaButtonView *GetProcessButton() { return PartMade(&Parts::processButton); }
    VxTolvaLinearProgressView *GetProgressView() { return PartMade(&Parts::progress); }
    VxTolvaHyperlinkView *GetLinkView() { return PartMade(&Parts::link); }
    VxTolvaTextButton *GetMoreButton() { return PartMade(&Parts::moreButton); }

  private:
    // The part views, owned as subviews.
    struct Parts {
        VxTolvaTextView *title;
        VxTolvaTextView *subtitle;
        VxTolvaTextView *date;
        VxTolvaTextView *description;
        VxTolvaImageView *icon;
        VxTolvaButtonView *processButton;
        VxTolvaLinearProgressView *progress;
        VxTolvaHyperlinkView *link;
        VxTolvaTextButton *moreButton;
    };
    // The parts in drawing order; a cell without parts keeps each one's visibility in mShownParts.
    enum Part { kTitle, kSubtitle, kDate, kDescription, kIcon, kProcessButton, kProgress, kLink, kMore, kPartCount };

    // Gives the process button back the title and enabled flag it had before Control was held.
    void EndControlHeld();
    // Lays the cell out again when the process button's title needs another width.
    void FitProcessButton();
    bool HasParts() const { return mParts != nullptr; }
    bool CanHaveParts() const { return mWindow != nullptr; }
    // Makes the parts from what the setters kept (nothing without a window or with parts).
    void MakeParts();
    void GiveKeptStateToParts();
    // MakeParts, the parts then laid out in the frame when the cell has one.
    void MakePartsInFrame();
    // One part after MakePartsInFrame (null without a window).
    template <class T> T *PartMade(T *Parts::*part)
    {
        MakePartsInFrame();
        return HasParts() ? mParts.get()->*part : nullptr;
    }
    VxTolvaView *PartView(Part part) const;
    // The part's visibility, given to the part when there is one.
    void ShowPart(Part part, bool shown);
    bool IsPartShown(Part part) const { return (mShownParts >> part & 1u) != 0; }
    void ApplyPartFlags();
    // The layout of a cell without parts: the frame grown as the parts would grow it; the parts are made
    // when the cell is in sight.
    void SetFrameWithoutParts(const RECT &rect, bool force);
    // The shared cell with parts, given what decides this cell's size.
    VxTolvaTableViewCell &MeasuringCell();
    // The height SetFrame gives this cell, which has parts, for rect when it measures them: only the
    // parts that can grow it are measured.
    int MeasuredHeight(const RECT &rect);
    // A kept text, replacing the one before; the kept size is measured again.
    void KeepText(char *&kept, const char *text);

    // One pointer in the many cells without parts.
    std::unique_ptr<Parts> mParts;

    // What the setters gave the parts before there were parts.
    char *mKeptTitle = nullptr;
    char *mKeptSubtitle = nullptr;
    char *mKeptDate = nullptr;
    char *mKeptDescription = nullptr;
    char *mKeptButtonTitle = nullptr;
    char *mKeptLinkURL = nullptr;
    HBITMAP mKeptIconBitmap = nullptr; // not owned
    VxTolvaMoreCallback mKeptMoreCallback = nullptr;
    void *mKeptMoreUserData = nullptr;
    int mKeptIconResource = 0; // the icon is this resource, else mKeptIconBitmap
    std::uint16_t mShownParts = 0;
    bool mButtonTitleKept = false; // else the button keeps its first title
    bool mKeptButtonEnabled = true;
    // The frame height measured for a width, until a kept text or part visibility changes.
    int mMeasuredWidth = -1;
    int mMeasuredRectHeight = 0;
    int mMeasuredHeight = 0;

    VkDynaArray<DependsEntry> *mDepends = nullptr;
    char *mPackageName = nullptr;
    char *mPackagePath = nullptr;
    char *mLaunchTarget = nullptr;
    char *mLaunchArgs = nullptr;
    char *mProgressLog = nullptr;
    char *mErrorMapFile = nullptr;
    char *mBundlePartName = nullptr;
    char *mDeltaName = nullptr;
    char *mSavedButtonTitle = nullptr;
    bool mSavedButtonEnabled = false;
    bool mInstalled = false;
    bool mUpdateAvailable = false;
    bool mServiceItem = false;
    bool mModalInstall = false;
    bool mHasBundleParts = false;
    bool mBundleSubRow = false;
    bool mRelayout = false;
    bool processButtonVis = true;
    bool moreButtonVis = false;
    bool mProgressVisible = false;
    bool mIconVisible = true;
    bool mTitleVisible = true;
    bool mDateVisible = true;
    bool mLinkVisible = false;
    bool mControlHeld = false;
    bool mCancelAllowed = false;
    bool mForceUpdate = false;
    std::uint64_t mHash = 0;
};
