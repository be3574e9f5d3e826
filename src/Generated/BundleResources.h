#pragma once

namespace player {

// The program's own resources (string tables, images) live in a Qt resource
// linked from a static library; it must be registered before the first look-up.
void ensureBundleResources();

} // namespace player
