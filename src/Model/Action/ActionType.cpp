#include "Model/Action/ActionType.h"

#include <array>

namespace player::ActionTypes {

namespace {

struct Kind {
    ActionType type;
    const char* caseName;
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

const Kind* find(ActionType type)
{
    for (const auto& k : kinds)
        if (k.type == type)
            return &k;
    return nullptr;
}

} // namespace

std::optional<ActionType> fromRawValue(int raw)
{
    for (const auto& k : kinds)
        if (static_cast<int>(k.type) == raw)
            return k.type;
    return std::nullopt;
}

bool hasParameter(ActionType type)
{
    const Kind* k = find(type);
    return k ? k->hasParameter : false;
}

std::optional<QString> scriptName(ActionType type)
{
    const Kind* k = find(type);
    if (!k || !k->scriptName)
        return std::nullopt;
    return QString::fromLatin1(k->scriptName);
}

std::optional<ActionType> type(const QString& name)
{
    for (const auto& k : kinds)
        if (k.scriptName && name == QLatin1String(k.scriptName))
            return k.type;
    return std::nullopt;
}

QString caseName(ActionType type)
{
    const Kind* k = find(type);
    return k ? QString::fromLatin1(k->caseName) : QString::number(static_cast<int>(type));
}

} // namespace player::ActionTypes
