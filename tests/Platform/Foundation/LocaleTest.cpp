/*
 * Checks that Locale::current keeps reporting the same identifier and region while ICU's
 * process-wide default locale changes, whether that change is made directly or by starting the web
 * engine. Finished is a delegate whose flag is set on either load success or load failure, so the
 * main loop can spin until the page has loaded.
 */
#include "Platform/Foundation/Locale.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/WebView.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace platform;

namespace {

class Finished : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView&) override { done = true; }
    void webViewDidFailLoad(WebView&, const QString&) override { done = true; }
    bool done = false;
};

} // namespace

// The user's locale reads the same whatever else in the process changed ICU's default.
TEST(LocaleTest, CurrentStaysTheUsersWhenICUsDefaultChanges)
{
    const QString before = Locale::current().identifier();
    ASSERT_TRUE(Locale::current().languageCode());
    const icu::Locale original = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en"), status);
    EXPECT_EQ(Locale::current().identifier(), before);
    // Restores ICU's default so that later tests in the same process do not inherit en.
    icu::Locale::setDefault(original, status);
}

// The web engine sets ICU's default to its interface language when it starts.
TEST(LocaleTest, CurrentIsTheSameBeforeAndAfterTheWebEngineStarts)
{
    const QString before = Locale::current().identifier();
    const std::optional<QString> region = Locale::current().regionCode();
    auto view = std::make_shared<WebView>();
    Finished delegate;
    view->setDelegate(&delegate);
    view->loadHtmlString(QStringLiteral("<html><body>x</body></html>"));
    // Waiting for either callback makes sure the engine has really started before the locale is
    // read again.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.done; }));
    // The delegate is declared after the view, so it is destroyed first; detaching it here keeps
    // the view from holding a dangling pointer.
    view->setDelegate(nullptr);
    EXPECT_EQ(Locale::current().identifier(), before);
    EXPECT_EQ(Locale::current().regionCode(), region);
}
