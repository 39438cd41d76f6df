// The lab's "controls" scene: plain and split buttons, rows whose buttons turn into "Cancel" while Control
// is held, links, a text button, Turkish texts, pictures (good, broken, missing) and a wheel counter.
#include <string>

#include "app/core/core_memory.h"
#include "app/ui/vx_tolva_button_view.h"
#include "app/ui/vx_tolva_hyperlink_view.h"
#include "app/ui/vx_tolva_image_view.h"
#include "app/ui/vx_tolva_text_button.h"
#include "tests/app/ui/view_lab/view_lab_scene.h"

namespace
{

// A row holding one process button that follows the package cell's key rule: while cancel is allowed,
// a key-down with Control makes the button an enabled "Cancel", and any key-up restores it.
class CancelRow : public VxTolvaNestingView
{
  public:
    CancelRow(HWND window, const char *title, bool enabled, bool cancelAllowed)
        : VxTolvaNestingView(window), mButton(new VxTolvaButtonView(window)), mCancelAllowed(cancelAllowed)
    {
        mButton->SetTitle(title);
        mButton->SetEnabled(enabled);
        mButton->SetOwner(this);
        AddSubview(mButton);
    }
    // Releases the copied title that is still held when the row goes away between a key-down and
    // its key-up.
    ~CancelRow() override { vkFree(mSavedTitle); }

    // Switches between two states kept in mControlHeld. The row made with "Duraklat" and disabled
    // saves that title and false on a key-down with Control and shows an enabled "Cancel"; the
    // next key-up puts both back. The answer is the same in every case, also when nothing changed.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *) override
    {
        if (!mCancelAllowed || event == nullptr) {
            return kVxTolvaView_Taken;
        }
        // A held key repeats its key-down. Without the mControlHeld test, the second one would
        // save "Cancel" as the title to restore and lose the first copy.
        if (!mControlHeld && event->type == kVxTolvaView_KeyDown && (event->modifiers & kVxTolvaView_ControlKey) != 0) {
            mSavedTitle = vkDuplicateString(mButton->GetTitle());
            mSavedEnabled = mButton->IsEnabled();
            mButton->SetTitle("Cancel");
            mButton->SetEnabled(true);
            mControlHeld = true;
        } else if (mControlHeld && event->type == kVxTolvaView_KeyUp) {
            mButton->SetEnabled(mSavedEnabled);
            if (mSavedTitle != nullptr) {
                mButton->SetTitle(mSavedTitle);
                vkFree(mSavedTitle);
                // Cleared so that the destructor does not free the same copy again.
                mSavedTitle = nullptr;
            }
            mControlHeld = false;
        }
        return kVxTolvaView_Taken;
    }
    // The base call comes first because the button's place is worked out from mFrame. Only the
    // row's top left corner counts: a row at {10, 90, 300, 120} with a preferred size of 80 by 26
    // puts the button at {10, 90, 90, 116}. HandleKey does not measure again, so "Cancel" appears
    // in the frame laid out for the earlier title.
    void SetFrame(const RECT *frame, bool force) override
    {
        VxTolvaNestingView::SetFrame(frame, force);
        RECT size = {};
        mButton->GetPreferredSize(&size);
        const RECT button = {mFrame.left, mFrame.top, mFrame.left + size.right - size.left,
                             mFrame.top + size.bottom - size.top};
        mButton->SetFrame(&button, force);
    }

    VxTolvaButtonView *button() const { return mButton; }

