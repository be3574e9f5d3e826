/*
 * Builds resource-table records and writes the table: a count, then per record a type byte, a
 * prefix and a body chosen by type; the factories fill only the fields their kind's body uses.
 */
#include "support/ResourceWriter.h"

namespace testsupport {

ResourceFixture ResourceFixture::text(const QString& name, bool online)
{
    ResourceFixture r;
    r.type = 1;
    r.onlineByte = online ? 1 : 0;
    r.name = name;
    return r;
}

ResourceFixture ResourceFixture::image(const QString& name, const QString& address)
{
    ResourceFixture r;
    r.type = 2;
    r.name = name;
    r.address = address;
    return r;
}

ResourceFixture ResourceFixture::font(const QString& name, const QString& family, const QString& size)
{
    ResourceFixture r;
    r.type = 3;
    r.name = name;
    r.fontFamily = family;
    r.fontSize = size;
    return r;
}

ResourceFixture ResourceFixture::addressed(int type, const QString& name, const QString& address)
{
    ResourceFixture r;
    r.type = type;
    r.name = name;
    r.address = address;
    return r;
}

void writeResourcePrefix(AppFileWriter& w, const ResourceFixture& r)
{
    w.u8(r.onlineByte);
    // Any onlineByte other than 1, such as 2, writes no cache byte.
    if (r.onlineByte == 1)
        w.u8(r.cacheByte);
    w.string(r.name);
}

void writeResource(AppFileWriter& w, const ResourceFixture& r)
{
    w.u8(r.type);
    // A type above 11 writes its type byte alone; a negative type still gets the prefix and an
    // empty body.
    if (r.type > 11)
        return;
    writeResourcePrefix(w, r);
    switch (r.type) {
    case 0: case 8: case 9: case 10: case 11:
        w.string(r.address);
        break;
    case 2:
        w.string(r.address).u8(r.fitByte).i16(r.scale);
        break;
    case 3:
        w.string(r.fontFamily).string(r.fontSize);
        break;
    case 7:
        // Offline, this kind writes no body, so onlineByte changes both the prefix and the body.
        if (r.onlineByte == 1)
            w.string(r.address);
        break;
    default: // text kinds and tile sets have no body
        break;
    }
}

void writeResourceTable(AppFileWriter& w, const std::vector<ResourceFixture>& records)
{
    // No override here: the count is always the list size.
    w.i16(int(records.size()));
    for (const auto& r : records)
        writeResource(w, r);
}

} // namespace testsupport
