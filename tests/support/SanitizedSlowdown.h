#pragma once

#include <QtGlobal>

namespace testsupport {

// A sanitized build does the same work several times slower: a bound on the
// program's own time grows with it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr qint64 sanitizedSlowdown = 3;
#else
inline constexpr qint64 sanitizedSlowdown = 1;
#endif

} // namespace testsupport
