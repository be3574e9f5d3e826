/*
 * Writes trigger records in the app file format through AppFileWriter. writeExternalTriggers
 * writes a signed 16-bit count and then each record, either as a beacon (the kind text followed by
 * the body) or as a kind text alone. Both counts can be overridden, so fixtures can state a count
 * that disagrees with what follows.
 */
#include "support/TriggerWriter.h"

namespace testsupport {

void writeBeaconTrigger(AppFileWriter& w, const TriggerBodyFixture& body)
{
    w.string(QStringLiteral("beacon"));
    w.string(body.name);
    // The written count comes from pairCount when it is set, but every pair is still written, so a
    // test can claim more or fewer pairs than are present.
    w.i8(body.pairCount.value_or(int(body.pairs.size())));
    for (const auto& [key, value] : body.pairs) {
        w.string(key);
        w.string(value);
    }
}

TriggerBodyFixture beaconBody(const QString& name, const QString& ref, const std::optional<QString>& onEnter,
                              const std::optional<QString>& onExit)
{
    TriggerBodyFixture body;
    body.name = name;
    // ref always comes first, followed by onenter and then onexit, and only those that are set.
    body.pairs.push_back({QStringLiteral("ref"), ref});
    if (onEnter)
        body.pairs.push_back({QStringLiteral("onenter"), onEnter});
    if (onExit)
        body.pairs.push_back({QStringLiteral("onexit"), onExit});
    return body;
}

void writeKindOnlyTrigger(AppFileWriter& w, const std::optional<QString>& kind)
{
    w.string(kind);
}

void writeExternalTriggers(AppFileWriter& w, const std::vector<TriggerRecordFixture>& records,
                           std::optional<int> count)
{
    w.i16(count.value_or(int(records.size())));
    for (const auto& record : records) {
        // When a record has a beacon, kindOnly is ignored. When it has neither, an absent kind is
        // written, however AppFileWriter writes an empty optional.
        if (record.beacon)
            writeBeaconTrigger(w, *record.beacon);
        else
            writeKindOnlyTrigger(w, record.kindOnly);
    }
}

} // namespace testsupport
