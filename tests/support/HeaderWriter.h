#pragma once

#include "support/AppFileWriter.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace testsupport {

struct HeaderFields {
    // Written as exactly ten bytes, cut or padded with zero bytes.
    QByteArray formatTag = "TEKRA_3.00";
    std::optional<QString> name = QStringLiteral("Demo");
    std::optional<QString> appId = QStringLiteral("4711");
    std::optional<QString> version = QStringLiteral("1.0");
    std::optional<QString> configUrl;
    int32_t buildTime = 0;
    int8_t numberOfLanguages = 1;
};

// The header block: format tag, four strings, build time, language count and
// eight reserved bytes.
AppFileWriter& writeHeader(AppFileWriter& writer, const HeaderFields& fields = {});

} // namespace testsupport
