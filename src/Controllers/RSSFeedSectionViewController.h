#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/RSSFeedSection.h"
#include "Platform/UI/Table/TableView.h"
#include "Platform/UI/WebView.h"
#include "Utils/Feed/Feed.h"

#include <vector>

namespace player {

// The kind of the last feed read; it picks the list in use.
enum class FeedType { rss, atom, json };

// A feed reader section: its feed's items as rows of title and date, and over
// them a web view, hidden until a tap shows an item's article page or link.
// While the web view shows, back closes it instead of leaving the section.
// The feed is fetched once per screen. Feeds are outside input: the article
// page runs no scripts, and only http and https links are followed.
class RSSFeedSectionViewController : public SectionViewController,
                                     private platform::TableViewDataSource,
                                     private platform::TableViewDelegate,
                                     private platform::WebViewDelegate {
public:
    static inline const QString cellIdentifier = QStringLiteral("FeedCell");
    static inline const QString datePattern = QStringLiteral("yyyy-MM-dd HH:mm");

    explicit RSSFeedSectionViewController(std::shared_ptr<Section> section = nullptr);
    ~RSSFeedSectionViewController() override;

    // None when the screen shows no feed section.
    std::shared_ptr<RSSFeedSection> rssFeedSection() const { return std::dynamic_pointer_cast<RSSFeedSection>(section); }
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }

    FeedType feedType = FeedType::rss;
    std::vector<JSONFeedItem> jsonItems;
    std::vector<AtomEntry> atomItems;
    std::vector<RSSFeedItem> feedItems;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

    // Starts fetching and reading the section's feed; returns at once.
    void loadFeed();

private:
    // An item of whichever list is in use, in the fields the screen shows.
    struct Item {
        std::optional<QString> title;
        std::optional<QDateTime> date;
        std::optional<QString> link;
        std::optional<QString> body;
        bool bodyIsMarkup = false;
    };
    int itemCount() const;
    Item item(int row) const;

    int numberOfRowsInSection(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRowAt(platform::TableView& table,
                                                          const platform::IndexPath& indexPath) override;
    void didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath) override;
    bool webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType, bool isMainFrame,
                                const std::optional<QUrl>&) override;

    std::shared_ptr<platform::TableViewCell> makeCell() const;
    void openLink(const QString& link);
    void showArticle(const Item& item);
    void subscribeToBack();

    std::shared_ptr<platform::TableView> tableView_ = std::make_shared<platform::TableView>();
    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();
    // The next "data" load is the article page this screen made; no other is followed.
    bool articlePending_ = false;
};

} // namespace player
