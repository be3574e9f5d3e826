/*
 * Builds a share sheet as an action sheet whose message previews the texts and addresses of the
 * items, one per line, and whose actions are Copy and Cancel. Copying goes to the system
 * clipboard: the joined text when any text or address is present, otherwise the first usable
 * picture. The Copy button's handler keeps its own copy of the items, and it shares the static
 * copy helper with copyToClipboard.
 */
#include "Platform/UI/ActivityViewController.h"

#include "Platform/UI/Image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

namespace platform {

const QString ActivityViewController::copyTitle = QStringLiteral("Copy");
const QString ActivityViewController::cancelTitle = QStringLiteral("Cancel");

namespace {

// Pictures are skipped and order is kept: items {"a", an address, a picture} give the two lines
// "a" and the address as a string.
QStringList texts(const std::vector<ActivityItem>& items)
{
    QStringList lines;
    for (const ActivityItem& item : items) {
        if (const auto* text = std::get_if<QString>(&item))
            lines << *text;
        else if (const auto* url = std::get_if<QUrl>(&item))
            lines << url->toString();
    }
    return lines;
}

std::optional<QString> preview(const std::vector<ActivityItem>& items)
{
    const QStringList lines = texts(items);
    // Shared pictures alone give no message at all rather than an empty one.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

} // namespace

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items)
    : AlertController(std::nullopt, preview(items), AlertControllerStyle::actionSheet), items_(std::move(items))
{
    // The handler runs after the sheet has gone, so it keeps its own copy.
    addAction(AlertAction::make(copyTitle, AlertActionStyle::defaultStyle,
                                [items = items_](AlertAction&) { copy(items); }));
    addAction(AlertAction::make(cancelTitle, AlertActionStyle::cancel));
}

void ActivityViewController::copyToClipboard() const
{
    copy(items_);
}

void ActivityViewController::copy(const std::vector<ActivityItem>& items)
{
    auto* clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing is copied.
    if (!clipboard)
        return;
    const QStringList lines = texts(items);
    if (!lines.isEmpty()) {
        clipboard->setText(lines.join(u'\n'));
        return;
    }
    for (const ActivityItem& item : items)
        if (const auto* image = std::get_if<std::shared_ptr<const Image>>(&item); image && *image && !(*image)->isNull()) {
            clipboard->setImage((*image)->pixels());
            return;
        }
}

} // namespace platform
