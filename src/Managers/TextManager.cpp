#include "Managers/TextManager.h"

#include "Utils/BinaryReader.h"
#include "Utils/PlovantaPath.h"

namespace player {

namespace {
const qint64 indexHeaderLength = 4;
}

TextManager& TextManager::sharedInstance()
{
    static TextManager manager;
    return manager;
}

TextManager::TextManager()
{
    loadIndex();
}

void TextManager::resetForTesting()
{
    loadIndex();
}

void TextManager::loadIndex()
{
    QHash<QString, Range> indexes;
    auto reader = BinaryReader::make(PlovantaPath::path() + QStringLiteral("/t0.ndx"));
    // An index of no more than its header holds no entry.
    if (reader && reader->length() > indexHeaderLength) {
        reader->seekTo(indexHeaderLength);
        // Each entry's range ends where the next entry's begins; the last
        // entry only closes the one before it.
        while (true) {
            auto key = reader->readString();
            if (!key)
                break;
            const int32_t start = reader->readInt();
            const qint64 next = reader->currentOffset();
            auto nextKey = reader->readString();
            if (!nextKey)
                break;
            const int32_t end = reader->readInt();
            indexes.insert(*key, Range{start, end});
            reader->seekTo(next);
        }
    }
    std::lock_guard lock(mutex_);
    textIndexes_ = std::move(indexes);
}

std::optional<TextManager::Range> TextManager::range(const QString& name) const
{
    std::lock_guard lock(mutex_);
    auto it = textIndexes_.constFind(name);
    if (it == textIndexes_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> TextManager::string(const QString& name) const
{
    auto entry = range(name);
    if (!entry)
        return std::nullopt;
    auto reader = BinaryReader::make(PlovantaPath::path() + QStringLiteral("/t0.fs"));
    if (!reader)
        return std::nullopt;
    // A start at or past the end would make the seek a no-op and read the
    // wrong bytes; an end below the start would be a negative length.
    if (entry->start < 0 || entry->start > entry->end || entry->end > reader->length())
        return std::nullopt;
    if (entry->start == entry->end)
        return std::nullopt;
    reader->seekTo(entry->start);
    return reader->readStringOf(qint64(entry->end) - entry->start);
}

} // namespace player