  private:
    VxTolvaButtonView *mButton;
    bool mCancelAllowed;
    bool mControlHeld = false;
    // Holds a copy only while mControlHeld is true; HandleKey makes it with vkDuplicateString, and
    // it is freed with vkFree.
    char *mSavedTitle = nullptr;
    bool mSavedEnabled = false;
};

// Counts the wheel events that reach it and the lines they carry.
class WheelCounter : public VxTolvaView
{
  public:
    using VxTolvaView::VxTolvaView;
    // Three numbers are kept because the total alone can hide events: 3 lines and then -3 leave
    // events 2, total 0 and last -3.
    bool MouseWheel(std::int32_t lines, std::int32_t) override
    {
        ++events;
        total += lines;
        last = lines;
        return false;
    }
    int events = 0;
    int total = 0;
    int last = 0;
};

// The user data must point to an int that is still alive when the click comes; the scene passes
// its own counter.
bool CountClick(VxTolvaTextButton *, void *userData)
{
    ++*static_cast<int *>(userData);
    return true;
}

// The title stands last because it may contain spaces, so a reader can take the rest of the line
// as the title: "button row.allowed 1 Cancel". A null title leaves that part empty.
std::string ButtonLine(const char *name, VxTolvaButtonView *button)
{
    const char *title = button->GetTitle();
    return std::string("button ") + name + " " + (button->IsEnabled() ? "1" : "0") + " " +
           (title != nullptr ? title : "");
}

class ControlsScene : public ViewLabScene
{
  public:
    void Build(ViewLabHost &host) override
    {
        HWND window = host.window();
        VxTolvaNestingView *root = host.root();

        auto *heading = new VxTolvaTextView(window);
        heading->SetStyle(1);
        heading->SetText("Görünüm laboratuvarı: düğmeler, bağlantılar ve resimler");
        Place(host, heading, "heading", {10, 8, 600, 32});

        mPlain = new VxTolvaButtonView(window);
        // The title is set before the button is placed, because PlaceAtPreferredSize measures it
        // at once.
        mPlain->SetTitle("Güncelle");
        PlaceAtPreferredSize(host, mPlain, "plain", 10, 40);

        mSplit = new VxTolvaButtonView(window);
        mSplit->SetTitle("Kaldır");
        // The ids differ across both split buttons, so a logged menu command shows which entry was
        // chosen.
        mSplit->AddMenuItem("Yeniden yükle", 1002);
        mSplit->AddMenuItem("Kaldır", 1003);
        mSplit->AddMenuItem("Sürüm notları", 1004);
        Place(host, mSplit, "split", {150, 40, 290, 66});

        // The split button made first and given its menu afterwards becomes a split button in place.
        mLateSplit = new VxTolvaButtonView(window);
        mLateSplit->SetTitle("Sonra");
        Place(host, mLateSplit, "latesplit", {310, 40, 450, 66});
        // Place has already recorded the button's control, and the state reports that recorded
        // handle even after the menu is added.
        mLateSplit->AddMenuItem("Geç seçim", 1005);

        // Starts disabled but may be cancelled, so Control has to change both the title and the
        // enabled state. The row below is disabled as well but must stay as it is.
        mAllowed = new CancelRow(window, "Duraklat", false, true);
        Place(host, mAllowed, "row.allowed", {10, 90, 300, 120});
        // Place records no control for a row, since a row is neither a button nor a picture. The
        // inner button gets its own name here so that its frame and control can be found.
        host.Name(mAllowed->button(), "row.allowed.button", mAllowed->button()->GetControl());
        mDenied = new CancelRow(window, "Kuruluyor", false, false);
        Place(host, mDenied, "row.denied", {10, 125, 300, 155});
        host.Name(mDenied->button(), "row.denied.button", mDenied->button()->GetControl());

        auto *web = new VxTolvaHyperlinkView(window);
        web->SetTextAndURL("Sürüm notları", ViewLabHost::Input("WEB_LINK").c_str());
        Place(host, web, "link.web", {10, 170, 200, 192});
        auto *file = new VxTolvaHyperlinkView(window);
        file->SetTextAndURL("Yerel dosya", ViewLabHost::Input("FILE_LINK").c_str());
        Place(host, file, "link.file", {220, 170, 400, 192});

        auto *more = new VxTolvaTextButton(window);
        more->SetText("Daha fazla");
        // The button keeps working on a member of this scene, so the scene must stay at its
        // address while clicks can arrive.
        more->SetCallback(CountClick, &mTextButtonClicks);
        Place(host, more, "textbutton", {420, 170, 560, 192});

        auto *description = new VxTolvaTextView(window);
        description->SetText("Bu paket, şirketin bütün bilgisayarlarına aynı sürümü kurar. Güncellemeler "
                             "arka planda indirilir ve kurulum bittiğinde uygulama yeniden başlatılır. Eski "
                             "sürümün ayarları korunur; kaldırma işlemi kullanıcı verilerine dokunmaz.");
        // The rectangle offers a width of 240 and no height, and only the height of the answer is
        // used. If the text needs 60, the frame becomes {10, 210, 250, 270}.
        RECT room = {10, 210, 250, 210};
        description->GetPreferredSize(&room);
        Place(host, description, "description", {10, 210, 250, 210 + room.bottom - room.top});

        auto *package = new VxTolvaImageView(window);
        mPackageResult = package->SetPNGResource(500);
        Place(host, package, "image.package", {600, 40, 664, 104});
        auto *broken = new VxTolvaImageView(window);
        broken->SetPNGFile(ViewLabHost::Input("BROKEN_PNG").c_str());
        Place(host, broken, "image.broken", {600, 120, 632, 152});
        auto *missing = new VxTolvaImageView(window);
        // The result is kept for Dump, so that a failed load can be told from a good one without
        // looking at the pixels.
        mMissingResult = missing->SetPNGResource(999);
        Place(host, missing, "image.missing", {650, 120, 682, 152});
        host.Name(package, "image.package.control", package->GetControl());

        mWheel = new WheelCounter(window);
        Place(host, mWheel, "wheel", {400, 400, 700, 560});
        (void)root;
    }

