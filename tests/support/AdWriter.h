#pragma once

#include "support/AppFileWriter.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// The advertising block: ad server and ad id.
void writeAdBlock(AppFileWriter& w, const std::optional<QString>& adServer, const std::optional<QString>& adId);

// One placement of a sector description; absent keys are left out.
struct AdCodeFixture {
    std::optional<QString> code;
    std::optional<QString> format;
    std::optional<QString> provider;
};
// A sector description: "share" (left out when absent) and "codes".
QJsonObject adSectorJson(std::optional<int> share, const std::vector<AdCodeFixture>& codes);

} // namespace testsupport
