#pragma once

#include "Platform/Location/Location.h"
#include "Platform/UI/View.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

// A thing at a place on the Earth that the look-around view shows in its
// direction. Apps subclass it to carry what the thing stands for.
class ARAnnotation {
public:
    virtual ~ARAnnotation() = default;

    // None for a position that is no place on the Earth.
    static std::shared_ptr<ARAnnotation> make(std::optional<QString> identifier, std::optional<QString> title,
                                              const Location& location);
    // Latitude within ±90 and longitude within ±180 degrees.
    static bool acceptsLocation(const Location& location);

    const std::optional<QString>& identifier() const { return identifier_; }
    const std::optional<QString>& title() const { return title_; }
    const Location& location() const { return location_; }

protected:
    // Subclasses check acceptsLocation first, as make() does.
    ARAnnotation(std::optional<QString> identifier, std::optional<QString> title, const Location& location);

private:
    std::optional<QString> identifier_;
    std::optional<QString> title_;
    Location location_;
};

// The tile of one annotation. The look-around view sizes it from its
// constraints at the view's tile width, then places and scales it.
class ARAnnotationView : public View {
public:
    ARAnnotationView() = default;

    std::shared_ptr<ARAnnotation> annotation() const { return annotation_.lock(); }
    void setAnnotation(const std::shared_ptr<ARAnnotation>& annotation) { annotation_ = annotation; }

    // Where the last placement put it: metres away and how many tiles it was
    // lifted above to stay clear of nearer ones.
    double distance() const { return distance_; }
    int verticalLevel() const { return level_; }

private:
    friend class ARViewController;
    std::weak_ptr<ARAnnotation> annotation_;
    double distance_ = 0;
    int level_ = 0;
};

} // namespace platform
