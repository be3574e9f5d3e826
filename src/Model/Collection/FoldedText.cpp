#include "Model/Collection/FoldedText.h"

#include <sqlite3.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace player::FoldedText {

namespace {

enum class Kind { equals, starts, contains };

constexpr std::string_view joiner = "\xE2\x80\x8D";          // U+200D
constexpr std::string_view dotlessI = "\xC4\xB1";            // U+0131
constexpr std::string_view combiningDotAbove = "\xCC\x87";   // U+0307
constexpr std::string_view emojiModifierLead = "\xF0\x9F\x8F"; // U+1F3C0..U+1F3FF

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiFolded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Which of the folds that only some words need a text gets: a text folded
// for words without a Greek letter or a Cyrillic е holds the same matches
// without them, and spares each record a pass.
struct Folds {
    bool greek = true;
    bool yo = true;
};

// The plain Greek vowel for the second byte of a composed one with tonos or
// dialytika, by its first byte (CE or CF): U+0390 to U+03CE.
struct PlainGreek {
    uint8_t table[2][64] = {};
    constexpr PlainGreek()
    {
        const auto set = [this](uint16_t from, uint16_t to) {
            table[(from >> 6) - 0xE][from & 0x3F] = uint8_t(0x80 | (to & 0x3F)) | (to >= 0x3C0 ? 0x40 : 0);
        };
        set(0x390, 0x3B9); // ΐ ι
        set(0x3AC, 0x3B1); // ά α
        set(0x3AD, 0x3B5); // έ ε
        set(0x3AE, 0x3B7); // ή η
        set(0x3AF, 0x3B9); // ί ι
        set(0x3B0, 0x3C5); // ΰ υ
        set(0x3CA, 0x3B9); // ϊ ι
        set(0x3CB, 0x3C5); // ϋ υ
        set(0x3CC, 0x3BF); // ό ο
        set(0x3CD, 0x3C5); // ύ υ
        set(0x3CE, 0x3C9); // ώ ω
    }
};

// Composed Greek vowels with tonos or dialytika, and Cyrillic ё, to their
// plain letters in place: each is two bytes in UTF-8, as is its plain one.
// True when the text also holds what only a walk over its letters folds.
// One pass: three searches for the walk's letters would read it three times.
bool foldTwoByteLetters(std::string& text, Folds folds)
{
    static constexpr PlainGreek plain;
    bool walk = false;
    const size_t size = text.size();
    for (size_t i = 0; i + 1 < size; ++i) {
        // A lead byte is never a continuation byte: no decoding is needed.
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0xC4)
            continue;
        const auto second = static_cast<uint8_t>(text[i + 1]);
        if (lead == 0xCE || lead == 0xCF) {
            // A second byte is 80 to BF: the table gives the plain one, its
            // 40 bit standing for the first byte CF.
            if (const uint8_t to = folds.greek ? plain.table[lead - 0xCE][second & 0x3F] : 0) {
                text[i] = static_cast<char>(to & 0x40 ? 0xCF : 0xCE);
                text[i + 1] = static_cast<char>(to & 0xBF);
            }
            ++i;
        } else if (lead == 0xD1) {
            if (second == 0x91 && folds.yo) {
                text[i] = static_cast<char>(0xD0); // ё
                text[i + 1] = static_cast<char>(0xB5);
            }
            ++i;
        } else if (lead == 0xC4) {
            walk |= second == 0xB1; // ı
        } else if (lead == 0xCC) {
            walk |= second == 0x81 || second == 0x87 || second == 0x88; // marks left apart
        } else if (lead == 0xE1) {
            walk |= second >= 0xBC && folds.greek; // polytonic Greek, U+1F00 to U+1FFF
        } else if (lead == 0xF0) {
            walk |= second == 0x9F && i + 2 < size && text[i + 2] == emojiModifierLead[2];
        }
    }
    return walk;
}

bool isGreekLetter(UChar32 c)
{
    UErrorCode status = U_ZERO_ERROR;
    return c >= 0x370 && uscript_getScript(c, &status) == USCRIPT_GREEK && u_isalpha(c);
}

bool isTonosOrDialytika(UChar32 c)
{
    return c == 0x301 || c == 0x308 || c == 0x344;
}

