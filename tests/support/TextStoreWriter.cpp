/*
 * Builds a text store's two files in memory and writes them out. textStore appends each text's
 * UTF-8 bytes to the body and records the key with its starting byte offset. textIndex serialises
 * those pairs after a fixed 4-byte header. writeTextStore writes both under fixed names and skips
 * any file it cannot open.
 */
#include "support/TextStoreWriter.h"

#include "support/AppFileWriter.h"

#include <QFile>

namespace testsupport {

QByteArray textIndex(const std::vector<std::pair<std::optional<QString>, int32_t>>& entries)
{
    AppFileWriter w;
    w.hex("00 00 00 01");
    for (const auto& [key, offset] : entries)
        w.string(key).i32(offset);
    return w.data();
}

TextStoreFiles textStore(const std::vector<std::pair<QString, QString>>& texts)
{
    std::vector<std::pair<std::optional<QString>, int32_t>> entries;
    TextStoreFiles files;
    for (const auto& [key, text] : texts) {
        // Offsets count bytes, not characters: for ("a","hé"), ("b","x") the entries are a at 0, b
        // at 3 (é takes two bytes), and end at 4.
        entries.emplace_back(key, int32_t(files.body.size()));
        files.body += text.toUtf8();
    }
    // The last entry only closes the range of the one before it.
    entries.emplace_back(QStringLiteral("end"), int32_t(files.body.size()));
    files.index = textIndex(entries);
    return files;
}

void writeTextStore(const QString& dataFolder, const TextStoreFiles& files)
{
    QFile index(dataFolder + QStringLiteral("/t0.ndx"));
    if (index.open(QIODevice::WriteOnly))
        index.write(files.index);
    QFile body(dataFolder + QStringLiteral("/t0.fs"));
    if (body.open(QIODevice::WriteOnly))
        body.write(files.body);
}

} // namespace testsupport
