#pragma once

#include <QByteArray>
#include <QString>

namespace bench {

// A generated app of about `megabytes` MB: 1,440 info sections per MB, each
// with two nested bodies of texts, pictures, rows and lines, 40 bars, 100
// global bodies, 2,000 texts and 500 pictures. Writes the app file,
// "section.title" and the text store into `bundle`/PlovantaData and returns
// the app file's bytes (empty when a file could not be written);
// `sectionTable`, when given, gets where the section table starts.
QByteArray writeLargeBundle(const QString& bundle, double megabytes = 5, qint64* sectionTable = nullptr);

} // namespace bench
