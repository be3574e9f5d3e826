#include "Managers/ShadingManager.h"

#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"

namespace player {

ShadingManager& ShadingManager::sharedInstance()
{
    static ShadingManager manager;
    return manager;
}

void ShadingManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    shadings_.clear();
}

bool ShadingManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    if (count < 0) {
        LOG_ERROR(QStringLiteral("Invalid shading count: %1").arg(count));
        return false;
    }
    std::vector<std::shared_ptr<Shading>> read;
    read.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int raw = reader.readUnsignedByte();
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
        case ShadingType::fillButtonHighlight:
            read.push_back(GradientShading::make(reader, ShadingType::fillDegreeUpDown));
            break;
        default:
            read.push_back(GradientShading::make(reader, *type));
            break;
        }
    }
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
