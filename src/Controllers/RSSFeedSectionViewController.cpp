#include "Controllers/RSSFeedSectionViewController.h"

#include "Factories/ShadingFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/FontResource.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/Feed/FeedArticle.h"
#include "Utils/Feed/FeedParser.h"
#include "Utils/MultilineTableViewCell.h"

namespace player {

namespace {

// Row dates in the process's own region.
const platform::DateFormatter& rowDateFormatter()
{
    static const auto formatter = [] {
        auto f = std::make_unique<platform::DateFormatter>();
        f->setPattern(RSSFeedSectionViewController::datePattern);
        return f;
    }();
    return *formatter;
}

std::optional<platform::Color> shadingColor(int index)
{
    return ShadingManager::sharedInstance().shading(index)->color();
}

void styleLabel(platform::Label* label, int fontResource, int textShading, int highlightedShading)
{
    if (!label)
        return;
    label->setLineBreakMode(platform::LineBreakMode::byWordWrapping);
    label->setNumberOfLines(0);
    if (auto font = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(fontResource)))
        label->setFont(font->systemFont());
    label->setHighlightedTextColor(shadingColor(highlightedShading));
    if (const auto color = shadingColor(textShading))
        label->setTextColor(*color);
}

} // namespace

RSSFeedSectionViewController::RSSFeedSectionViewController(std::shared_ptr<Section> section)
    : SectionViewController(std::move(section))
{
}

RSSFeedSectionViewController::~RSSFeedSectionViewController()
{
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    webView_->setDelegate(nullptr);
}

void RSSFeedSectionViewController::loadView()
{
    SectionViewController::loadView();
    platform::View* root = view().get();
    platform::View* content = contentScrollView.get();
    // Over the content area rather than inside its scroll view: the table scrolls itself.
    root->addSubview(tableView_);
    root->addSubview(webView_);
    if (content)
        tableView_->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalTo(content); });
    webView_->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalTo(tableView_.get()); });

    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setContentInset({});
    tableView_->setContentOffset({0, 0});
    tableView_->setLayoutMargins({});
    tableView_->setRowHeight(platform::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(platform::Screen::main().bounds().height());
    tableView_->setBackgroundColor(platform::Color::clear());

    webView_->setHidden(true);
    webView_->setDelegate(this);
}

void RSSFeedSectionViewController::viewDidLoad()
{
    SectionViewController::viewDidLoad();
    loadFeed();
}

void RSSFeedSectionViewController::viewWillAppear(bool animated)
{
    SectionViewController::viewWillAppear(animated);
    if (!webView_->isHidden())
        subscribeToBack();
}

void RSSFeedSectionViewController::viewWillDisappear(bool animated)
{
    SectionViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(this);
}

void RSSFeedSectionViewController::loadFeed()
{
    auto feed = rssFeedSection();
    const auto url = feed && feed->feedResource ? feed->feedResource->feedUrl() : std::nullopt;
    if (!url)
        return;
    auto parser = FeedParser::make(*url);
    if (!parser)
        return;
    auto self = std::static_pointer_cast<RSSFeedSectionViewController>(shared_from_this());
    parser->parseAsync(platform::DispatchQueue::global(platform::QoS::defaultQoS), [self](const FeedResult& result) {
        if (const auto* error = std::get_if<FeedError>(&result)) {
            LOG_ERROR(error->description.value_or(QStringLiteral("Could not get rss feed.")));
            return;
        }
        auto apply = [self, result]() mutable {
            if (auto* rss = std::get_if<RSSFeed>(&result)) {
                self->feedItems = std::move(rss->items).value_or(std::vector<RSSFeedItem>{});
                self->feedType = FeedType::rss;
            } else if (auto* atom = std::get_if<AtomFeed>(&result)) {
                self->atomItems = std::move(atom->entries).value_or(std::vector<AtomEntry>{});
                self->feedType = FeedType::atom;
            } else if (auto* json = std::get_if<JSONFeed>(&result)) {
                self->jsonItems = std::move(json->items).value_or(std::vector<JSONFeedItem>{});
                self->feedType = FeedType::json;
            }
            self->tableView_->reloadData();
        };
        platform::DispatchQueue::main().async(std::move(apply));
    });
}

int RSSFeedSectionViewController::itemCount() const
{
    switch (feedType) {
    case FeedType::rss: return int(feedItems.size());
    case FeedType::atom: return int(atomItems.size());
    case FeedType::json: return int(jsonItems.size());
    }
    return 0;
}

