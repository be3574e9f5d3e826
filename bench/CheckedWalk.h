#pragma once

#include <QByteArray>

namespace bench {

// A plain checked walk of the section table the large app generator writes,
// starting at `offset`: every field read with a bounds check, nothing decoded,
// kept or logged. The yardstick for what loading costs. The number of records
// walked, or -1 when the table is cut short or holds a record the generator
// never writes.
int walkSectionTable(const QByteArray& file, qint64 offset);

} // namespace bench
