/*
 * Writes the header block in its fixed field order.
 */
#include "support/HeaderWriter.h"

namespace testsupport {

AppFileWriter& writeHeader(AppFileWriter& writer, const HeaderFields& fields)
{
    // A twelve-byte tag keeps its first ten bytes, and a four-byte tag gets six zero bytes.
    QByteArray tag = fields.formatTag.left(10);
    tag.append(QByteArray(10 - tag.size(), '\0'));
    writer.bytes(tag)
        .string(fields.name)
        .string(fields.appId)
        .string(fields.version)
        .string(fields.configUrl)
        .i32(fields.buildTime)
        .i8(fields.numberOfLanguages)
        .bytes(QByteArray(8, '\0'));
    return writer;
}

} // namespace testsupport
