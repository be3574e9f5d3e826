/*
 * Walks a section table with a bounds-checked cursor, taking the same steps for every record and
 * keeping nothing. walkSectionTable reads a count, then hands each record to infoSection, which
 * steps over fixed fields and nested element lists through elementHeader, action, image, element
 * and column; column and element recurse into each other for nested lists. A read past the end
 * clears the cursor's ok flag and yields zero instead of failing at once, so a truncated table is
 * caught by the ok checks in column and at the end.
 */
#include "CheckedWalk.h"

#include "Model/Action/ActionType.h"

#include <algorithm>

namespace bench {

namespace {

class Cursor {
public:
    Cursor(const QByteArray& file, qint64 offset)
        : p_(reinterpret_cast<const uchar*>(file.constData()) + offset)
        , end_(reinterpret_cast<const uchar*>(file.constData()) + file.size())
    {
    }

    bool ok() const { return ok_; }
    int byte() { return take(1) ? p_[-1] : 0; }
    int signedByte() { return int8_t(byte()); }
    // Big-endian: the bytes 0x01 0x02 read as 258.
    int16_t shortValue() { return take(2) ? int16_t((p_[-2] << 8) | p_[-1]) : 0; }
    void skip(qint64 count) { take(count); }
    void string()
    {
        qint64 length = byte();
        // A length byte of 255 means a 16-bit length follows; a negative one counts as zero.
        if (length == 255)
            length = std::max<int16_t>(shortValue(), 0);
        skip(length);
    }

private:
    bool take(qint64 count)
    {
        // On a short read the cursor does not move, and ok_ stays false for the rest of the walk.
        if (end_ - p_ < count) {
            ok_ = false;
            return false;
        }
        p_ += count;
        return true;
    }

    const uchar* p_;
    const uchar* end_;
    bool ok_ = true;
};

void action(Cursor& c)
{
    const auto type = player::ActionTypes::fromRawValue(c.byte());
    if (type && player::ActionTypes::hasParameter(*type))
        c.string();
}

void elementHeader(Cursor& c, bool contentAlignment)
{
    c.string();
    action(c);
    c.skip(contentAlignment ? 4 : 2);
    c.skip(4);
}

void image(Cursor& c)
{
    elementHeader(c, false);
    c.skip(1);
    c.string();
    c.skip(4);
}

bool column(Cursor& c, bool row);

bool element(Cursor& c, int kind)
{
    switch (kind) {
    case 1:
        image(c);
        return true;
    case 2:
        elementHeader(c, true);
        c.skip(1);
        c.string();
        c.skip(7);
        c.string();
        c.skip(2);
        return true;
    case 7:
        elementHeader(c, false);
        c.skip(3);
        return true;
    case 9:
        return column(c, false);
    case 11:
        return column(c, true);
    default:
        return false;
    }
}

bool column(Cursor& c, bool row)
{
    elementHeader(c, true);
    const int count = c.byte();
    for (int i = 0; i < count && c.ok(); ++i)
        if (!element(c, row ? 9 : c.byte()))
            return false;
    return c.ok();
}

bool infoSection(Cursor& c)
{
    c.skip(2);
    // A signed count: a byte of 128 or more reads as negative and the loop does not run.
    for (int i = c.signedByte(); i > 0; --i) {
        c.skip(2);
        action(c);
    }
    if (c.byte() != 255) {
        c.skip(1);
        action(c);
    }
    c.skip(1);
    c.skip(c.byte());
    if (c.byte() > 0) {
        c.skip(2);
        const int titleType = c.signedByte();
        if (titleType == 1)
            c.skip(2);
        else if (titleType == 2)
            c.string();
        if (titleType > 0)
            c.skip(4);
    }
    for (int i = c.signedByte(); i > 0; --i) {
        c.string();
        c.skip(1);
    }
    for (int i = c.signedByte(); i > 0; --i)
        image(c);
    c.skip(1);
    return column(c, false);
}

} // namespace

int walkSectionTable(const QByteArray& file, qint64 offset)
{
    Cursor c(file, offset);
    c.skip(4);
    const int count = c.shortValue();
    for (int i = 0; i < count; ++i)
        if (c.byte() != 3 || !infoSection(c))
            return -1;
    return c.ok() ? count : -1;
}

} // namespace bench