RSSFeedSectionViewController::Item RSSFeedSectionViewController::item(int row) const
{
    const auto index = size_t(row);
    switch (feedType) {
    case FeedType::rss: {
        const RSSFeedItem& i = feedItems.at(index);
        // RSS descriptions are HTML by custom.
        return {i.title, i.pubDate, i.link, i.description, true};
    }
    case FeedType::atom: {
        const AtomEntry& e = atomItems.at(index);
        return {e.title, e.published, e.links.empty() ? std::nullopt : e.links.front().href, e.content, e.contentIsHtml};
    }
    case FeedType::json: {
        const JSONFeedItem& i = jsonItems.at(index);
        return {i.title, i.datePublished, i.url, i.contentText, false};
    }
    }
    return {};
}

int RSSFeedSectionViewController::numberOfRowsInSection(platform::TableView&, int)
{
    return itemCount();
}

std::shared_ptr<platform::TableViewCell> RSSFeedSectionViewController::makeCell() const
{
    auto cell = std::make_shared<MultilineTableViewCell>(platform::TableViewCellStyle::subtitle, cellIdentifier);
    cell->setPreservesSuperviewLayoutMargins(false);
    cell->setSeparatorInset(platform::EdgeInsets{});
    cell->setLayoutMargins({});
    cell->setBackgroundColor(platform::Color::clear());
    const auto feed = rssFeedSection();
    if (!feed)
        return cell;
    const RSSFeedSectionStyle& style = feed->rssFeedOverridenStyle;
    styleLabel(cell->textLabel(), style.titleFontResource, style.titleFontShading, style.activeFontShading);
    styleLabel(cell->detailTextLabel(), style.contentFontResource, style.contentFontShading, style.activeFontShading);
    cell->setSelectedBackgroundView(
        ShadingFactory::shadingView(ShadingManager::sharedInstance().shading(style.activeButtonFontShading)));
    return cell;
}

std::shared_ptr<platform::TableViewCell> RSSFeedSectionViewController::cellForRowAt(platform::TableView& table,
                                                                                    const platform::IndexPath& indexPath)
{
    auto cell = table.dequeueReusableCell(cellIdentifier);
    if (!cell)
        cell = makeCell();
    const Item shown = item(indexPath.row);
    if (auto* title = cell->textLabel())
        title->setText(shown.title.value_or(QString()));
    if (auto* detail = cell->detailTextLabel())
        detail->setText(shown.date ? rowDateFormatter().string(*shown.date) : QString());
    return cell;
}

void RSSFeedSectionViewController::didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath)
{
    table.deselectRow(indexPath, true);
    const Item tapped = item(indexPath.row);
    const auto feed = rssFeedSection();
    if (!feed)
        return;
    switch (feed->contentType) {
    case FeedContentType::link:
        if (tapped.link)
            openLink(*tapped.link);
        break;
    case FeedContentType::description:
        showArticle(tapped);
        break;
    }
}

void RSSFeedSectionViewController::openLink(const QString& link)
{
    // Documents go to the desktop's viewer, but only from the web: a feed must not open local files or other schemes.
    if (link.endsWith(QStringLiteral(".pdf"))) {
        const QUrl url(link, QUrl::StrictMode);
        auto& opener = platform::UrlOpener::shared();
        if (url.isValid() && isWebAddress(url) && opener.canOpenUrl(url)) {
            opener.openUrl(url);
            return;
        }
    }
    const auto url = feedLinkUrl(link);
    if (!url || !isWebAddress(*url))
        return;
    subscribeToBack();
    // The page is the site's own, not the feed's text: it runs as the site made it.
    webView_->setJavaScriptEnabled(true);
    webView_->load(*url);
    webView_->setHidden(false);
}

void RSSFeedSectionViewController::showArticle(const Item& item)
{
    subscribeToBack();
    webView_->setJavaScriptEnabled(false);
    articlePending_ = true;
    webView_->loadHtmlString(feedArticlePage(item.body, item.bodyIsMarkup, item.link));
    webView_->setHidden(false);
}

void RSSFeedSectionViewController::subscribeToBack()
{
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::back});
}

bool RSSFeedSectionViewController::webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType,
                                                           bool, const std::optional<QUrl>&)
{
    if (articlePending_ && url.scheme() == u"data") {
        articlePending_ = false;
        return true;
    }
    return isWebAddress(url);
}

void RSSFeedSectionViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    if (action->actionType != ActionType::back) {
        SectionViewController::handle(action);
        return;
    }
    if (!webView_->isHidden()) {
        // Still subscribed: the next back leaves the section.
        webView_->setHidden(true);
        return;
    }
    ActionManager::sharedInstance().unsubscribe(this);
    SectionViewController::handle(action);
}

} // namespace player
