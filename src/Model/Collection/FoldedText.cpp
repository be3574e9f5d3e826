#include "Model/Collection/FoldedText.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

namespace player::FoldedText {

namespace {

enum class Kind { equals, starts, contains };

icu::UnicodeString foldedIcu(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposed = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString out;
    if (U_SUCCESS(status))
        // Folded once decomposed: some marks fold apart from their letter.
        out = decomposed->normalize(text, status);
    if (U_FAILURE(status))
        return icu::UnicodeString(text).foldCase(U_FOLD_CASE_DEFAULT);
    out.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString result = composed->normalize(out, status);
    return U_SUCCESS(status) ? result : out;
}

bool isAscii(const unsigned char* bytes, int length)
{
    return std::all_of(bytes, bytes + length, [](unsigned char c) { return c < 0x80; });
}

unsigned char asciiFolded(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// A match that ends before an accent or a joiner would match half a letter.
bool endsACluster(const icu::UnicodeString& text, int32_t end)
{
    if (end >= text.length())
        return true;
    const int gcb = u_getIntPropertyValue(text.char32At(end), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb != U_GCB_EXTEND && gcb != U_GCB_ZWJ && gcb != U_GCB_SPACING_MARK;
}

bool matches(const icu::UnicodeString& text, const icu::UnicodeString& words, Kind kind)
{
    // No words are in every text, as in the ASCII path.
    if (words.isEmpty())
        return kind != Kind::equals || text.isEmpty();
    switch (kind) {
    case Kind::equals: return text == words;
    case Kind::starts: return text.startsWith(words) && endsACluster(text, words.length());
    case Kind::contains:
        for (int32_t at = text.indexOf(words); at >= 0; at = text.indexOf(words, at + 1))
            if (endsACluster(text, at + words.length()))
                return true;
        return false;
    }
    return false;
}

// Folded text has no capitals: only the text's need folding.
bool asciiMatches(const unsigned char* text, int length, const std::string& words, Kind kind)
{
    const auto size = static_cast<int>(words.size());
    const auto sameAt = [&](int from) {
        for (int i = 0; i < size; ++i)
            if (asciiFolded(text[from + i]) != static_cast<unsigned char>(words[i]))
                return false;
        return true;
    };
    switch (kind) {
    case Kind::equals: return length == size && sameAt(0);
    case Kind::starts: return length >= size && sameAt(0);
    case Kind::contains:
        for (int from = 0; from + size <= length; ++from)
            if (sameAt(from))
                return true;
        return false;
    }
    return false;
}

// The searched words, folded once per statement.
struct Words {
    icu::UnicodeString folded;
    bool ascii = false;
    std::string asciiText;
};

std::unique_ptr<Words> wordsOf(sqlite3_value* value)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int length = sqlite3_value_bytes(value);
    auto words = std::make_unique<Words>();
    words->folded = foldedIcu(icu::UnicodeString::fromUTF8(icu::StringPiece(bytes, length)));
    words->folded.toUTF8String(words->asciiText);
    words->ascii = isAscii(reinterpret_cast<const unsigned char*>(words->asciiText.data()),
                           static_cast<int>(words->asciiText.size()));
    return words;
}

void foldedMatch(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto kind = static_cast<Kind>(reinterpret_cast<intptr_t>(sqlite3_user_data(context)));
    std::unique_ptr<Words> fresh;
    const Words* words = static_cast<const Words*>(sqlite3_get_auxdata(context, 1));
    if (!words) {
        fresh = wordsOf(argv[1]);
        words = fresh.get();
    }
    const auto* text = sqlite3_value_text(argv[0]);
    const int length = sqlite3_value_bytes(argv[0]);
    bool result = false;
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (isAscii(text, length))
        // Folded, text in ASCII stays in ASCII: words beyond it cannot be in it.
        result = words->ascii && asciiMatches(text, length, words->asciiText, kind);
    else
        result = matches(foldedIcu(icu::UnicodeString::fromUTF8(
                             icu::StringPiece(reinterpret_cast<const char*>(text), length))),
                         words->folded, kind);
    sqlite3_result_int(context, result ? 1 : 0);
    // Last: SQLite may free the words at once when it cannot keep them.
    if (fresh)
        sqlite3_set_auxdata(context, 1, fresh.release(), [](void* w) { delete static_cast<Words*>(w); });
}

} // namespace

QString folded(const QString& text)
{
    const icu::UnicodeString result =
        foldedIcu(icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size())));
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

bool registerFunctions(sqlite3* database, QString* error)
{
    const struct {
        const char* name;
        Kind kind;
    } functions[] = {{"folded_equals", Kind::equals}, {"folded_starts", Kind::starts}, {"folded_contains", Kind::contains}};
    for (const auto& f : functions) {
        if (sqlite3_create_function_v2(database, f.name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(f.kind)), &foldedMatch, nullptr,
                                       nullptr, nullptr)
            != SQLITE_OK) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(database));
            return false;
        }
    }
    return true;
}

} // namespace player::FoldedText
