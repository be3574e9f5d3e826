#pragma once

#include "Model/Resource/Resource.h"
#include "Protocols/Decodable.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <vector>

namespace player {

// The resource table of the app file: resources by position and by name, for
// the life of the process.
class ResourceManager : public Decodable {
public:
    static ResourceManager& sharedInstance();
    void resetForTesting();

    // The table block: a signed 16-bit count, then typed records. Fails, with
    // an error line, on a negative count, an unknown type byte, whose body
    // can't be skipped, or a block cut short.
    bool decode(BinaryReader& reader) override;

    // Null when out of range.
    std::shared_ptr<Resource> resource(int index) const;
    // Null for an absent or unknown name; a later resource of the same name wins.
    std::shared_ptr<Resource> resource(const std::optional<QString>& name) const;
    std::shared_ptr<Resource> resource(const QString& name) const { return resource(std::optional<QString>(name)); }
    // The table's own copy of a name equal to `name`, if a resource has it.
    std::optional<QString> sharedName(const QString& name) const;

    // Drops every resource's content held in memory (memory warning).
    void clearCaches();

private:
    ResourceManager() = default;

    mutable std::mutex mutex_;
    QHash<QString, std::shared_ptr<Resource>> resourcesByName_;
    std::vector<std::shared_ptr<Resource>> resources_;
};

} // namespace player
