#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace player {

// The kinds of action, with the raw values of the app-definition file.
enum class ActionType : int {
    noOperation = 0,
    section = 1,
    select = 2,
    back = 3,
    call = 4,
    end = 5,
    browser = 6,
    submit = 7,
    zoom = 8,
    setLang = 9,
    sms = 10,
    update = 11,
    myLocation = 12,
    view = 13,
    route = 14,
    share = 15,
    popUp = 16,
    item = 17,
    set = 18,
    filter = 19,
    buy = 20,
    unbuy = 21,
    cart = 22,
    checkout = 23,
    tte = 24,
    next = 25,
    prev = 26,
    navigate = 27,
    interstitial = 28,
    adWall = 29,
    play = 30,
    stop = 31,
    loop = 32,
    player = 33,
    request = 34,
    videoAd = 35,
    track = 38,
    privacy = 39,
    enableTrigger = 40,
    disableTrigger = 41,
    notification = 42,
    toast = 43,
    camera = 44,
    gallery = 45,
    file = 46,
    undefined = 255,
};

namespace ActionTypes {

constexpr int minValue = 0;
constexpr int maxValue = 46;

namespace detail {
// By raw value: bit 0, a kind has it; bit 1, its records carry a parameter.
// Every action record asks both, so they are one load each.
extern const std::array<uint8_t, 256> rawKindFlags;
} // namespace detail

// The kind with that raw value, or none (36, 37, 47-254, out of range).
inline std::optional<ActionType> fromRawValue(int raw)
{
    if (unsigned(raw) < detail::rawKindFlags.size() && (detail::rawKindFlags[size_t(raw)] & 1))
        return static_cast<ActionType>(raw);
    return std::nullopt;
}
inline int rawValue(ActionType type) { return static_cast<int>(type); }
// Whether a record of this kind carries a parameter string.
inline bool hasParameter(ActionType type)
{
    const unsigned raw = unsigned(type);
    return raw < detail::rawKindFlags.size() && (detail::rawKindFlags[raw] & 2);
}
// The name scripts and the app's URL scheme use; none for update and undefined.
std::optional<QString> scriptName(ActionType type);
// The kind whose script name equals the text exactly (case-sensitive), or none.
std::optional<ActionType> type(const QString& scriptName);
// The case name, for log lines.
QString caseName(ActionType type);

} // namespace ActionTypes

} // namespace player
