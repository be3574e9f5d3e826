#include "Generated/BundleResources.h"

#include <QtCore/qglobal.h>
#include <mutex>

// Q_INIT_RESOURCE must stand outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace player {

void ensureBundleResources()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}

} // namespace player
