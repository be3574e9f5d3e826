/*
 * The screen of an RSS feed section: it fetches the section's feed off the main thread, keeps the
 * items of whichever of three feed kinds came back, and lists them in a table with a title and
 * date per row. A status line over the table shows loading, error or placeholder text while the
 * list is empty. A tapped row either opens its link in a web view laid over the table or shows the
 * item's body there as a built page. While that web view is visible, the screen listens for "back"
 * to close it. A later appearance fetches again.
 */
#include "Controllers/RSSFeedSectionViewController.h"

#include "Factories/ShadingFactory.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Managers/WebProtocolManager.h"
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
    // Built once, on the first call, and shared by every row; a function-local static is
    // initialised only once even if called from several threads.
    static const auto formatter = [] {
        auto f = std::make_unique<platform::DateFormatter>();
        f->setPattern(RSSFeedSectionViewController::datePattern);
        return f;
    }();
    return *formatter;
}

// An unset colour comes back empty, and callers then leave the label's own colour as it is.
std::optional<platform::Color> shadingColor(int index)
{
    return ShadingManager::sharedInstance().shading(index)->color();
}

constexpr double statusInset = 24;

// Wraps words over as many lines as needed. The font changes only when the resource is a
// FontResource. The highlighted colour is set even when empty, but the text colour only when one
// is set. A null label is ignored.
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
    // The table and web view were given raw pointers to this screen in loadView and placeWebView;
    // clearing them leaves no pointer to a destroyed screen.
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
    // Added after the table, so it lies above it.
    root->addSubview(statusLabel_);
    // Without a content scroll view the table gets no constraints at all.
    if (content)
        tableView_->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalTo(content); });
    statusLabel_->makeConstraints([&](platform::ConstraintMaker& make) {
        // Example: with an inset of 24, the status line spans the table's width minus 24 points on
        // each side, centred vertically.
        make.left().right().equalTo(tableView_.get()).inset(statusInset);
        make.centerY().equalTo(tableView_.get());
    });

    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setContentInset({});
    tableView_->setContentOffset({0, 0});
    tableView_->setLayoutMargins({});
    tableView_->setRowHeight(platform::TableView::automaticDimension);
    // Rows size to their text; a screen's height is only the estimate used before they are
    // measured.
    tableView_->setEstimatedRowHeight(platform::Screen::main().bounds().height());
    tableView_->setBackgroundColor(platform::Color::clear());

    statusLabel_->setNumberOfLines(0);
    statusLabel_->setTextAlignment(platform::TextAlignment::center);
    statusLabel_->setTextColor(platform::Color::white(0.4));
    // The section's style gives the status line the same content font and shading as the rows'
    // detail text.
    if (const auto feed = rssFeedSection()) {
        const RSSFeedSectionStyle& style = feed->rssFeedOverridenStyle;
        styleLabel(statusLabel_.get(), style.contentFontResource, style.contentFontShading, style.activeFontShading);
        statusLabel_->setTextAlignment(platform::TextAlignment::center);
    }
    // Hidden until updateStatus decides what to show.
    statusLabel_->setHidden(true);

    // Last, so the web view lies above both the table and the status line.
    placeWebView();
}

// Above the table and the status line, over the table's place.
void RSSFeedSectionViewController::placeWebView()
{
    // Called again by closePage for each fresh web view, which again starts hidden until a page or
    // article is shown.
    view()->addSubview(webView_);
    webView_->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalTo(tableView_.get()); });
    webView_->setHidden(true);
    webView_->setDelegate(this);
}

void RSSFeedSectionViewController::viewDidLoad()
{
    SectionViewController::viewDidLoad();
    // The first fetch; later ones come from viewWillAppear.
    loadFeed();
}

void RSSFeedSectionViewController::viewWillAppear(bool animated)
{
    SectionViewController::viewWillAppear(animated);
    // The back subscription is dropped in viewWillDisappear, so a page still shown takes it again.
    if (!webView_->isHidden())
        subscribeToBack();
    // Shown again: what could not be had may be there now, and news moves on.
    if (appeared_)
        loadFeed();
    appeared_ = true;
}

