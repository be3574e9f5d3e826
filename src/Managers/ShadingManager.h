#pragma once

#include "Model/Shading/Shading.h"
#include "Protocols/Decodable.h"

#include <memory>
#include <mutex>
#include <vector>

namespace player {

// The shading table of the app file, for the life of the process. A lookup
// never fails: a position outside the table is a new transparent fill.
class ShadingManager : public Decodable {
public:
    static ShadingManager& sharedInstance();
    void resetForTesting();

    // The shading block: a signed 16-bit count, then typed records. Fails,
    // with an error line, on a negative count or a block cut short.
    bool decode(BinaryReader& reader) override;

    // The same object for every lookup of one position; never null.
    std::shared_ptr<Shading> shading(int index) const;
    // A new transparent gradient shading without colours, on every call.
    static std::shared_ptr<GradientShading> defaultShading();
    static std::shared_ptr<Shading> elementDefaultShading();


private:
    ShadingManager() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Shading>> shadings_;
};

} // namespace player
