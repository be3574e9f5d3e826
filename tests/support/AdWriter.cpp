/*
 * Builds the advertising fixtures: the two-string ad block in the app file and the JSON sector
 * description.
 */
#include "support/AdWriter.h"

#include <QJsonArray>

namespace testsupport {

void writeAdBlock(AppFileWriter& w, const std::optional<QString>& adServer, const std::optional<QString>& adId)
{
    w.string(adServer).string(adId);
}

QJsonObject adSectorJson(std::optional<int> share, const std::vector<AdCodeFixture>& codes)
{
    QJsonObject sector;
    // A missing share leaves its key out entirely, while "codes" is always written, as an empty
    // array when there are none.
    if (share)
        sector.insert(QStringLiteral("share"), *share);
    QJsonArray list;
    for (const auto& c : codes) {
        QJsonObject code;
        if (c.code)
            code.insert(QStringLiteral("code"), *c.code);
        if (c.format)
            code.insert(QStringLiteral("format"), *c.format);
        if (c.provider)
            code.insert(QStringLiteral("provider"), *c.provider);
        list.append(code);
    }
    sector.insert(QStringLiteral("codes"), list);
    return sector;
}

} // namespace testsupport
