#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/RSSFeedSection.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Table/TableView.h"
#include "Platform/UI/WebView.h"
#include "Utils/Feed/Feed.h"

#include <vector>

namespace player {

// The kind of the last feed read; it picks the list in use.
enum class FeedType { rss, atom, json };

// A feed reader section: its feed's items as rows of title and date, and over
// them a web view, hidden until a tap shows an item's article page or link.
// While the web view shows, back closes it and drops its page, so that
// nothing of it plays on unseen, instead of leaving the section.
// The feed is fetched each time the screen is shown; while the list is empty
// a line says why: the section's loading text while fetching, its placeholder
// for a feed without items, and that the feed could not be loaded when it
// failed. A failed fetch keeps a list already shown. Feeds are outside input:
// the feed's own text runs no scripts, and only http and https links are
// followed; a site the article leads to runs as the site made it.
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
    // The line shown in place of an empty list; hidden while items show.
    const std::shared_ptr<platform::Label>& statusLabel() const { return statusLabel_; }
    bool isFetching() const { return fetching_; }
    bool lastFetchFailed() const { return failed_; }

    FeedType feedType = FeedType::rss;
    std::vector<JSONFeedItem> jsonItems;
    std::vector<AtomEntry> atomItems;
    std::vector<RSSFeedItem> feedItems;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

    // Starts fetching and reading the section's feed; returns at once. Does
    // nothing while a fetch is under way.
    void loadFeed();

private:
    // An item of whichever list is in use, in the fields the screen shows.
    struct Item {
        std::optional<QString> title;
        std::optional<QDateTime> date;
        std::optional<QString> link;
        std::optional<QString> body;
        bool bodyIsMarkup = false;
        QUrl base;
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
    void openPage(const QUrl& url);
    void showArticle(const Item& item);
    void closePage();
    void placeWebView();
    void subscribeToBack();
    void applyResult(const FeedResult& result);
    void updateStatus();

    std::shared_ptr<platform::TableView> tableView_ = std::make_shared<platform::TableView>();
    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();
    std::shared_ptr<platform::Label> statusLabel_ = std::make_shared<platform::Label>();
    // The next "data" load is the article page this screen made; no other is followed.
    bool articlePending_ = false;
    // The web view shows the feed's own text, not a site.
    bool showsArticle_ = false;
    bool fetching_ = false;
    // The last fetch gave no feed (or there was nothing to fetch).
    bool failed_ = false;
    bool appeared_ = false;
};

} // namespace player
