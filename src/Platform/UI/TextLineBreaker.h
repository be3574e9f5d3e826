#pragma once

#include "Platform/UI/Font.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace platform {

// Breaks plain text into lines for a width: at spaces, at line feeds, and inside
// a word only when the word alone is wider than the line. Word widths are measured
// once per font and kept, so laying the same text out at many widths is cheap.
class TextLineBreaker {
public:
    struct Line {
        int start = 0;
        int length = 0;
        double width = 0;
    };
    struct Result {
        std::vector<Line> lines;
        // Text was left over after the last allowed line.
        bool truncated = false;
        double width = 0;
        double height = 0;
    };

    TextLineBreaker() = default;
    TextLineBreaker(const QString& text, const Font& font);

    // width < 0: unlimited; maxLines 0: any number; without wrapping only line
    // feeds break lines.
    Result layOut(double width, int maxLines, bool wrap) const;

    double lineHeight() const { return lineHeight_; }
    double ascent() const { return ascent_; }

private:
    struct Token {
        int start = 0;
        int length = 0;
        double width = 0;
        double spaceAfter = 0;
        bool lineFeed = false;
    };
    // The measures of one font, shared by every breaker of that font.
    struct Metrics;
    double advance(QStringView piece) const;

    QString text_;
    std::shared_ptr<Metrics> metrics_;
    std::vector<Token> tokens_;
    double lineHeight_ = 0;
    double ascent_ = 0;
};

} // namespace platform
