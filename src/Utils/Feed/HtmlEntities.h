#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace player {

// The character an HTML 4 named entity stands for ("eacute" → é); absent
// for names HTML 4 doesn't define. Case-sensitive, as HTML is.
std::optional<char32_t> htmlEntityCharacter(QStringView name);

// The text a reader sees of a snippet of HTML: tags dropped, character
// references resolved, runs of white space made one space.
QString htmlToPlainText(QStringView html);

} // namespace player
