#pragma once

#include <memory>

namespace player {

class CollectionResource;

// The collection of the data-view section shown last; it feeds bare
// placeholders, field-bound elements and record actions. Never cleared.
class CollectionManager {
public:
    CollectionManager() = delete;

    static std::shared_ptr<CollectionResource> current();
    static void setCurrent(std::shared_ptr<CollectionResource> collection);

    static void resetForTesting();
};

} // namespace player