void RSSFeedSectionViewController::viewWillDisappear(bool animated)
{
    SectionViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(this);
}

void RSSFeedSectionViewController::loadFeed()
{
    // One fetch at a time: a request made while one is running is dropped, not queued.
    if (fetching_)
        return;
    auto feed = rssFeedSection();
    const auto url = feed && feed->feedResource ? feed->feedResource->feedUrl() : std::nullopt;
    auto parser = url ? FeedParser::make(*url) : nullptr;
    // No section, no feed resource, no address, or no parser for it: the screen shows the error
    // text and fetches nothing.
    if (!parser) {
        failed_ = true;
        updateStatus();
        return;
    }
    // What is shown already came from the last answer; only a new one is news.
    parser->setFreshOnly(itemCount() > 0);
    fetching_ = true;
    updateStatus();
    // The closures hold this strong pointer, so the screen lives until applyResult has run.
    auto self = std::static_pointer_cast<RSSFeedSectionViewController>(shared_from_this());
    parser->parseAsync(platform::DispatchQueue::global(platform::QoS::defaultQoS), [self](const FeedResult& result) mutable {
        if (const auto* error = std::get_if<FeedError>(&result))
            LOG_ERROR(error->description.value_or(QStringLiteral("Could not get rss feed.")));
        // The screen's last hold ends on the main thread, where its views may go.
        platform::DispatchQueue::main().async([self = std::move(self), result] { self->applyResult(result); });
    });
}

void RSSFeedSectionViewController::applyResult(const FeedResult& result)
{
    fetching_ = false;
    // A later success clears the error state again.
    failed_ = std::holds_alternative<FeedError>(result);
    // A failed fetch keeps what the list shows: old news beats none.
    if (!failed_) {
        feedItems.clear();
        atomItems.clear();
        jsonItems.clear();
        if (const auto* rss = std::get_if<RSSFeed>(&result)) {
            // A feed without items gives an empty list, which updateStatus then shows as the
            // placeholder.
            feedItems = rss->items.value_or(std::vector<RSSFeedItem>{});
            feedType = FeedType::rss;
        } else if (const auto* atom = std::get_if<AtomFeed>(&result)) {
            atomItems = atom->entries.value_or(std::vector<AtomEntry>{});
            feedType = FeedType::atom;
        } else if (const auto* json = std::get_if<JSONFeed>(&result)) {
            jsonItems = json->items.value_or(std::vector<JSONFeedItem>{});
            feedType = FeedType::json;
        }
        tableView_->reloadData();
    }
    updateStatus();
}

void RSSFeedSectionViewController::updateStatus()
{
    const auto feed = rssFeedSection();
    std::optional<QString> text;
    // Items win over every state: with 5 rows shown, a running refetch or a failed one shows no
    // status at all. Only an empty list shows loading, then error, then placeholder, in that
    // order.
    if (itemCount() > 0)
        text = std::nullopt;
    else if (fetching_)
        text = feed && feed->loadingText ? *feed->loadingText : L10n::loading();
    else if (failed_)
        text = L10n::feedError();
    else
        text = feed && feed->placeholderText ? *feed->placeholderText : L10n::feedEmpty();
    statusLabel_->setText(text.value_or(QString()));
    statusLabel_->setHidden(!text);
}

int RSSFeedSectionViewController::itemCount() const
{
    // Only the list of the current feed kind counts; the other two were cleared in applyResult.
    switch (feedType) {
    case FeedType::rss: return int(feedItems.size());
    case FeedType::atom: return int(atomItems.size());
    case FeedType::json: return int(jsonItems.size());
    }
    return 0;
}

