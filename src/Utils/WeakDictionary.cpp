/*
 * Draws one random hash from a new UUID on the first call; later calls return it.
 */
#include "Utils/WeakDictionary.h"

#include <QUuid>

namespace player {

int64_t nilKeyHash()
{
    static const int64_t value = int64_t(qHash(QUuid::createUuid()));
    return value;
}

} // namespace player
