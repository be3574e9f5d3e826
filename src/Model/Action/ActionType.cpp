/*
 * Keeps one table of action kinds, giving each its case name for logs, its script name, and
 * whether its records carry a parameter. At compile time two 256-entry tables are built from it,
 * both indexed by raw value. kindIndex gives a kind's position in the table, and rawKindFlags
 * holds the bits the header's inline checks read. Lookups by kind index into these tables, while
 * lookups by script name scan the table in order.
 */
#include "Model/Action/ActionType.h"

#include <array>

namespace player::ActionTypes {

namespace {

struct Kind {
    ActionType type;
    const char* caseName;
    // Update and undefined have no script name, so the URL scheme and scripts cannot produce them.
    const char* scriptName; // nullptr: none
    bool hasParameter;
};

// Declaration order: type(from:) takes the first equal script name.
constexpr std::array<Kind, 46> kinds{{
    {ActionType::noOperation, "noOperation", "noop", false},
    {ActionType::section, "section", "section", true},
    {ActionType::select, "select", "select", false},
    {ActionType::back, "back", "back", false},
    {ActionType::call, "call", "call", true},
    {ActionType::end, "end", "end", false},
    {ActionType::browser, "browser", "browser", true},
    {ActionType::submit, "submit", "submit", true},
    {ActionType::zoom, "zoom", "zoom", false},
    {ActionType::setLang, "setLang", "update", true},
    {ActionType::sms, "sms", "sms", true},
    {ActionType::update, "update", nullptr, false},
    {ActionType::myLocation, "myLocation", "mylocation", false},
    {ActionType::view, "view", "view", true},
    {ActionType::route, "route", "route", true},
    {ActionType::share, "share", "share", true},
    {ActionType::popUp, "popUp", "popup", true},
    {ActionType::item, "item", "item", true},
    {ActionType::set, "set", "set", true},
    {ActionType::filter, "filter", "filter", true},
    {ActionType::buy, "buy", "buy", true},
    {ActionType::unbuy, "unbuy", "unbuy", true},
    {ActionType::cart, "cart", "cart", false},
    {ActionType::checkout, "checkout", "checkout", false},
    {ActionType::tte, "tte", "tte", true},
    {ActionType::next, "next", "next", false},
    {ActionType::prev, "prev", "prev", false},
    {ActionType::navigate, "navigate", "navigate", true},
    {ActionType::interstitial, "interstitial", "interstitial", true},
    {ActionType::adWall, "adWall", "adwall", true},
    {ActionType::play, "play", "play", true},
    {ActionType::stop, "stop", "stop", true},
    {ActionType::loop, "loop", "loop", true},
    {ActionType::player, "player", "player", true},
    {ActionType::request, "request", "request", true},
    {ActionType::videoAd, "videoAd", "videoad", true},
    {ActionType::track, "track", "track", true},
    {ActionType::privacy, "privacy", "privacy", false},
    {ActionType::enableTrigger, "enableTrigger", "enableTrigger", true},
    {ActionType::disableTrigger, "disableTrigger", "disableTrigger", true},
    {ActionType::notification, "notification", "notification", true},
    {ActionType::toast, "toast", "toast", true},
    {ActionType::camera, "camera", "camera", true},
    {ActionType::gallery, "gallery", "gallery", true},
    {ActionType::file, "file", "file", true},
    {ActionType::undefined, "undefined", nullptr, true},
}};

// Every action record looks its kind up by raw byte, so the lookup is one index.
constexpr std::array<int8_t, 256> kindIndex = [] {
    // -1 marks raw values with no kind, such as 36, 37 and 47 to 254.
    std::array<int8_t, 256> index{};
    index.fill(-1);
    // int8_t holds each position because the table has 46 entries.
    for (size_t i = 0; i < kinds.size(); ++i)
        index[size_t(kinds[i].type)] = int8_t(i);
    return index;
}();

const Kind* find(ActionType type)
{
    // undefined is 255, which is inside the table, so it finds the last entry.
    const unsigned raw = unsigned(type);
    return raw < kindIndex.size() && kindIndex[raw] >= 0 ? &kinds[size_t(kindIndex[raw])] : nullptr;
}

} // namespace

constinit const std::array<uint8_t, 256> detail::rawKindFlags = [] {
    std::array<uint8_t, 256> flags{};
    for (const Kind& k : kinds)
        flags[size_t(k.type)] = uint8_t(1 | (k.hasParameter ? 2 : 0));
    return flags;
}();

std::optional<QString> scriptName(ActionType type)
{
    const Kind* k = find(type);
    // None for update and undefined, whose script names are null.
    if (!k || !k->scriptName)
        return std::nullopt;
    return QString::fromLatin1(k->scriptName);
}

std::optional<ActionType> type(const QString& name)
{
    // Case-sensitive scan in declaration order: "update" gives setLang, because setLang is the
    // entry that carries that script name, and "NOOP" gives none.
    for (const auto& k : kinds)
        if (k.scriptName && name == QLatin1String(k.scriptName))
            return k.type;
    return std::nullopt;
}

QString caseName(ActionType type)
{
    const Kind* k = find(type);
    // A value with no kind, such as 36 cast to ActionType, logs as "36".
    return k ? QString::fromLatin1(k->caseName) : QString::number(static_cast<int>(type));
}

} // namespace player::ActionTypes
