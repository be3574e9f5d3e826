#pragma once

#include "Platform/UI/Image.h"
#include "Platform/UI/Map/Annotation.h"
#include "Platform/UI/View.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

class CalloutView;

// The view of one annotation: the map view places it so that its centre,
// moved by `centerOffset`, lies on the annotation's coordinate. It shows its
// image when it has one; subclasses draw something else. Map views keep the
// views that scrolled out of sight for reuse under their reuse identifier.
class AnnotationView : public View {
public:
    explicit AnnotationView(std::shared_ptr<Annotation> annotation = nullptr,
                            std::optional<QString> reuseIdentifier = std::nullopt);
    ~AnnotationView() override;

    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    virtual void setAnnotation(std::shared_ptr<Annotation> annotation);
    const std::optional<QString>& reuseIdentifier() const { return reuseIdentifier_; }
    // Called when the map view takes the view off its annotation to keep it for reuse.
    virtual void prepareForReuse() {}

    // The view takes the image's size.
    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);
    Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(const Point& offset);

    // The callout: a bubble above the view with the annotation's title and
    // subtitle and the accessory views, shown while the view is selected.
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool can) { canShowCallout_ = can; }
    // Moves the callout's arrow tip from the middle of the view's top edge.
    Point calloutOffset() const { return calloutOffset_; }
    void setCalloutOffset(const Point& offset);
    const std::shared_ptr<View>& leftCalloutAccessoryView() const { return leftAccessory_; }
    void setLeftCalloutAccessoryView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& rightCalloutAccessoryView() const { return rightAccessory_; }
    void setRightCalloutAccessoryView(std::shared_ptr<View> view);
    // Shown below the title in place of the subtitle.
    const std::shared_ptr<View>& detailCalloutAccessoryView() const { return detailAccessory_; }
    void setDetailCalloutAccessoryView(std::shared_ptr<View> view);
    // The callout on show; none while the view is not selected.
    CalloutView* calloutView() const { return callout_.get(); }

    bool isSelected() const { return selected_; }
    // The map view selects and deselects its views; call the map view's selection instead.
    virtual void setSelected(bool selected, bool animated);

    // The callout counts as part of the view, so that touches on it reach it.
    bool pointInside(const Point& point, const Event* event) const override;
    void draw(Painter& painter, const Rect& rect) override;

private:
    friend class MapView;
    void showCallout();
    void hideCallout();
    void calloutContentChanged();

    std::shared_ptr<Annotation> annotation_;
    std::optional<QString> reuseIdentifier_;
    std::shared_ptr<const Image> image_;
    Point centerOffset_;
    Point calloutOffset_;
    bool canShowCallout_ = false;
    bool selected_ = false;
    std::shared_ptr<View> leftAccessory_;
    std::shared_ptr<View> rightAccessory_;
    std::shared_ptr<View> detailAccessory_;
    std::shared_ptr<CalloutView> callout_;
};

// The usual pin: a coloured head on a needle whose tip stands on the coordinate.
class PinAnnotationView : public AnnotationView {
public:
    static constexpr double width = 22;
    static constexpr double height = 40;

    explicit PinAnnotationView(std::shared_ptr<Annotation> annotation = nullptr,
                               std::optional<QString> reuseIdentifier = std::nullopt);

    static Color redPinColor() { return {1.0, 0.23, 0.19}; }
    const Color& pinTintColor() const { return tint_; }
    void setPinTintColor(const Color& color);

    void draw(Painter& painter, const Rect& rect) override;

private:
    Color tint_ = redPinColor();
};

// The blue dot of the device's position; the map view draws its accuracy circle.
class UserLocationAnnotationView : public AnnotationView {
public:
    static constexpr double diameter = 22;

    explicit UserLocationAnnotationView(std::shared_ptr<Annotation> annotation = nullptr);
    static Color tint() { return {0.0, 0.48, 1.0}; }
    void draw(Painter& painter, const Rect& rect) override;
};

} // namespace platform