RSSFeedSectionViewController::Item RSSFeedSectionViewController::item(int row) const
{
    // Turns the row's record into one Item of title, date, link, body, whether the body is markup,
    // and base address. Atom entries give only their first link, and JSON items give their plain
    // text. at() throws for a row past the list's end.
    const auto index = size_t(row);
    switch (feedType) {
    case FeedType::rss: {
        const RSSFeedItem& i = feedItems.at(index);
        // RSS descriptions are HTML by custom.
        return {i.title, i.pubDate, i.link, i.description, true, i.base};
    }
    case FeedType::atom: {
        const AtomEntry& e = atomItems.at(index);
        return {e.title, e.published, e.links.empty() ? std::nullopt : e.links.front().href, e.content, e.contentIsHtml,
                e.base};
    }
    case FeedType::json: {
        const JSONFeedItem& i = jsonItems.at(index);
        return {i.title, i.datePublished, i.url, i.contentText, false, i.base};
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
    // Cells have no margins or separator inset and a clear background, so the section's shading
    // shows through. Without a section the cell keeps the platform's own style.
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
    // A reused cell keeps the style makeCell gave it; only its texts are set here.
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
    // Link sections open the item's link, and do nothing for an item without one; description
    // sections show the item's body.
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
    // Links that resolve to no address, or to one that is not a web address, do nothing.
    const auto url = feedLinkUrl(link);
    if (!url || !isWebAddress(*url))
        return;
    openPage(*url);
}

void RSSFeedSectionViewController::openPage(const QUrl& url)
{
    // While the page is shown, back closes it instead of leaving the section.
    subscribeToBack();
    // The page is the site's own, not the feed's text: it runs as the site made it.
    showsArticle_ = false;
    webView_->setJavaScriptEnabled(true);
    webView_->load(url);
    webView_->setHidden(false);
}

void RSSFeedSectionViewController::showArticle(const Item& item)
{
    subscribeToBack();
    showsArticle_ = true;
    // The feed's text runs without scripts. articlePending_ lets exactly one data: load, the
    // article's own, through webViewShouldStartLoad.
    webView_->setJavaScriptEnabled(false);
    articlePending_ = true;
    webView_->loadHtmlString(feedArticlePage(item.body, item.bodyIsMarkup, item.link, item.base));
    webView_->setHidden(false);
}

// A page's sound and video end with it: a fresh web view takes its place.
void RSSFeedSectionViewController::closePage()
{
    // The old view is detached first, so nothing it still does reaches this screen.
    auto old = webView_;
    old->setDelegate(nullptr);
    old->setHidden(true);
    old->removeFromSuperview();
    webView_ = std::make_shared<platform::WebView>();
    placeWebView();
    articlePending_ = false;
    showsArticle_ = false;
    // Not from inside whatever call of the old view led here.
    platform::DispatchQueue::main().async([old] {});
}

void RSSFeedSectionViewController::subscribeToBack()
{
    // Only the back action is subscribed to.
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::back});
}

bool RSSFeedSectionViewController::webViewShouldStartLoad(platform::WebView& webView, const QUrl& url,
                                                           platform::WebNavigationType, bool isMainFrame,
                                                           const std::optional<QUrl>&)
{
    // The article's own data: page, once; any later data: load is refused by the web-address test
    // below.
    if (articlePending_ && url.scheme() == u"data") {
        articlePending_ = false;
        return true;
    }
    // Refused before the web-address test, so the warning is logged for any app link.
    if (WebProtocolManager::isAppLink(url)) {
        // A feed's text and the pages it leads to are the feed's, not the app's.
        LOG_WARNING(QStringLiteral("A page that is not the app's own asked for an app link; it was ignored."));
        return false;
    }
    if (!isWebAddress(url))
        return false;
    // A link of the feed's text leads to a site: it loads as one, with its scripts.
    if (showsArticle_ && isMainFrame && &webView == webView_.get()) {
        std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
        platform::DispatchQueue::main().async([weakSelf, url] {
            auto self = std::static_pointer_cast<RSSFeedSectionViewController>(weakSelf.lock());
            if (self && self->showsArticle_ && !self->webView_->isHidden())
                self->openPage(url);
        });
        return false;
    }
    // Frames inside an article, and every web navigation of a site page, load as asked.
    return true;
}

void RSSFeedSectionViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    // Every action other than back goes straight to the base class.
    if (action->actionType != ActionType::back) {
        SectionViewController::handle(action);
        return;
    }
    if (!webView_->isHidden()) {
        // Still subscribed: the next back leaves the section.
        closePage();
        return;
    }
    // With no page shown, back stops being heard here and is handled by the base class.
    ActionManager::sharedInstance().unsubscribe(this);
    SectionViewController::handle(action);
}

} // namespace player
