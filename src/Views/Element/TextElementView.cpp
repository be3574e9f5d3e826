/*
 * A text element's text comes from elementText, either from a text resource or from the current
 * record, through a completion made by answer(). That completion runs show on the main thread, and
 * drops the result if the view is already gone. showText replaces placeholders with
 * TextUtils::checkAndReplace and renders HTML or plain text. It records which kinds of variables
 * the text held and subscribes to the notifications those kinds need. Each of those notifications
 * calls reloadText, which reads the text again for the view's own record. observed_ keeps each
 * notification name registered at most once, and the destructor removes every observer.
 */
#include "Views/Element/TextElementView.h"

#include "Constants/Constants.h"
#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/FontResource.h"
#include "Model/Resource/TextResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/HtmlDetection.h"
#include "Utils/LocationUsage.h"
#include "Utils/PlovantaPath.h"
#include "Utils/TextUtils.h"

namespace player {

void elementText(const TextElement& element, std::function<void(bool, std::optional<QString>)> completion)
{
    switch (element.sourceType) {
    case SourceType::res:
        // A resource that is not a TextResource falls through to the failure answer.
        if (auto resource = std::dynamic_pointer_cast<TextResource>(
                ResourceManager::sharedInstance().resource(element.ref.value_or(QString())))) {
            resource->text(std::move(completion));
            return;
        }
        break;
    case SourceType::db:
        if (auto collection = CollectionManager::current(); collection && element.ref) {
            // Success is reported even when the field has no value. showText treats the missing
            // text as a failure anyway.
            completion(true, collection->string(*element.ref));
            return;
        }
        break;
    default:
        break;
    }
    completion(false, std::nullopt);
}

void setHTMLFromString(platform::Label& label, const QString& htmlText, const std::optional<platform::Color>& color)
{
    const QString colorText = color ? color->hexString(false) : QStringLiteral("#000");
    const double size = label.font().pointSize();
    // Example: a 17-point font gives "17.0", and 16.5 gives "16.5".
    const QString sizeText = size == std::floor(size) ? QString::number(size, 'f', 1)
                                                      : QString::number(size, 'g', QLocale::FloatingPointShortest);
    const QString document = QStringLiteral("<!DOCTYPE html><html><body><font color=\"") + colorText +
                             QStringLiteral("\"><span style=\"font-family: -apple-system; font-size: ") + sizeText +
                             QStringLiteral("px;\">") + htmlText + QStringLiteral("</span></font></body></html>");
    // Black is the fallback colour passed along when the element has none, matching the "#000" in
    // the markup.
    label.setAttributedText(platform::AttributedString::fromHtml(document, label.font(), &PlovantaPath::ownFile,
                                                                 color.value_or(platform::Color::black())));
}

TextElementView::TextElementView(std::shared_ptr<Element> element) : ElementView(std::move(element))
{
    // The label comes first, so that an answer given at once already has a label to fill.
    addLabel();
    auto text = textElement();
    if (!text)
        return;
    // The answer may come later, on the main thread, after the view is gone.
    elementText(*text, answer(true));
}

TextElementView::TextElementView(PlainTag, std::shared_ptr<Element> element)
{
    // Unlike the main constructor, this one does not hand the element to ElementView's
    // constructor. The background is cleared and the element set afterwards.
    setBackgroundColor(std::nullopt);
    setElement(std::move(element));
    addLabel();
}

TextElementView::~TextElementView()
{
    // Removes every observer registered in observe, so no notification reaches a destroyed view.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void TextElementView::addLabel()
{
    addSubview(label_);
    // The label is pinned left, right and top, and the view's height equals the label's, so the
    // wrapped text sets the view's height.
    label_->makeConstraints([](platform::ConstraintMaker& make) { make.left().right().top().equalToSuperview(); });
    makeConstraints([this](platform::ConstraintMaker& make) { make.height().equalTo(label_->heightAnchor()); });
    label_->setNumberOfLines(0);
    applyFont();
    // Without a font shading colour the label keeps the platform's default label colour.
    label_->setTextColor(fontColor().value_or(platform::Color::labelDefault()));
}

std::shared_ptr<TextElement> TextElementView::textElement() const
{
    return std::dynamic_pointer_cast<TextElement>(element());
}

void TextElementView::applyFont()
{
    auto text = textElement();
    if (!text)
        return;
    // With no font resource of that name the label keeps its current font.
    if (auto font = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(text->fontResource)))
        label_->setFont(font->systemFont());
}

std::optional<platform::Color> TextElementView::fontColor() const
{
    auto text = textElement();
    if (!text)
        return std::nullopt;
    return ShadingManager::sharedInstance().shading(text->fontShading)->color();
}

void TextElementView::setAlignment()
{
    auto text = textElement();
    if (!text)
        return;
    switch (text->contentAlignment.horizontal) {
    case HorizontalAlignment::left:
        label_->setTextAlignment(platform::TextAlignment::left);
        break;
    case HorizontalAlignment::center:
        label_->setTextAlignment(platform::TextAlignment::center);
        break;
    case HorizontalAlignment::right:
        label_->setTextAlignment(platform::TextAlignment::right);
        break;
    }
}

void TextElementView::reloadText()
{
    auto text = textElement();
    if (!text)
        return;
    // A "Set" reaches every row's texts: each reads its own record.
    readOwnRecord([&] { elementText(*text, answer(false)); });
}

std::function<void(bool, std::optional<QString>)> TextElementView::answer(bool firstLoad)
{
    // Local texts answer inside the call; an online one may answer on another
    // thread, after the view is gone.
    return [this, alive = lifetime(), firstLoad](bool success, std::optional<QString> value) {
        // Already on the main thread, show runs at once if the view is alive; otherwise the answer
        // is queued with copies of its values.
        if (platform::isMainThread()) {
            if (!alive.expired())
                show(success, value, firstLoad);
            return;
        }
        platform::DispatchQueue::main().async([this, alive, firstLoad, success, value] {
            if (!alive.expired())
                show(success, value, firstLoad);
        });
    };
}

void TextElementView::show(bool success, const std::optional<QString>& text, bool firstLoad)
{
    // The text and font are taken before the change so that only a visible change triggers
    // remeasuring.
    const QString before = label_->text();
    const platform::Font fontBefore = label_->font();
    showText(success, text, firstLoad);
    // An online text, a place name or a variable can arrive after the row was
    // measured, and then reaches the rows not in sight too.
    if (label_->text() != before || !(label_->font() == fontBefore))
        everyRowContentResized();
}

void TextElementView::showText(bool success, const std::optional<QString>& text, bool firstLoad)
{
    // A failed first load leaves the label as it was, while a failed reload clears it.
    if (!success || !text) {
        if (!firstLoad)
            label_->setText(QString());
        return;
    }
    // The location use is posted on the first load only, not on every reload.
    if (firstLoad && text->contains(QStringLiteral("{location}")))
        LocationUsage::post(QStringLiteral("Text element view"));
    const auto checked = TextUtils::checkAndReplace(text);
    // With no text after replacement, the label and the variable flags keep their previous values.
    if (!checked.text)
        return;
    // The flags are overwritten on each answer. Subscriptions already made stay, because observed_
    // never shrinks.
    hasGlobalVariables_ = checked.hasGlobalVariables;
    hasLocationVariables_ = checked.hasLocationVariables;
    hasPlacemarkVariables_ = checked.hasPlacemarkVariables;
    hasCollectionVariables_ = checked.hasCollectionVariables;
    // The font is applied again before rendering, because setHTMLFromString takes its size from
    // the label's font.
    applyFont();
    if (hasHtml(*checked.text))
        setHTMLFromString(*label_, *checked.text, fontColor());
    else
        label_->setText(*checked.text);
    setAlignment();
    // This runs after the flags are set, since the subscriptions are chosen from them.
    subscribeToVariableChanges();
}

void TextElementView::observe(const QString& name, std::function<void()> handler)
{
    // A name seen before is ignored, and its first handler stays. Example:
    // subscribeToLocationChanges after a placemark subscription adds nothing.
    if (observed_.contains(name))
        return;
    observed_.insert(name);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, name, platform::ObserverQueue::posting,
        [this, alive = lifetime(), handler = std::move(handler)](const platform::Notification&) {
            // On the main thread the handler runs at once; off it, the handler is queued and
            // skipped if the view is gone by then.
            if (platform::isMainThread()) {
                handler();
                return;
            }
            platform::DispatchQueue::main().async([alive, handler] {
                if (!alive.expired())
                    handler();
            });
        });
}

void TextElementView::subscribeToVariableChanges()
{
    namespace N = Constants::Notifications;
    // A text with neither global nor collection variables subscribes to nothing, even when its
    // location flags are set.
    if (!hasGlobalVariables_ && !hasCollectionVariables_)
        return;
    observe(N::setAction, [this] { reloadText(); });
    // Place names take precedence: a text with both kinds follows only placemark updates.
    if (hasPlacemarkVariables_) {
        observe(N::myLocationAction, [this] { subscribeToLocationChanges(); });
        observe(N::placemarkUpdateNotification, [this] { reloadText(); });
    } else if (hasLocationVariables_) {
        observe(N::locationUpdateNotification, [this] { reloadText(); });
    }
}

void TextElementView::subscribeToLocationChanges()
{
    namespace N = Constants::Notifications;
    // The same choice as above, placemark before location, with duplicate names ignored by
    // observe.
    if (hasPlacemarkVariables_)
        observe(N::placemarkUpdateNotification, [this] { reloadText(); });
    else if (hasLocationVariables_)
        observe(N::locationUpdateNotification, [this] { reloadText(); });
}

} // namespace player