// Turkish writes I for ı and İ for i: a reader means one letter by all four.
// A skin tone is how an emoji is drawn, not which one it is. Greek capitals
// are written without tonos or dialytika, and Russian writes ё as е: readers
// take either letter for the other. True when the text is to be composed
// again: a mark left may now compose with its letter.
bool foldLettersCaseLeavesApart(std::string& text, Folds folds)
{
    const bool walk = folds.greek || folds.yo
        ? foldTwoByteLetters(text, folds)
        : text.find(dotlessI) != std::string::npos || text.find(combiningDotAbove) != std::string::npos
            || text.find(emojiModifierLead) != std::string::npos;
    if (!walk)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposing = icu::Normalizer2::getNFDInstance(status);
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    bool recompose = false;
    bool onI = false;
    bool dotBlocked = false;
    UChar32 base = -1;
    UChar32 previous = -1;
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c == 0x131) {
            c = 'i';
            recompose = true;
        }
        const uint8_t combining = c < 0 ? 0 : u_getCombiningClass(c);
        if (combining == 0) {
            onI = c == 'i';
            dotBlocked = false;
            base = c;
        } else if (c == 0x307 && onI && !dotBlocked) {
            recompose = true;
            continue; // the dot of İ, once folded to i
        } else if (combining == 230) {
            dotBlocked = true;
        }
        if ((folds.greek && isTonosOrDialytika(c) && isGreekLetter(base)) || (folds.yo && c == 0x308 && base == 0x435)) {
            recompose = true;
            continue;
        }
        if (c >= 0x1F3FB && c <= 0x1F3FF && previous >= 0 && u_hasBinaryProperty(previous, UCHAR_EMOJI_MODIFIER_BASE)) {
            recompose = true;
            continue;
        }
        previous = c;
        if (folds.greek && c >= 0x1F00 && c <= 0x1FFF && decomposing) {
            // A polytonic letter keeps its breathing and loses its tonos.
            icu::UnicodeString parts;
            if (decomposing->getDecomposition(c, parts) && isGreekLetter(parts.char32At(0))) {
                icu::UnicodeString kept;
                for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1))
                    if (i == 0 || !isTonosOrDialytika(parts.char32At(i)))
                        kept.append(parts.char32At(i));
                if (kept.length() != parts.length()) {
                    kept.toUTF8String(out);
                    recompose = true;
                    continue;
                }
            }
        }
        if (c == 'i' && at - start != 1)
            out.push_back('i');
        else
            out.append(text, size_t(start), size_t(at - start));
    }
    text.swap(out);
    return recompose;
}

const icu::Normalizer2* normalizer(bool caseless)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        caseless ? icu::Normalizer2::getNFKCCasefoldInstance(status) : icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// Case folded, compatibility forms (fullwidth letters, ligatures) taken to
// their plain letters and one normalization form, so that "МОСКВА" meets
// "москва", a composed "é" meets "e" with a combining accent and "ＴＯＫＹＯ"
// meets "tokyo". Into `out`, which is reused to spare an allocation a row.
void foldInto(std::string_view text, std::string& out, Folds folds = {})
{
    out.clear();
    static const icu::Normalizer2* const caseless = normalizer(true);
    static const icu::Normalizer2* const composed = normalizer(false);
    if (!caseless || !composed) {
        out.assign(text);
        std::transform(out.begin(), out.end(), out.begin(), asciiFolded);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&out);
    // The folding drops joiners; kept, an emoji sequence stays one cluster.
    for (size_t from = 0; U_SUCCESS(status);) {
        const size_t to = std::min(text.find(joiner, from), text.size());
        caseless->normalizeUTF8(0, icu::StringPiece(text.data() + from, int32_t(to - from)), sink, nullptr, status);
        if (to == text.size())
            break;
        out.append(joiner);
        from = to + joiner.size();
    }
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    if (foldLettersCaseLeavesApart(out, folds)) {
        // A mark left on a letter may now compose with it.
        std::string recomposed;
        icu::StringByteSink<std::string> again(&recomposed);
        composed->normalizeUTF8(0, out, again, nullptr, status);
        if (U_SUCCESS(status))
            out.swap(recomposed);
    }
}

bool isFlagLetterAt(std::string_view text, size_t at)
{
    // U+1F1E6 to U+1F1FF, four bytes each.
    return at + 4 <= text.size() && text.compare(at, 3, "\xF0\x9F\x87") == 0
        && static_cast<uint8_t>(text[at + 3]) >= 0xA6 && static_cast<uint8_t>(text[at + 3]) <= 0xBF;
}

// Where a match may begin and end in one folded text. A match is made of
// whole letters and whole emoji: never half a flag, a keycap's digit, one
// person of a family emoji, nor a letter without its accent. In the scripts that
// write a vowel, a virama or a tone as a mark on the letter before it
// (Indic scripts, Thai, Lao, Khmer, Myanmar), those marks are letters of
// their own, typed one by one: a word may end before them.
class Edges {
public:
    explicit Edges(std::string_view text)
        : text_(text)
    {
    }

