#pragma once

#include "Model/Resource/Resource.h"

#include <functional>

namespace player {

// A text of the app: its name is its key in the text store. For an online
// text the store holds the address (with placeholders) to fetch it from.
// Records of the kinds text, textItem and cardFile all build this class.
class TextResource : public Resource {
public:
    using Completion = std::function<void(bool success, std::optional<QString> text)>;

    // Kept whatever decode said.
    static std::shared_ptr<TextResource> make(BinaryReader& reader);

    // The store's entry for the name.
    std::optional<QString> localText() const;
    // Calls the completion exactly once: (true, text) or (false, absent). A
    // text delivered once is kept until clearCache(); failures keep nothing.
    // Online texts answer on whichever thread the media cache answers.
    void text(Completion completion);

    void clearCache() override;
    std::optional<QString> cachedText() const;

private:
    void setCachedText(const std::optional<QString>& text);

    std::optional<QString> cachedText_;
};

} // namespace player
