#pragma once

#include <QString>

struct sqlite3;

namespace player::FoldedText {

// Text as a search compares it: fully case-folded, compatibility forms taken to
// their plain letters and in one normalization form, so that "МОСКВА" meets
// "москва", a composed "é" meets "e" with a combining accent, "ＴＯＫＹＯ" meets
// "tokyo", the four Turkish i's are one letter and a skin-toned emoji is its
// plain one. Accents still count: "é" is not "e".
QString folded(const QString& text);

// Registers folded_equals(text, words), folded_starts(text, words) and
// folded_contains(text, words) on the connection: deterministic, NULL for a
// NULL text, every character of the words meant literally, a match made of
// whole clusters (never half a letter or an emoji). False, with the
// reason, when SQLite refused.
bool registerFunctions(sqlite3* database, QString* error = nullptr);

} // namespace player::FoldedText
