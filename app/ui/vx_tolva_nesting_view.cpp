/*
 * Makes one view out of an owned list of children. Ticks, drawing and visibility reach the
 * children in the order they were added, while key and mouse events can stop at a child that ends
 * them. Adding a view hands over its ownership, and clearing the list or destroying the parent
 * deletes it.
 */
#include "app/ui/vx_tolva_nesting_view.h"

VxTolvaNestingView::VxTolvaNestingView(HWND window) : VxTolvaView(window) {}

VxTolvaNestingView::~VxTolvaNestingView()
{
    RemoveAllSubviews();
}

void VxTolvaNestingView::Tick()
{
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        mChildren[i]->Tick();
    }
}

std::int32_t VxTolvaNestingView::HandleKey(const ViewEvent *event, std::uint8_t *handled)
{
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        const std::int32_t result = mChildren[i]->HandleKey(event, handled);
        // A result other than taken ends the walk at once. Taken alone does not: the next child is
        // still asked unless the handled flag is set, so with a null flag the key can reach them
        // all.
        if (result != kVxTolvaView_Taken) {
            return result;
        }
        if (handled != nullptr && *handled != 0) {
            return kVxTolvaView_Taken;
        }
    }
    return kVxTolvaView_Taken;
}

std::int32_t VxTolvaNestingView::HandleMouse(const ViewEvent *event)
{
    std::int32_t result = VxTolvaView::HandleMouse(event);
    if (result == kVxTolvaView_Taken || event == nullptr) {
        return result;
    }
    const bool wheel = event->type == kVxTolvaView_MouseWheel;
    // The count is read again after each child: a child may change the list.
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        VxTolvaView *child = mChildren[i];
        RECT frame;
        child->GetFrame(&frame);
        // The wheel is offered wherever the pointer is; other events need the point inside the
        // child's frame. Of overlapping children, the one added first is asked first.
        if (wheel || PointInside(frame, event->x, event->y)) {
            result = child->HandleMouse(event);
            if (result == kVxTolvaView_Taken) {
                return result;
            }
        }
    }
    return result;
}

void VxTolvaNestingView::Draw(bool force)
{
    // The view draws itself first, so that the children come out on top.
    VxTolvaView::Draw(force);
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        mChildren[i]->Draw(force);
    }
}

void VxTolvaNestingView::SetVisible(bool visible)
{
    VxTolvaView::SetVisible(visible);
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        mChildren[i]->SetVisible(visible);
    }
}

void VxTolvaNestingView::AddSubview(VxTolvaView *view)
{
    // Each entry is deleted separately later, so a view may be added only once and to one parent.
    if (view == nullptr) {
        return;
    }
    // The array logs its own failure to grow; the view is then neither shown nor owned.
    mChildren << view;
    view->SetParent(this);
}

bool VxTolvaNestingView::RemoveAllSubviews()
{
    for (std::int32_t i = 0; i < mChildren.GetCount(); ++i) {
        // The list is emptied only after the deletions, so a child's destructor must not walk its
        // parent's children.
        delete mChildren[i];
    }
    mChildren.Remove(0, mChildren.GetCount());
    return true;
}

VxTolvaView *VxTolvaNestingView::GetSubview(std::int32_t index)
{
    return mChildren[index];
}

std::int32_t VxTolvaNestingView::GetSubviewCount()
{
    return mChildren.GetCount();
}
