/*
 * Replaces the placeholders in an app text, global ones first and then collection ones.
 * checkAndReplace also reports which kinds of placeholder the original text held.
 */
#include "Utils/TextUtils.h"

#include "Managers/CollectionVariablesManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Utils/HtmlDetection.h"

namespace player {

std::optional<QString> TextUtils::replace(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // The collection pass runs on the output of the global pass, so it also sees any values that
    // pass inserted.
    std::optional<QString> result = CollectionVariablesManager::replaceCollectionVariables(
        GlobalVariablesManager::replaceGlobalVariables(text, false), false);
    // A value just inserted may be what makes the text HTML.
    if (result && hasHtml(*result))
        result->replace(u'\n', QStringLiteral("<br/>"));
    return result;
}

TextUtils::CheckedText TextUtils::checkAndReplace(const std::optional<QString>& text)
{
    CheckedText checked;
    if (!text)
        return checked;
    // The location and placemark checks run only when global placeholders exist; otherwise they
    // stay false.
    checked.hasGlobalVariables = GlobalVariablesManager::hasGlobalVariables(text);
    if (checked.hasGlobalVariables) {
        checked.hasLocationVariables = GlobalVariablesManager::hasLocationVariables(text);
        checked.hasPlacemarkVariables = GlobalVariablesManager::hasPlacemarkVariables(text);
    }
    checked.hasCollectionVariables = CollectionVariablesManager::hasCollectionVariables(text);
    // Detection above reads the original text; replacement runs only after it.
    checked.text = replace(text);
    return checked;
}

} // namespace player
