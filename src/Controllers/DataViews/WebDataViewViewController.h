#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Controllers/WebPageScreen.h"

#include <QUrl>
#include <optional>

namespace player {

// The web page whose address one field of the current record holds, over the
// content area with a thin progress bar along its top. Loads once the network
// is there; back walks the page's history before it leaves the screen. Links
// of the app's own scheme work only from the app's own pages. The page is
// always the current record's: next and prev, or a walk to another record
// elsewhere before the screen comes back on top, load that record's page,
// which starts a history of its own.
class WebDataViewViewController : public DataViewViewController, public WebPageScreen {
public:
    WebDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~WebDataViewViewController() override;

    std::shared_ptr<WebDataView> webDataView() const;

    // The web address a field's text names, trimmed: an http or https address
    // (the scheme in any case), or a bare address taken as https. None for
    // another scheme or what is not a web address.
    static std::optional<QUrl> address(const QString& fieldText);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

protected:
    bool showsOneRecord() const override { return true; }
    void webViewDidFinishLoad(platform::WebView& view) override;

private:
    // Loads now when online, else as soon as the network comes back.
    void loadWhenReachable(const QUrl& url);
    void loadCurrentRecord();
    // After a new result: the page of the record now current, or none.
    void followCurrentRecord();

    std::optional<QUrl> waiting_;
    // The record whose page is shown (or awaited).
    std::optional<qint64> pageKey_;
    bool loadedOnce_ = false;
    // The next page to finish is a new record's: the pages before are another record's.
    bool forgetEarlierPages_ = false;
};

} // namespace player
