/*
 * Writes collection resource and filter records in the player's byte order; the cache policy and
 * key appear only when online.
 */
#include "support/CollectionWriter.h"

namespace testsupport {

void writeCollectionResource(AppFileWriter& w, const std::optional<QString>& name, bool online,
                             const std::optional<QString>& key, int cachePolicy)
{
    w.u8(online ? 1 : 0);
    if (online)
        w.u8(cachePolicy);
    w.string(name);
    if (online)
        w.string(key);
}

void writeCollectionFilter(AppFileWriter& w, const std::vector<FilterConditionRecord>& conditions)
{
    writeCollectionFilter(w, int(conditions.size()), conditions);
}

void writeCollectionFilter(AppFileWriter& w, int count, const std::vector<FilterConditionRecord>& conditions)
{
    // Written as given rather than from conditions.size(), so a test can write a count that
    // disagrees with the conditions that follow it.
    w.i8(count);
    for (const auto& c : conditions) {
        w.string(c.field);
        w.i8(c.operatorRaw);
        w.string(c.value);
        w.string(c.requiredElement);
    }
}

} // namespace testsupport
