#pragma once

#include "Platform/Foundation/HttpClient.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <QJsonObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace player {

class PayPalViewController;

// Told how a payment ended, on the main queue, at most once per page.
class PayPalViewControllerDelegate {
public:
    virtual ~PayPalViewControllerDelegate() = default;
    virtual void paypalPaymentCompleted(PayPalViewController& page) = 0;
    virtual void paypalPaymentCancelled(PayPalViewController& page) = 0;
};

// The payment server's checkout in a web view. Posts the checkout as the form
// field "data", lets the user go through the server's pages, and watches for
// the two addresses at which the server ends its flow, never loading them:
// "http://ReturnURL/" (paid) and "http://CancelURL/" (cancelled). They count
// only in the page itself, on a way the page's own document started: a
// navigation started by the document the page shows, or a redirect of one,
// whichever hosts (a bank's check, a wallet) the way passes. A document is
// the page's own when its origin is one the page has reached on such a way
// (the checkout's first of all), whoever led the page to it. A frame, or a
// document of an origin the page reached only as a frame led it, ends no
// payment. Origins, not sites: another host of the same site may be
// another party. The app's own links do nothing here. A close control above
// the page cancels; a spinning wheel over the page shows while a page of it
// loads; a page that fails to load says so.
class PayPalViewController : public platform::ViewController, private platform::WebViewDelegate {
public:
    static const QString returnUrlString;
    static const QString cancelUrlString;

    // `items` is the checkout object; the page posts it to `url`. `exactAmount`,
    // a plain decimal, is its total as written: the form carries those digits
    // in place of the object's binary "amount".
    PayPalViewController(const QUrl& url, const QJsonObject& items,
                         const std::optional<QString>& exactAmount = std::nullopt);
    ~PayPalViewController() override;

    std::weak_ptr<PayPalViewControllerDelegate> delegate;

    const std::optional<platform::HttpRequest>& request() const { return request_; }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::View>& closeBar() const { return closeBar_; }
    const std::shared_ptr<platform::Label>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::ActivityIndicator>& loadingIndicator() const { return loadingIndicator_; }

    // "data=" and the object as compact JSON, percent-encoded as a form value.
    static QByteArray formBody(const QJsonObject& checkout, const std::optional<QString>& exactAmount = std::nullopt);

    void loadView() override;
    // What the close control does: the payment is cancelled, or, once it has
    // ended, the page goes.
    void close();

private:
    bool webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType type,
                                bool isMainFrame, const std::optional<QUrl>& initiator) override;
    bool webViewNeedsInitiator(platform::WebView&, const QUrl& url) override;
    static bool isSentinel(const QUrl& url);
    // Whether a navigation of the page itself was started by the app or by
    // the document the page shows, while that document is the page's own.
    bool isOwnStart(platform::WebView& webView, const std::optional<QUrl>& initiator) const;
    bool isOwnOrigin(const QUrl& url) const;
    void webViewDidStartLoad(platform::WebView&) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    void webViewDidFailLoad(platform::WebView&, const QString& errorDescription) override;
    // Tells the delegate once, after the web view's call has returned, then
    // takes the page down if the delegate has not.
    void finish(bool completed);
    void leave();
    void showLoadError();

    std::optional<platform::HttpRequest> request_;
    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();
    std::shared_ptr<platform::View> closeBar_ = std::make_shared<platform::View>();
    std::shared_ptr<platform::Label> closeButton_ = std::make_shared<platform::Label>();
    std::shared_ptr<platform::ActivityIndicator> loadingIndicator_ =
        std::make_shared<platform::ActivityIndicator>(platform::ActivityIndicatorStyle::whiteLarge);
    // Whether the page's navigation under way is its own, for its redirects.
    bool ownWay_ = true;
    // An address of each origin the page has reached on its own way.
    std::vector<QUrl> ownOrigins_;
    bool finished_ = false;
};

} // namespace player
