#pragma once

#include <QString>

struct sqlite3;

namespace player::FoldedText {

// Text as a search compares it: fully case-folded and in one normalization
// form, so that "МОСКВА" meets "москва" and a composed "é" meets "e" with a
// combining accent.
QString folded(const QString& text);

// Registers folded_equals(text, words), folded_starts(text, words) and
// folded_contains(text, words) on the connection: deterministic, NULL for a
// NULL text, every character of the words meant literally. False, with the
// reason, when SQLite refused.
bool registerFunctions(sqlite3* database, QString* error = nullptr);

} // namespace player::FoldedText