    bool startsAt(size_t at) { return isEdge(at, false); }
    bool endsAt(size_t at) { return isEdge(at, true); }

private:
    bool isEdge(size_t at, bool ending)
    {
        if (at == 0 || at >= text_.size())
            return true;
        const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
        const auto length = static_cast<int32_t>(text_.size());
        UChar32 next;
        int32_t i = static_cast<int32_t>(at);
        U8_NEXT(bytes, i, length, next);
        UChar32 prev;
        int32_t j = static_cast<int32_t>(at);
        U8_PREV(bytes, 0, j, prev);
        if (next < 0 || prev < 0)
            return true;
        // A space or a digit beside a word needs no look-up.
        const auto gcb = [](UChar32 c) {
            return c >= 0x20 && c < 0x7F ? int(U_GCB_OTHER) : u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        };
        const int before = gcb(prev);
        const int after = gcb(next);
        if (before == U_GCB_CR && after == U_GCB_LF)
            return false;
        if (before == U_GCB_CONTROL || before == U_GCB_CR || before == U_GCB_LF || after == U_GCB_CONTROL
            || after == U_GCB_CR || after == U_GCB_LF)
            return true;
        if (before == U_GCB_L && (after == U_GCB_L || after == U_GCB_V || after == U_GCB_LV || after == U_GCB_LVT))
            return false;
        if ((before == U_GCB_LV || before == U_GCB_V) && (after == U_GCB_V || after == U_GCB_T))
            return false;
        if ((before == U_GCB_LVT || before == U_GCB_T) && after == U_GCB_T)
            return false;
        if (before == U_GCB_PREPEND || after == U_GCB_ZWJ)
            return false;
        if (after == U_GCB_EXTEND || after == U_GCB_SPACING_MARK)
            return ending && u_getIntPropertyValue(next, UCHAR_INDIC_SYLLABIC_CATEGORY) != U_INSC_OTHER;
        if (before == U_GCB_ZWJ && u_hasBinaryProperty(next, UCHAR_EXTENDED_PICTOGRAPHIC))
            return false;
        if (before == U_GCB_REGIONAL_INDICATOR && after == U_GCB_REGIONAL_INDICATOR)
            return flagLettersBefore(at) % 2 == 0;
        return true;
    }

    // Flags pair up from the start of a run. The run last met is kept: the
    // edges asked for go forward, so a run of any length is walked once.
    size_t flagLettersBefore(size_t at)
    {
        if (haveRun_ && at >= runStart_) {
            while (runEnd_ < at && isFlagLetterAt(text_, runEnd_))
                runEnd_ += 4;
            if (runEnd_ >= at)
                return (at - runStart_) / 4;
        }
        runStart_ = at;
        while (runStart_ >= 4 && isFlagLetterAt(text_, runStart_ - 4))
            runStart_ -= 4;
        runEnd_ = at;
        haveRun_ = true;
        return (at - runStart_) / 4;
    }

    std::string_view text_;
    // text_[runStart_, runEnd_) is flag letters from the start of their run.
    bool haveRun_ = false;
    size_t runStart_ = 0;
    size_t runEnd_ = 0;
};

// Both sides folded.
bool matches(std::string_view text, std::string_view words, Kind kind)
{
    // No words are in every text.
    if (words.empty())
        return kind != Kind::equals || text.empty();
    Edges edges(text);
    switch (kind) {
    case Kind::equals: return text == words;
    case Kind::starts: return text.starts_with(words) && edges.endsAt(words.size());
    case Kind::contains:
        for (size_t at = text.find(words); at != std::string_view::npos; at = text.find(words, at + 1))
            if (edges.startsAt(at) && edges.endsAt(at + words.size()))
                return true;
        return false;
    }
    return false;
}

// ASCII text folds to its ASCII lower case: only its capitals need folding,
// and words folded beyond ASCII cannot be in it.
bool asciiMatches(std::string_view text, std::string_view words, Kind kind)
{
    const size_t size = words.size();
    const auto sameAt = [&](size_t from) {
        for (size_t i = 0; i < size; ++i)
            if (asciiFolded(text[from + i]) != words[i])
                return false;
        return true;
    };
    switch (kind) {
    case Kind::equals: return text.size() == size && sameAt(0);
    case Kind::starts: return text.size() >= size && sameAt(0);
    case Kind::contains:
        for (size_t from = 0; from + size <= text.size(); ++from)
            if (sameAt(from))
                return true;
        return false;
    }
    return false;
}

// The searched words, folded once per statement.
struct Words {
    std::string folded;
    bool ascii = false;
    Folds folds;
};

bool holdsGreek(std::string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const auto second = static_cast<uint8_t>(text[i + 1]);
        if (lead == 0xCE || lead == 0xCF || (lead == 0xCD && second >= 0xB0) || (lead == 0xE1 && second >= 0xBC))
            return true;
    }
    return false;
}

std::unique_ptr<Words> wordsOf(sqlite3_value* value)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    auto words = std::make_unique<Words>();
    if (bytes)
        foldInto(std::string_view(bytes, size_t(sqlite3_value_bytes(value))), words->folded);
    words->ascii = isAscii(words->folded);
    words->folds = {holdsGreek(words->folded), words->folded.find("\xD0\xB5") != std::string::npos};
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
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!bytes) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const std::string_view text(bytes, size_t(sqlite3_value_bytes(argv[0])));
    bool result = false;
    if (isAscii(text)) {
        result = words->ascii && asciiMatches(text, words->folded, kind);
    } else {
        thread_local std::string folded;
        foldInto(text, folded, words->folds);
        result = matches(folded, words->folded, kind);
    }
    sqlite3_result_int(context, result ? 1 : 0);
    // Last: SQLite may free the words at once when it cannot keep them.
    if (fresh)
        sqlite3_set_auxdata(context, 1, fresh.release(), [](void* w) { delete static_cast<Words*>(w); });
}

} // namespace

QString folded(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    foldInto(std::string_view(utf8.constData(), size_t(utf8.size())), out);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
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
