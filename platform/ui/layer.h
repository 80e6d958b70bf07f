#pragma once
// CALayer and CAGradientLayer: the look of a view beyond its background
// (corner radius, border, clipping) and the layers drawn inside it.
//
// Every view owns one layer (UIView::layer()); that layer's frame is the
// view's frame and its bounds the view's bounds. Sublayers have their own
// frames, in the coordinates of the layer they sit in, and are drawn after
// the view's background and before its subviews. Changing a layer marks the
// window it is shown in as changed, so the renderer draws it again.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace kxp {

class UIView;
class CALayer;
using CALayerPtr = std::shared_ptr<CALayer>;

class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static CALayerPtr layer();  // +[CALayer layer]
    virtual ~CALayer() = default;
    virtual const char* className() const { return "CALayer"; }

    // A view's own layer answers its view's frame and bounds.
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const;  // origin (0, 0), the frame's size

    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat r);
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat w);
    UIColorPtr borderColor() const { return borderColor_; }  // default opaque black, as the platform
    void setBorderColor(UIColorPtr c);
    // Clips the content and the sublayers (and, for a view's layer, its
    // subviews) to the rounded bounds. Same flag as UIView::clipsToBounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool m);

    // For sublayers; a view's own layer uses the view's background colour.
    UIColorPtr backgroundColor() const;
    void setBackgroundColor(UIColorPtr c);
    float opacity() const { return opacity_; }
    void setOpacity(float o);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);

    // Sublayers, bottom to top.
    const std::vector<CALayerPtr>& sublayers() const { return sublayers_; }
    void addSublayer(const CALayerPtr& layer);
    // Index clamped to 0..count; a layer already elsewhere moves here.
    void insertSublayer(const CALayerPtr& layer, size_t index);
    void insertSublayerBelow(const CALayerPtr& layer, const CALayerPtr& sibling);
    void insertSublayerAbove(const CALayerPtr& layer, const CALayerPtr& sibling);
    void removeFromSuperlayer();
    CALayerPtr superlayer() const { return superlayer_.lock(); }

    // The view this layer belongs to, for a view's own layer; nullptr otherwise.
    std::shared_ptr<UIView> delegateView() const { return view_.lock(); }

    std::string name;  // free text, for debugging and lookups

protected:
    CALayer() = default;
    // Something that changes pixels: tell the window.
    void changed() const;

private:
    friend class UIView;
    template <class T> friend std::shared_ptr<T> makeLayer();

    std::weak_ptr<UIView> view_;
    std::weak_ptr<CALayer> superlayer_;
    std::vector<CALayerPtr> sublayers_;
    CGRect frame_;
    CGFloat cornerRadius_ = 0;
    CGFloat borderWidth_ = 0;
    UIColorPtr borderColor_ = UIColor::blackColor();
    UIColorPtr backgroundColor_;
    bool masksToBounds_ = false;
    float opacity_ = 1.0f;
    bool hidden_ = false;
};

template <class T>
std::shared_ptr<T> makeLayer() {
    struct Access : T {};
    return std::make_shared<Access>();
}

// An axial gradient filling the layer's bounds. Points are in the unit square
// of the bounds ((0, 0) top left); locations default to evenly spaced.
class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer();
    const char* className() const override { return "CAGradientLayer"; }

    const std::vector<UIColorPtr>& colors() const { return colors_; }
    void setColors(std::vector<UIColorPtr> colors);
    const std::vector<double>& locations() const { return locations_; }  // empty = even
    void setLocations(std::vector<double> locations);
    CGPoint startPoint() const { return startPoint_; }
    void setStartPoint(CGPoint p);
    CGPoint endPoint() const { return endPoint_; }
    void setEndPoint(CGPoint p);

    // The stops the renderer draws: one per colour, at its location (the
    // given ones where there are enough of them, else evenly spaced).
    std::vector<double> effectiveLocations() const;

protected:
    CAGradientLayer() = default;

private:
    std::vector<UIColorPtr> colors_;
    std::vector<double> locations_;
    CGPoint startPoint_{0.5, 0.0};
    CGPoint endPoint_{0.5, 1.0};
};

}  // namespace kxp