    // Asks the buttons for their present title and state instead of repeating what Build set, so a
    // change made by a key shows up. Build must have run, since the pointers are used unchecked.
    void Dump(std::vector<std::string> &lines) override
    {
        lines.push_back(ButtonLine("plain", mPlain));
        lines.push_back(ButtonLine("split", mSplit));
        lines.push_back(ButtonLine("row.allowed", mAllowed->button()));
        lines.push_back(ButtonLine("row.denied", mDenied->button()));
        lines.push_back("textbutton " + std::to_string(mTextButtonClicks));
        lines.push_back("picture package " + std::to_string(mPackageResult));
        lines.push_back("picture missing " + std::to_string(mMissingResult));
        lines.push_back("wheel " + std::to_string(mWheel->events) + " " + std::to_string(mWheel->total) + " " +
                        std::to_string(mWheel->last));
    }

  private:
    // The control is asked for only after the view has been added and given its frame. Views other
    // than buttons and pictures are recorded with a null control, which the state file shows as 0.
    static void Place(ViewLabHost &host, VxTolvaView *view, const char *name, RECT frame)
    {
        host.root()->AddSubview(view);
        view->SetFrame(&frame, true);
        auto *button = dynamic_cast<VxTolvaButtonView *>(view);
        auto *image = dynamic_cast<VxTolvaImageView *>(view);
        host.Name(view, name,
                  button != nullptr  ? button->GetControl()
                  : image != nullptr ? image->GetControl()
                                     : nullptr);
    }
    // Turns the measured rectangle into a width and height, so its own origin does not matter: 90
    // by 26 at (10, 40) gives {10, 40, 100, 66}.
    static void PlaceAtPreferredSize(ViewLabHost &host, VxTolvaView *view, const char *name, int x, int y)
    {
        RECT size = {};
        view->GetPreferredSize(&size);
        Place(host, view, name, {x, y, x + size.right - size.left, y + size.bottom - size.top});
    }

    VxTolvaButtonView *mPlain = nullptr;
    VxTolvaButtonView *mSplit = nullptr;
    VxTolvaButtonView *mLateSplit = nullptr;
    CancelRow *mAllowed = nullptr;
    CancelRow *mDenied = nullptr;
    WheelCounter *mWheel = nullptr;
    int mTextButtonClicks = 0;
    // Stays -1 until Build stores what the picture view returned.
    int mPackageResult = -1;
    int mMissingResult = -1;
};

} // namespace

std::unique_ptr<ViewLabScene> MakeControlsScene()
{
    return std::make_unique<ControlsScene>();
}
