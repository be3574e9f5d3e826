#pragma once

#include <QString>

struct sqlite3;

namespace player::FoldedText {

// Text as a search compares it: fully case-folded, compatibility forms taken to
// their plain letters and in one normalization form, so that "МОСКВА" meets
// "москва", a composed "é" meets "e" with a combining accent, "ＴＯＫＹＯ" meets
// "tokyo", the four Turkish i's are one letter, a skin-toned emoji is its
// plain one, Greek letters lose their tonos and dialytika ("ΑΘΗΝΑ" meets
// "Αθήνα") and Cyrillic ё is е. Other accents still count: "é" is not "e".
QString folded(const QString& text);

// Registers folded_equals(text, words), folded_starts(text, words) and
// folded_contains(text, words) on the connection: deterministic, NULL for a
// NULL text, every character of the words meant literally, a match made of
// whole letters and emoji (never a letter without its accent, nor half a
// flag); a word may end before a vowel sign, virama or tone mark, which in
// Indic scripts, Thai, Lao, Khmer and Myanmar are letters of their own.
// False, with the reason, when SQLite refused.
bool registerFunctions(sqlite3* database, QString* error = nullptr);

} // namespace player::FoldedText
