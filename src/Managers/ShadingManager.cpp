/*
 * Decodes the shading block of the app file into a process-wide table and answers lookups by
 * position. decode reads every record into a local vector and appends it to shadings_ under the
 * mutex only once the whole block has read without running out. A failed block therefore leaves
 * the table as it was. Lookups take the same mutex and return a new transparent fill for any
 * position outside the table.
 */
#include "Managers/ShadingManager.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

namespace player {

ShadingManager& ShadingManager::sharedInstance()
{
    // A function-local static built on the first call; the constructor is private, so this is the
    // only instance.
    static ShadingManager manager;
    return manager;
}

void ShadingManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    shadings_.clear();
}

namespace {
// Logs the record at which the data ran out and returns false, so decode can fail with one return
// statement.
bool endsEarly(int record)
{
    LOG_ERROR(QStringLiteral("The shading table ends inside record %1.").arg(record));
    return false;
}
} // namespace

bool ShadingManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    if (count < 0) {
        LOG_ERROR(QStringLiteral("Invalid shading count: %1").arg(count));
        return false;
    }
    std::vector<std::shared_ptr<Shading>> read;
    read.reserve(reader.reservable(count));
    for (int i = 0; i < count; ++i) {
        const int raw = reader.readUnsignedByte();
        // A missing byte reads as 0, a valid type: a cut-short file would
        // otherwise count out up to 32767 transparent fills and pass.
        if (reader.overran())
            return endsEarly(i);
        auto type = ShadingTypes::fromRawValue(raw);
        if (!type) {
            // Records refer to shadings by position: a transparent fill keeps
            // every later shading where its record number says.
            LOG_WARNING(QStringLiteral("Unknown shading type %1 at record %2: drawn transparent.").arg(raw).arg(i));
            read.push_back(defaultShading());
            continue;
        }
        switch (*type) {
        case ShadingType::fillImage:
            read.push_back(ImageShading::make(reader));
            break;
        // A button highlight is built as an up-down gradient, so it is stored under that type
        // rather than its own.
        case ShadingType::fillButtonHighlight:
            read.push_back(GradientShading::make(reader, ShadingType::fillDegreeUpDown));
            break;
        default:
            read.push_back(GradientShading::make(reader, *type));
            break;
        }
        // Checked again after the record is built, so a shading made from bytes past the end never
        // enters the table.
        if (reader.overran())
            return endsEarly(i);
    }
    // Appended, not replaced: a second block extends the table, and its positions continue after
    // those of the first.
    std::lock_guard lock(mutex_);
    shadings_.insert(shadings_.end(), read.begin(), read.end());
    return true;
}

std::shared_ptr<Shading> ShadingManager::shading(int index) const
{
    {
        std::lock_guard lock(mutex_);
        if (index >= 0 && size_t(index) < shadings_.size())
            return shadings_[size_t(index)];
    }
    return defaultShading();
}

std::shared_ptr<GradientShading> ShadingManager::defaultShading()
{
    return std::make_shared<GradientShading>(ShadingType::fillTransparent, std::nullopt, std::nullopt);
}

std::shared_ptr<Shading> ShadingManager::elementDefaultShading()
{
    return std::make_shared<Shading>();
}

} // namespace player
