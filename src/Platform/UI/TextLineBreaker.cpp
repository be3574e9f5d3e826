/*
 * Splits the text once into tokens and then packs them into lines at whatever width is asked,
 * without measuring whole words again. Each token is a run of characters other than space and line
 * feed, with the width of the spaces after it and a flag for a line feed that ends it. Widths come
 * from a Metrics shared by every breaker with the same family, point size, weight and slant, found
 * in a process-wide table under fontsMutex. Each Metrics keeps its own cache of piece widths
 * behind its own mutex.
 */
#include "Platform/UI/TextLineBreaker.h"

#include <QFontMetricsF>
#include <QHash>
#include <QHashFunctions>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// Finds a width by a view of the text, so that no word is copied to look it up.
struct TextHash {
    using is_transparent = void;
    // Qt hashes a QStringView and a QString of the same characters alike, so a lookup by view
    // finds the entry stored under a QString.
    size_t operator()(QStringView text) const { return qHash(text); }
};

} // namespace

struct TextLineBreaker::Metrics {
    explicit Metrics(const Font& font) : metrics(font.toQt(), Font::referenceDevice()) {}

    // Callers hold the mutex.
    double advance(QStringView piece)
    {
        auto it = widths.find(piece);
        if (it != widths.end())
            return it->second;
        // The whole cache is dropped past 20000 pieces, which bounds its memory; the pieces are
        // then measured again as they come.
        if (widths.size() > 20000)
            widths.clear();
        const double w = metrics.horizontalAdvance(piece.toString());
        // Only a miss copies the piece, to own it as the key.
        widths.emplace(piece.toString(), w);
        return w;
    }

    std::mutex mutex;
    QFontMetricsF metrics;
    std::unordered_map<QString, double, TextHash, std::equal_to<>> widths;
};

namespace {

struct FontKey {
    QString family;
    double pointSize;
    int weight;
    bool italic;
    bool operator==(const FontKey&) const = default;
};

struct FontKeyHash {
    size_t operator()(const FontKey& k) const
    {
        return qHashMulti(0, k.family, k.pointSize, k.weight, k.italic);
    }
};

std::mutex fontsMutex;

} // namespace

TextLineBreaker::TextLineBreaker(const QString& text, const Font& font) : text_(text)
{
    {
        // Past 64 fonts the table is emptied before a new font is added.
        static std::unordered_map<FontKey, std::shared_ptr<Metrics>, FontKeyHash> fonts;
        const FontKey key{font.family(), font.pointSize(), int(font.weight()), font.italic()};
        std::lock_guard lock(fontsMutex);
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            // Breakers still holding a dropped font keep it alive.
            if (fonts.size() > 64)
                fonts.clear();
            it = fonts.emplace(key, std::make_shared<Metrics>(font)).first;
        }
        metrics_ = it->second;
    }
    // Held through the whole tokenizing, because Metrics::advance expects its caller to hold this
    // mutex.
    std::lock_guard lock(metrics_->mutex);
    lineHeight_ = metrics_->metrics.height();
    ascent_ = metrics_->metrics.ascent();
    const QStringView all(text_);
    const int n = int(all.size());
    int i = 0;
    while (i < n) {
        Token t;
        t.start = i;
        // For "ab  cd\n" this makes {start 0, length 2, spaceAfter = width of two spaces}, then
        // {start 4, length 2, lineFeed}, then the empty token at 7. Leading spaces or two line
        // feeds in a row give a token of length 0.
        while (i < n && all[i] != u' ' && all[i] != u'\n')
            ++i;
        t.length = i - t.start;
        t.width = t.length > 0 ? metrics_->advance(all.mid(t.start, t.length)) : 0;
        int spaces = 0;
        while (i < n && all[i] == u' ') {
            ++spaces;
            ++i;
        }
        if (spaces > 0)
            t.spaceAfter = metrics_->advance(all.mid(i - spaces, spaces));
        if (i < n && all[i] == u'\n') {
            t.lineFeed = true;
            ++i;
            tokens_.push_back(t);
            if (i == n)
                tokens_.push_back(Token{n, 0, 0, 0, false}); // the empty line after a final line feed
            continue;
        }
        tokens_.push_back(t);
    }
}

// Takes the lock for each call, since layOut measures prefixes one at a time without holding it.
double TextLineBreaker::advance(QStringView piece) const
{
    std::lock_guard lock(metrics_->mutex);
    return metrics_->advance(piece);
}

TextLineBreaker::Result TextLineBreaker::layOut(double width, int maxLines, bool wrap) const
{
    Result out;
    // Without wrapping, or with a negative width, only line feeds end lines.
    const bool limited = wrap && width >= 0;
    bool open = false;
    Line line;
    double pendingSpace = 0;
    auto finish = [&]() {
        out.lines.push_back(line);
        out.width = std::max(out.width, line.width);
        open = false;
        pendingSpace = 0;
    };
    // With maxLines 0 this is never true, so lines are never cut short.
    auto full = [&]() { return maxLines > 0 && static_cast<int>(out.lines.size()) >= maxLines; };

    for (size_t k = 0; k < tokens_.size(); ++k) {
        Token t = tokens_[k];
        // A word wider than the line is cut between characters.
        while (limited && t.width > width + 1e-6 && t.length > 1) {
            if (open) {
                finish();
                if (full()) {
                    out.truncated = true;
                    break;
                }
            }
            int fit = 1;
            // One character is always taken, even if it alone is wider than the line, so the loop
            // always moves on.
            double fitWidth = advance(QStringView(text_).mid(t.start, 1));
            // The whole word is not measured, since it is already known not to fit.
            for (int len = 2; len < t.length; ++len) {
                const double w = advance(QStringView(text_).mid(t.start, len));
                if (w > width + 1e-6)
                    break;
                fit = len;
                fitWidth = w;
            }
            line = Line{t.start, fit, fitWidth};
            finish();
            if (full()) {
                out.truncated = true;
                break;
            }
            t.start += fit;
            t.length -= fit;
            t.width = advance(QStringView(text_).mid(t.start, t.length));
        }
        if (out.truncated)
            break;
        if (!open) {
            if (full()) {
                out.truncated = true;
                break;
            }
            line = Line{t.start, t.length, t.width};
            open = true;
        } else if (limited && line.width + pendingSpace + t.width > width + 1e-6) {
            finish();
            if (full()) {
                out.truncated = true;
                break;
            }
            line = Line{t.start, t.length, t.width};
            open = true;
        } else {
            line.width += pendingSpace + t.width;
            // The length runs up to the word's end, so it covers the spaces between the words.
            line.length = t.start + t.length - line.start;
        }
        pendingSpace = t.spaceAfter;
        // A line feed closes the line; the next token opens a new one, even an empty one.
        if (t.lineFeed)
            finish();
    }
    if (open)
        finish();
    out.height = out.lines.size() * lineHeight_;
    return out;
}

} // namespace platform
