/*
 * Maps element kinds and content sources between their raw values and their names or enumerators.
 */
#include "Model/Element/ElementTypes.h"

namespace player {

// Returns the enumerator's own name. A value cast from a number the enum does not list falls out
// of the switch.
QString caseName(ElementType type)
{
    switch (type) {
    case ElementType::none: return QStringLiteral("none");
    case ElementType::image: return QStringLiteral("image");
    case ElementType::text: return QStringLiteral("text");
    case ElementType::hr: return QStringLiteral("hr");
    case ElementType::textfield: return QStringLiteral("textfield");
    case ElementType::combobox: return QStringLiteral("combobox");
    case ElementType::infobutton: return QStringLiteral("infobutton");
    case ElementType::line: return QStringLiteral("line");
    case ElementType::button: return QStringLiteral("button");
    case ElementType::container: return QStringLiteral("container");
    case ElementType::table: return QStringLiteral("table");
    case ElementType::row: return QStringLiteral("row");
    case ElementType::calculator: return QStringLiteral("calculator");
    case ElementType::html: return QStringLiteral("html");
    case ElementType::popup: return QStringLiteral("popup");
    case ElementType::bar: return QStringLiteral("bar");
    case ElementType::switcher: return QStringLiteral("switcher");
    case ElementType::paypalCheckout: return QStringLiteral("paypalCheckout");
    case ElementType::video: return QStringLiteral("video");
    }
    // Such a value comes back as its number, for example "17".
    return QString::number(static_cast<int>(type));
}

// Raw values 0 to 6 cast straight to their enumerator, for example 3 to db. Anything else, such as
// 7 or -1, gives res.
SourceType sourceTypeFromRawValue(int raw)
{
    if (raw < 0 || raw > 6)
        return SourceType::res;
    return static_cast<SourceType>(raw);
}

} // namespace player
