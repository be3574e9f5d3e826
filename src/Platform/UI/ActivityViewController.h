#pragma once

#include "Platform/UI/AlertController.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <variant>
#include <vector>

namespace platform {

class Image;

// One thing to share: a text, an address or a picture.
using ActivityItem = std::variant<QString, QUrl, std::shared_ptr<const Image>>;

// The share sheet. A desktop has no sharing services to offer, so the one
// activity is copying the items to the clipboard.
class ActivityViewController : public AlertController {
public:
    explicit ActivityViewController(std::vector<ActivityItem> items);
    static std::shared_ptr<ActivityViewController> make(std::vector<ActivityItem> items)
    {
        return std::make_shared<ActivityViewController>(std::move(items));
    }

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    // Texts and addresses as text, one a line; else the first picture.
    void copyToClipboard() const;

    static const QString copyTitle;
    static const QString cancelTitle;

private:
    static void copy(const std::vector<ActivityItem>& items);

    std::vector<ActivityItem> items_;
};

} // namespace platform
