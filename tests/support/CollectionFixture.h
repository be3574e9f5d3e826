#pragma once

#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Resource/CollectionResource.h"
#include "Utils/BinaryReader.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionWriter.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDir>

namespace testsupport {

// A test home whose bundle holds collection databases, and the collections
// decoded from offline records naming them.
class CollectionFixture {
public:
    CollectionFixture()
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
    }
    ~CollectionFixture()
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
    }

    QString bundleCopy(const QString& name) const { return home.dataPath() + u'/' + name + QStringLiteral(".db"); }
    QString preloadCopy(const QString& name) const
    {
        QDir().mkpath(home.dataPath() + QStringLiteral("/preload"));
        return home.dataPath() + QStringLiteral("/preload/") + name + QStringLiteral(".db");
    }

    // Writes the database into the bundle and decodes an offline record for it.
    std::shared_ptr<player::CollectionResource> load(const QString& name, const CollectionDatabaseBuilder& database)
    {
        if (!database.write(bundleCopy(name)))
            return nullptr;
        return decode(name);
    }

    static std::shared_ptr<player::CollectionResource> decode(const std::optional<QString>& name, bool online = false,
                                                              const std::optional<QString>& key = std::nullopt)
    {
        AppFileWriter w;
        writeCollectionResource(w, name, online, key);
        player::BinaryReader reader(w.data());
        return player::CollectionResource::make(reader);
    }

    TestHome home;
    LogCapture log;
};

} // namespace testsupport
