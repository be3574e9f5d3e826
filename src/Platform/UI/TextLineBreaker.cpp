#include "Platform/UI/TextLineBreaker.h"

#include <QFontMetricsF>
#include <QHash>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
struct FontMetricsEntry {
    QFontMetricsF metrics;
    QHash<QString, double> widths;
};

std::mutex cacheMutex;

FontMetricsEntry& entryFor(const QString& key, const Font& font)
{
    static std::unordered_map<QString, std::unique_ptr<FontMetricsEntry>> cache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 64)
            cache.clear();
        it = cache.emplace(key, std::make_unique<FontMetricsEntry>(
                                    FontMetricsEntry{QFontMetricsF(font.toQt(), Font::referenceDevice()), {}}))
                 .first;
    }
    return *it->second;
}
} // namespace

TextLineBreaker::TextLineBreaker(const QString& text, const Font& font) : text_(text), font_(font)
{
    fontKey_ = QStringLiteral("%1|%2|%3|%4").arg(font.family()).arg(font.pointSize()).arg(int(font.weight())).arg(font.italic());
    {
        std::lock_guard lock(cacheMutex);
        FontMetricsEntry& e = entryFor(fontKey_, font_);
        lineHeight_ = e.metrics.height();
        ascent_ = e.metrics.ascent();
    }
    const int n = text.size();
    int i = 0;
    while (i < n) {
        Token t;
        t.start = i;
        while (i < n && text[i] != u' ' && text[i] != u'\n')
            ++i;
        t.length = i - t.start;
        t.width = t.length > 0 ? advance(text.mid(t.start, t.length)) : 0;
        int spaces = 0;
        while (i < n && text[i] == u' ') {
            ++spaces;
            ++i;
        }
        if (spaces > 0)
            t.spaceAfter = advance(QString(spaces, u' '));
        if (i < n && text[i] == u'\n') {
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

double TextLineBreaker::advance(const QString& piece) const
{
    std::lock_guard lock(cacheMutex);
    FontMetricsEntry& e = entryFor(fontKey_, font_);
    auto it = e.widths.constFind(piece);
    if (it != e.widths.constEnd())
        return *it;
    if (e.widths.size() > 20000)
        e.widths.clear();
    const double w = e.metrics.horizontalAdvance(piece);
    e.widths.insert(piece, w);
    return w;
}

TextLineBreaker::Result TextLineBreaker::layOut(double width, int maxLines, bool wrap) const
{
    Result out;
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
            double fitWidth = advance(text_.mid(t.start, 1));
            for (int len = 2; len < t.length; ++len) {
                const double w = advance(text_.mid(t.start, len));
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
            t.width = advance(text_.mid(t.start, t.length));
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
            line.length = t.start + t.length - line.start;
        }
        pendingSpace = t.spaceAfter;
        if (t.lineFeed)
            finish();
    }
    if (open)
        finish();
    out.height = out.lines.size() * lineHeight_;
    return out;
}

} // namespace platform
