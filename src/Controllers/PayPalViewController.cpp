#include "Controllers/PayPalViewController.h"

#include "Generated/L10n.h"
#include "Managers/WebProtocolManager.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

namespace player {

using platform::ConstraintMaker;

namespace {

constexpr double statusStripHeight = 20;
constexpr double closeBarHeight = 44;

// Checkout tokens travel in query strings: the log shows no query or fragment.
QString loggable(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded).toLower();
}

} // namespace

const QString PayPalViewController::returnUrlString = QStringLiteral("http://ReturnURL/");
const QString PayPalViewController::cancelUrlString = QStringLiteral("http://CancelURL/");

PayPalViewController::PayPalViewController(const QUrl& url, const QJsonObject& items,
                                           const std::optional<QString>& exactAmount)
{
    platform::HttpRequest request;
    request.url = url;
    request.method = QStringLiteral("POST");
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
    request.body = formBody(items, exactAmount);
    request_ = std::move(request);
    webView_->setDelegate(this);
}

PayPalViewController::~PayPalViewController()
{
    webView_->setDelegate(nullptr);
}

QByteArray PayPalViewController::formBody(const QJsonObject& checkout, const std::optional<QString>& exactAmount)
{
    QString json;
    static const QRegularExpression plainDecimal(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    if (exactAmount && plainDecimal.match(*exactAmount).hasMatch()) {
        // A JSON writer writes a double's shortest digits, which past 15 of
        // them are not the cents added up: the total goes in as written.
        QJsonObject rest = checkout;
        rest.remove(QStringLiteral("amount"));
        const QString others = QString::fromUtf8(platform::Json::compact(rest));
        json = QStringLiteral("{\"amount\":") + *exactAmount + (rest.isEmpty() ? QStringLiteral("}") : u',' + others.mid(1));
    } else {
        json = QString::fromUtf8(platform::Json::compact(checkout));
    }
    // The server reads a standard form: "&", "+" and "%" in product texts must not end the value.
    return QByteArrayLiteral("data=")
        + platform::PercentEncoding::encode(json, platform::PercentEncoding::Allowed::queryValue).value_or(QString()).toUtf8();
}

void PayPalViewController::loadView()
{
    platform::ViewController::loadView();
    platform::View* root = view().get();
    root->setBackgroundColor(platform::Color::whiteColor());

    closeBar_->setBackgroundColor(platform::Color::white(0.96));
    root->addSubview(closeBar_);
    closeBar_->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(root).offset(statusStripHeight).priority(platform::LayoutPriority::defaultHigh);
        make.top().greaterThanOrEqualTo(root->safeAreaLayoutGuide()->topAnchor());
        make.left().right().equalTo(root);
        make.height().equalTo(closeBarHeight);
    });
    closeButton_->setText(L10n::close());
    closeButton_->setFont(platform::Font::systemFont(17));
    closeButton_->setTextColor(platform::Color{0, 0.48, 1, 1});
    closeButton_->setUserInteractionEnabled(true);
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    closeButton_->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf](auto&) {
        if (auto self = std::static_pointer_cast<PayPalViewController>(weakSelf.lock()))
            self->close();
    }));
    closeBar_->addSubview(closeButton_);
    closeButton_->makeConstraints([&](ConstraintMaker& make) {
        make.right().equalTo(closeBar_.get()).offset(-16);
        make.top().bottom().equalTo(closeBar_.get());
    });

    root->addSubview(webView_);
    webView_->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(closeBar_->bottomAnchor());
        make.left().right().bottom().equalTo(root);
    });
    // Above the page, which stays white until the payment server answers.
    loadingIndicator_->setColor(platform::Color::white(0.5));
    root->addSubview(loadingIndicator_);
    loadingIndicator_->makeConstraints([&](ConstraintMaker& make) { make.center().equalTo(webView_.get()); });
    if (request_) {
        ownWay_ = true;
        ownOrigins_ = {request_->url};
        loadingIndicator_->startAnimating();
        webView_->load(*request_);
    }
}

void PayPalViewController::webViewDidStartLoad(platform::WebView&)
{
    loadingIndicator_->startAnimating();
}

void PayPalViewController::webViewDidFinishLoad(platform::WebView&)
{
    loadingIndicator_->stopAnimating();
}

void PayPalViewController::close()
{
    if (finished_)
        leave();
    else
        finish(false);
}

void PayPalViewController::leave()
{
    // From whoever shows it, with whatever the page itself shows.
    if (auto* presenter = presentingViewController())
        presenter->dismiss(true);
}

