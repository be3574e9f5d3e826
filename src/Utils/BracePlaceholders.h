#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace player {

// True when the text holds a brace, written as is or percent-encoded.
bool hasBraces(const QString& text);

// The value percent-encoded as one query value: letters, digits and "-._~/?"
// stay, so "&", "=", "#" or "%" in a value cannot change the address around it.
QString encodeQueryValue(const QString& value);

// One pass over the placeholders of the text, "{name}" or its percent-encoded
// form "%7Bname%7D": each is replaced by what `valueOf` gives for its name, or
// left as written when it gives nothing. Inserted values are never scanned
// again and the rest of the text is kept exactly as given.
QString replaceBracePlaceholders(const QString& text,
                                 const std::function<std::optional<QString>(const QString& name)>& valueOf);

} // namespace player
