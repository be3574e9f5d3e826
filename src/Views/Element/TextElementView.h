#pragma once

#include "Model/Element/TextElement.h"
#include "Platform/UI/Label.h"
#include "Views/Element/ElementView.h"

#include <QSet>
#include <functional>

namespace player {

// A text element's text: the text resource named by `ref` (source res) or the
// current record's value of the field `ref` (source db). Other sources, no
// resource or no current collection: (false, none). Answers at once, or later
// on the main thread for an online text.
void elementText(const TextElement& element, std::function<void(bool, std::optional<QString>)> completion);

// Renders an HTML text into a label in the label's font size and a colour
// ("#000" without one).
void setHTMLFromString(platform::Label& label, const QString& htmlText, const std::optional<platform::Color>& color);

// A text element: a multi-line label with the placeholders replaced, HTML
// rendered, that follows variable, position and place changes once its text
// held such placeholders, and reloads for another record.
class TextElementView : public ElementView {
public:
    explicit TextElementView(std::shared_ptr<Element> element);
    ~TextElementView() override;

    std::shared_ptr<TextElement> textElement() const;
    platform::Label& label() const { return *label_; }

    bool hasGlobalVariables() const { return hasGlobalVariables_; }
    bool hasCollectionVariables() const { return hasCollectionVariables_; }
    bool hasLocationVariables() const { return hasLocationVariables_; }
    bool hasPlacemarkVariables() const { return hasPlacemarkVariables_; }

    void setAlignment();
    void subscribeToLocationChanges();
    // Fetches the text again; a failure clears the label.
    virtual void reloadText();
    void reloadContent() override { reloadText(); }

protected:
    // The label and its layout, without the element view's background or tap.
    struct PlainTag {};
    TextElementView(PlainTag, std::shared_ptr<Element> element);

    void addLabel();
    void applyFont();
    std::optional<platform::Color> fontColor() const;
    // Registers `handler` for the notification once per name, on the main thread.
    void observe(const QString& name, std::function<void()> handler);

private:
    std::function<void(bool, std::optional<QString>)> answer(bool firstLoad);
    // Shows the answer, and has a list row measured again when that changed the text.
    void show(bool success, const std::optional<QString>& text, bool firstLoad);
    void showText(bool success, const std::optional<QString>& text, bool firstLoad);
    void subscribeToVariableChanges();

    std::shared_ptr<platform::Label> label_ = std::make_shared<platform::Label>();
    bool hasGlobalVariables_ = false;
    bool hasCollectionVariables_ = false;
    bool hasLocationVariables_ = false;
    bool hasPlacemarkVariables_ = false;
    QSet<QString> observed_;
};

} // namespace player
