#pragma once

#include "Model/Ad/AdEntity.h"

#include <QJsonValue>
#include <memory>
#include <vector>

namespace player {

// A weighted group of placements, built from its JSON description.
class AdSector {
public:
    // Missing or mistyped keys give their defaults; placements of unknown
    // providers or formats, or of the provider "none", are skipped.
    explicit AdSector(const QJsonValue& sector);
    virtual ~AdSector() = default;

    int share = -1;
    std::vector<std::shared_ptr<AdEntity>> entities;

    // True when some placement has the format.
    virtual bool supports(AdEntityFormat format) const;
    virtual void startInitialize();
};

} // namespace player
