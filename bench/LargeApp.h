#pragma once

#include <QByteArray>
#include <QString>

namespace bench {

// A generated app of about `megabytes` MB, per MB: 1,440 info sections, each
// with two nested bodies of texts, pictures, rows and lines (past 30,000
// sections, fewer sections with more bodies), 20 global bodies, 400 texts and
// 100 pictures; and 40 bars. Writes the app file,
// "section.title" and the text store into `bundle`/PlovantaData and returns
// the app file's bytes (empty when a file could not be written);
// `sectionTable`, when given, gets where the section table starts.
QByteArray writeLargeBundle(const QString& bundle, double megabytes = 5, qint64* sectionTable = nullptr);

} // namespace bench
