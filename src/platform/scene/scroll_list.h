#pragma once

#include <string>
#include <vector>

#include "platform/scene/components.h"
#include "platform/scene/node_template.h"
#include "platform/scene/tween.h"

namespace tintaro {

class RecyclingScrollList;

// What a scroll list asks of the component that feeds it.
class ScrollListDataSource {
  public:
    virtual ~ScrollListDataSource() = default;
    virtual int GetNumberOfCells(RecyclingScrollList& scroller) = 0;
    // The row's height in list units.
    virtual float GetCellViewSize(RecyclingScrollList& scroller, int dataIndex) = 0;
    // Must return a view obtained from scroller.GetCellView(template), filled for dataIndex.
    // The list does not loop, so cellIndex equals dataIndex.
    virtual Node& GetCellView(RecyclingScrollList& scroller, int dataIndex, int cellIndex) = 0;
    // A view that left the view and is kept for reuse.
    virtual void CellViewRecycled(RecyclingScrollList& scroller, Node& view) {
        (void)scroller;
        (void)view;
    }
};

// A vertical list that keeps views only for the rows in view and reuses them as it scrolls.
// Its node's size is the view rectangle in the node's local units ("list units"); the rows
// live under its child "Content", which moves with the scroll. Dragging scrolls it, with
// inertia after a release and a soft bounce past either end, all on game time.
class RecyclingScrollList : public Component {
  public:
    TINTARO_COMPONENT(RecyclingScrollList)
    float spacing = 0, paddingTop = 0, paddingBottom = 0;

    // The data source: a component that also implements ScrollListDataSource, held weakly.
    // The list reloads at its top in the next layout unless ReloadData comes first.
    void setDelegate(Component& source);
    // A view kept for reuse that was made from a template of this name, or a new instance of
    // the template under the content node. Returned shown.
    Node& GetCellView(const NodeTemplate& cellTemplate);
    // Asks the data source for everything again; the scroll position becomes the factor times
    // the scrollable length (0 the top, 1 the bottom).
    void ReloadData(float scrollPositionFactor = 0);
    // Scrolls so that the point cellOffset down the row (a share of its height, counting the
    // spacing above it when useSpacing) lines up with the point scrollerOffset down the view
    // (a share of the view height), clamped to the scrollable range: (0, 0) puts the row's top
    // at the view's top, (0.5, 0.5) centres it, (1, 1) puts its bottom at the view's bottom.
    // A tweenTime of 0 jumps at once; otherwise the list glides there along the curve.
    void JumpToDataIndex(int dataIndex, float scrollerOffset = 0, float cellOffset = 0,
                         bool useSpacing = true, Curve curve = Curve::Linear, float tweenTime = 0);

    float scrollPosition() const { return position_; }  // 0 at the top, list units
    // Clamped to [0, scrollSize()]; stops any glide or jump in progress.
    void setScrollPosition(float position);
    float scrollSize() const;  // content length minus view length, never negative
    float viewSize() const;    // the view's height in list units
    int cellCount() const { return static_cast<int>(sizes_.size()); }

    std::vector<Node*> activeCellViews() const;  // rows in view, top to bottom
    int createdCellViews() const { return created_; }
    int dataIndexOf(const Node& view) const;  // -1 when the view is not active
    Node* content() const { return content_.get(); }
    bool isDragging() const { return dragging_; }
    bool isMoving() const;

    void awake() override;
    void update() override;
    void layout() override;
    bool handlesPointer() const override { return true; }
    bool wantsDrag() const override { return true; }
    bool takesPressAtOnce() const override;
    void onPointerDown(const PointerEvent& e) override;
    void onPointerDrag(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e, bool overSameNode) override;
    void onPointerCancel() override;
    bool raycastTarget() const override { return true; }
    bool keepsDrawing() const override { return isMoving(); }
    void describe(nlohmann::json& out) const override;

  private:
    struct ActiveRow {
        int index = 0;
        Weak<Node> view;
    };
    struct MadeView {
        Weak<Node> view;
        std::string templateName;
    };
    struct Sample {
        double time = 0;
        float position = 0;
    };

    ScrollListDataSource* source() const;
    void refresh();
    void recycle(Node& view);
    void placeContent();
    void stopMotion();
    void glide(float dt);
    float pointerY(const PointerEvent& e) const;
    void dragTo(const PointerEvent& e);
    float releaseVelocity() const;
    float rubberBand(float raw) const;
    float unRubberBand(float shown) const;

    Weak<Component> delegate_;
    Weak<Node> content_;
    std::vector<float> sizes_, tops_, bottoms_;
    float contentLength_ = 0;
    std::vector<ActiveRow> active_;
    std::vector<MadeView> made_;
    std::vector<MadeView> pool_;
    int created_ = 0;
    bool reloadPending_ = false, dirty_ = true, refreshing_ = false;

    float position_ = 0, velocity_ = 0;
    double lastUpdate_ = -1;

    bool dragging_ = false;
    float dragStartY_ = 0, dragStartRaw_ = 0, lastPointerY_ = 0;
    std::vector<Sample> samples_;

    struct Glide {
        bool active = false;
        double start = 0;
        float from = 0, to = 0, duration = 0;
        Curve curve = Curve::Linear;
    } jump_;
};

}  // namespace tintaro