bool PayPalViewController::isSentinel(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    return address.compare(returnUrlString, Qt::CaseInsensitive) == 0
        || address.compare(cancelUrlString, Qt::CaseInsensitive) == 0;
}

bool PayPalViewController::webViewNeedsInitiator(platform::WebView&, const QUrl&)
{
    // Every navigation of the page itself: whether it is the page's own way
    // decides whether a redirect of it may end the payment.
    return true;
}

bool PayPalViewController::isOwnOrigin(const QUrl& url) const
{
    return std::any_of(ownOrigins_.begin(), ownOrigins_.end(),
                       [&](const QUrl& own) { return platform::isSameOrigin(own, url); });
}

bool PayPalViewController::isOwnStart(platform::WebView& webView, const std::optional<QUrl>& initiator) const
{
    // Only the app's own load has no document behind it.
    if (!initiator)
        return true;
    return *initiator != platform::opaqueOrigin() && platform::isSameOrigin(*initiator, webView.url())
        && isOwnOrigin(webView.url());
}

bool PayPalViewController::webViewShouldStartLoad(platform::WebView& webView, const QUrl& url,
                                                  platform::WebNavigationType type, bool isMainFrame,
                                                  const std::optional<QUrl>& initiator)
{
    if (url.isEmpty())
        return true;
    LOG_DEBUG(QStringLiteral("Loading URL: ") + loggable(url));
    if (WebProtocolManager::isAppLink(url)) {
        // Nothing of the app is the payment page's to ask for; it stays as it is.
        LOG_WARNING(QStringLiteral("The payment page asked for an app link; it was ignored."));
        return false;
    }
    const bool redirect = type == platform::WebNavigationType::redirect;
    // A redirect goes on the way its navigation started; a new navigation is
    // the page's own when its own document started it.
    const bool own = redirect ? ownWay_ : isOwnStart(webView, initiator);
    if (!isSentinel(url)) {
        if (isMainFrame) {
            ownWay_ = own;
            if (own && !isOwnOrigin(url))
                ownOrigins_.push_back(url);
        }
        return true;
    }
    const bool paid = url.toString(QUrl::FullyEncoded).compare(returnUrlString, Qt::CaseInsensitive) == 0;
    const QString address = paid ? QStringLiteral("return") : QStringLiteral("cancel");
    // The sentinels are never loaded. They end the payment where the user
    // paid, whichever hosts the payment went through, but only on a way the
    // page's own document started: a frame, or a document the page reached
    // only as a frame led it, never ends it.
    if (!isMainFrame)
        LOG_WARNING(QStringLiteral("The payment's %1 address came from a frame inside the payment page; ignored.").arg(address));
    else if (!redirect && initiator && *initiator == platform::opaqueOrigin())
        LOG_WARNING(QStringLiteral("The payment's %1 address came from a frame without an origin of its own "
                                   "inside the payment page; ignored.").arg(address));
    else if (own)
        finish(paid);
    else if (!redirect && !platform::isSameOrigin(*initiator, webView.url()))
        LOG_WARNING(QStringLiteral("The payment's %1 address came from a frame inside the payment page; ignored.").arg(address));
    else
        LOG_WARNING(QStringLiteral("The payment's %1 address came at the end of a way that a frame inside the "
                                   "payment page led; ignored.").arg(address));
    // The page stays as it was: nothing loads any more.
    loadingIndicator_->stopAnimating();
    return false;
}

void PayPalViewController::webViewDidFailLoad(platform::WebView&, const QString& errorDescription)
{
    loadingIndicator_->stopAnimating();
    LOG_ERROR(QStringLiteral("Error loading: ") + errorDescription);
    if (!finished_)
        showLoadError();
}

void PayPalViewController::showLoadError()
{
    if (presentedViewController() || !window())
        return;
    auto alert = platform::AlertController::make(L10n::error(), L10n::paymentPageError(),
                                                 platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
    present(alert, true);
}

void PayPalViewController::finish(bool completed)
{
    if (finished_)
        return;
    finished_ = true;
    // The delegate dismisses the page, which takes the web view down: not from
    // inside the web view's own call.
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    platform::DispatchQueue::main().async([weakSelf, completed] {
        auto self = std::static_pointer_cast<PayPalViewController>(weakSelf.lock());
        if (!self)
            return;
        if (auto target = self->delegate.lock()) {
            if (completed)
                target->paypalPaymentCompleted(*self);
            else
                target->paypalPaymentCancelled(*self);
        }
        self->leave();
    });
}

} // namespace player
