#pragma once

#include "support/AppFileWriter.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// The body every trigger object reads: name, signed pair count, key and value texts.
struct TriggerBodyFixture {
    std::optional<QString> name;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> pairs;
    // Written instead of the number of pairs when set.
    std::optional<int> pairCount;
};

// A beacon record: the kind "beacon", then the body.
void writeBeaconTrigger(AppFileWriter& w, const TriggerBodyFixture& body);
// The usual beacon record: "ref" = "uuid;major;minor", with the scripts that are set.
TriggerBodyFixture beaconBody(const QString& name, const QString& ref,
                              const std::optional<QString>& onEnter = std::nullopt,
                              const std::optional<QString>& onExit = std::nullopt);
// A record of any other kind: its kind text alone.
void writeKindOnlyTrigger(AppFileWriter& w, const std::optional<QString>& kind);

// One record of the block: a beacon body, or a kind written alone.
struct TriggerRecordFixture {
    std::optional<TriggerBodyFixture> beacon;
    std::optional<QString> kindOnly;
};
// The external-triggers block: signed 16-bit count, then the records.
void writeExternalTriggers(AppFileWriter& w, const std::vector<TriggerRecordFixture>& records,
                           std::optional<int> count = std::nullopt);

} // namespace testsupport
