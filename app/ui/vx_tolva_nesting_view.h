// VxTolvaNestingView: a view that holds and owns child views, draws them in order and forwards ticks,
// keys and mouse events to them.
#pragma once

#include "app/core/dyna_array.h"
#include "app/ui/vx_tolva_view.h"

class VxTolvaNestingView : public VxTolvaView
{
  public:
    explicit VxTolvaNestingView(HWND window);
    // Deletes every child, then the list.
    ~VxTolvaNestingView() override;

    // Ticks every child in order.
    void Tick() override;
    // Offers the key to each child in order until one answers non-zero (that answer) or sets handled.
    std::int32_t HandleKey(const ViewEvent *event, std::uint8_t *handled) override;
    // Its own dispatch first; then each child containing the point (every child for a wheel event) until
    // one answers 0; otherwise the last answer.
    std::int32_t HandleMouse(const ViewEvent *event) override;
    // The background, then every child in order.
    void Draw(bool force) override;
    // Stores the flag and hands it to every child.
    void SetVisible(bool visible) override;

    // Appends the child (null is ignored) and becomes its parent; the child is owned once added (a child
    // that could not be appended is not owned and its parent is set all the same).
    virtual void AddSubview(VxTolvaView *view);
    // Deletes every child and empties the list: true.
    virtual bool RemoveAllSubviews();
    // The child at index; out of range: the array's bounds message and the element read last.
    virtual VxTolvaView *GetSubview(std::int32_t index);
    virtual std::int32_t GetSubviewCount();

  protected:
    VkDynaArray<VxTolvaView *> mChildren;
};
