/*
 * Reads the app file's bars block into a name-keyed table behind a mutex, which bar and count read
 * from.
 */
#include "Managers/BarManager.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

namespace player {

BarManager& BarManager::sharedInstance()
{
    static BarManager instance;
    return instance;
}

void BarManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    bars_.clear();
}

bool BarManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    {
        std::lock_guard lock(mutex_);
        // Room for the incoming bars is reserved on top of those already held, with the count
        // first passed through the reader's reservable.
        bars_.reserve(bars_.size() + qsizetype(reader.reservable(count)));
    }
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        auto bar = Element::make<BarElement>(reader, &ok);
        // A cut-short file reads as nameless empty bars: stop instead of counting them all out.
        if (reader.overran())
            return false;
        // A nameless bar is read and dropped. A repeated name replaces the earlier bar.
        if (!bar->name) {
            LOG_WARNING(QStringLiteral("BarElement without name."));
        } else {
            std::lock_guard lock(mutex_);
            bars_.insert(*bar->name, bar);
        }
        // A bar read only in part is still stored before decoding stops.
        if (!ok)
            return false;
    }
    return true;
}

std::shared_ptr<BarElement> BarManager::bar(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return bars_.value(name);
}

int BarManager::count() const
{
    std::lock_guard lock(mutex_);
    return int(bars_.size());
}

} // namespace player
