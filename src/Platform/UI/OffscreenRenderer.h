#pragma once

#include <QImage>

namespace platform {

class View;

// Lays out a view tree and paints it into an image of its bounds at a device scale.
class OffscreenRenderer {
public:
    static QImage render(View& root, double scale);
};

} // namespace platform
