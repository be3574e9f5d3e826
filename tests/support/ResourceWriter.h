#pragma once

#include "support/AppFileWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// One record of the resource table. Which fields are written follows the type
// byte: the prefix always (the cache byte only when onlineByte is 1), then the
// body of the kind.
struct ResourceFixture {
    int type = 1;
    int onlineByte = 0;
    int cacheByte = 0;
    std::optional<QString> name = std::nullopt;
    // file, feed, audio, video, zip: the string; image: the address or file
    // name; collection: the download key (written only when online).
    std::optional<QString> address = std::nullopt;
    int fitByte = 1; // image: 0 means fit
    int scale = 100; // image
    std::optional<QString> fontFamily = std::nullopt;
    std::optional<QString> fontSize = std::nullopt;

    static ResourceFixture text(const QString& name, bool online = false);
    static ResourceFixture image(const QString& name, const QString& address);
    static ResourceFixture font(const QString& name, const QString& family, const QString& size);
    // type: 0 file, 8 feed, 9 audio, 10 video, 11 zip.
    static ResourceFixture addressed(int type, const QString& name, const QString& address);
};

void writeResourcePrefix(AppFileWriter& w, const ResourceFixture& r);
// Type byte, prefix and body.
void writeResource(AppFileWriter& w, const ResourceFixture& r);
// The table block: signed 16-bit count, then the records.
void writeResourceTable(AppFileWriter& w, const std::vector<ResourceFixture>& records);

} // namespace testsupport
