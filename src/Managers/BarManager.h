#pragma once

#include "Model/Element/BarElement.h"
#include "Protocols/Decodable.h"

#include <QHash>
#include <memory>
#include <mutex>

namespace player {

// The named bars of the app, shared by every section that names one.
class BarManager : public Decodable {
public:
    static BarManager& sharedInstance();
    void resetForTesting();

    // Reads the bars block. False when a bar's column could not be read in
    // full: the blocks after it would be read out of step.
    bool decode(BinaryReader& reader) override;

    // The bar stored under exactly that name, or none.
    std::shared_ptr<BarElement> bar(const QString& name) const;
    int count() const;

private:
    BarManager() = default;

    mutable std::mutex mutex_;
    QHash<QString, std::shared_ptr<BarElement>> bars_;
};

} // namespace player
