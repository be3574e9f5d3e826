/*
 * Drives the shared ActionManager's hand-offs to other programs and checks what reaches the
 * desktop through UrlOpener, plus any alert, sheet or toast shown instead. recordForTesting with a
 * list of schemes sets the schemes the desktop can take, and openedUrls() gives back what was
 * handed over. The fixture builds a window whose root is a SectionNavigationController with `top`
 * pushed, and gives it to SectionManager. SetUp and TearDown reset the loaded model, tracking and
 * the opener, since these singletons outlive each test. Alerts are dismissed through choose(),
 * which taps a button and spins the main loop until the alert is gone.
 */
#include "Managers/ActionManager.h"

#include "Constants/Constants.h"
#include "Controllers/SectionNavigationController.h"
#include "Delegate/AppDelegate.h"
#include "Generated/L10n.h"
#include "Managers/SectionManager.h"
#include "Managers/TrackingManager.h"
#include "Model/App.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DeviceModel.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/ActivityViewController.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"
#include "support/ActionRecorders.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"

#include <QImage>
#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::AlertController;

namespace {

// Every scheme a hand-off here may use. SetUp makes them all available, so refusals come only from
// the narrower lists set by the tests.
const QStringList allSchemes = {"http", "https", "mailto", "tel", "sms", "geo", "file", "comgooglemaps"};

class ActionManagerHandOffsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tracker is added after a reset, so its events hold this test's commands only.
        resetLoadedModel();
        TrackingManager::sharedInstance().resetForTesting();
        TrackingManager::sharedInstance().add(tracker);
        opener().recordForTesting(allSchemes);

        // The window gets its root before SectionManager is given the navigation controller, so
        // alerts asking on the window root find one.
        delegate->setWindow(window);
        navigation = std::make_shared<SectionNavigationController>(std::make_shared<platform::ViewController>());
        navigation->pushViewController(top, false);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        SectionManager::sharedInstance().setNavigationController(navigation);
    }
    void TearDown() override
    {
        opener().recordForTesting({});
        TrackingManager::sharedInstance().resetForTesting();
        resetLoadedModel();
    }

    static platform::UrlOpener& opener() { return platform::UrlOpener::shared(); }
    static ActionManager& manager() { return ActionManager::sharedInstance(); }
    static void handle(ActionType type, const QString& parameter) { manager().handle(makeAction(type, parameter)); }
    QStringList opened() const
    {
        QStringList urls;
        for (const QUrl& url : opener().openedUrls())
            urls << url.toString(QUrl::FullyEncoded);
        return urls;
    }
    template <typename T = AlertController>
    T* presentedOnTop() const
    {
        // Returns null when nothing is presented on `top`, or when what is presented is of another
        // type.
        return dynamic_cast<T*>(top->presentedViewController());
    }
    // Chooses the button of that title and waits until its handler has run.
    void choose(AlertController* alert, const QString& title)
    {
        ASSERT_NE(alert, nullptr);
        // Only its presenter holds the alert, and lets it go on the tap.
        const auto kept = alert->shared_from_this();
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                alert->select(action);
                // Returns once the alert is no longer presented, which happens after the button's
                // handler.
                ASSERT_TRUE(platform::runMainLoopUntil([&] { return !alert->presentingViewController(); }));
                return;
            }
        // Reached only when no button has that title.
        FAIL() << "no button " << title.toStdString();
    }
    static QStringList titles(const AlertController& alert)
    {
        QStringList result;
        for (const auto& action : alert.actions())
            result << action->title();
        return result;
    }

    // Members are built in order, so the home exists before the delegate, application and window.
    TestHome home;
    LogCapture log;
    std::shared_ptr<EventRecorder> tracker = std::make_shared<EventRecorder>();
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    platform::Application application{delegate};
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
    std::shared_ptr<platform::ViewController> top = std::make_shared<platform::ViewController>();
    std::shared_ptr<SectionNavigationController> navigation;
};

} // namespace

TEST_F(ActionManagerHandOffsTest, CallAsksOnTheWindowRootThenDialsTheDigits)
{
    // The tracker sees the parameter as given. The confirmation goes on the navigation controller,
    // which is the window's root, not on `top`.
    handle(ActionType::call, QStringLiteral("555 123 4567"));
    EXPECT_EQ(tracker->events, QStringList({"command|call|555 123 4567"}));
    auto* confirm = dynamic_cast<AlertController*>(navigation->presentedViewController());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->alertTitle(), L10n::call());
    EXPECT_EQ(confirm->message(), QStringLiteral("555 123 4567"));
    EXPECT_EQ(titles(*confirm), QStringList({"Yes", "No"}));
    choose(confirm, "Yes");
    // Only the digits reach the dialler: "555 123 4567" becomes "tel:5551234567".
    EXPECT_EQ(opened(), QStringList({"tel:5551234567"}));

    handle(ActionType::call, QStringLiteral("555"));
    // Answering "No" opens nothing, so the count stays at one.
    choose(dynamic_cast<AlertController*>(navigation->presentedViewController()), "No");
    EXPECT_EQ(opened().size(), 1);
}

TEST_F(ActionManagerHandOffsTest, CallAndTextMessagesNeedAPhoneThatHasTheProgram)
{
    // A tablet can't call; where the device is a phone, it is the computer that can't.
    struct Case {
        platform::DeviceKind kind;
        QStringList schemes;
        QString model;
    };
    // A tablet is refused even with every scheme, under the model name "Tablet". Phones without
    // the tel and sms schemes are refused under "computer".
    for (const Case& c : {Case{platform::DeviceKind::tablet, allSchemes, "Tablet"},
                          Case{platform::DeviceKind::phone, {"http"}, "computer"},
                          Case{platform::DeviceKind::notchPhone, {"http"}, "computer"}}) {
        platform::Device::current().setKind(c.kind);
        opener().recordForTesting(c.schemes);
        const QString& model = c.model;
        for (auto [type, message] : {std::pair{ActionType::call, L10n::notSupportCall(model)},
                                     std::pair{ActionType::sms, L10n::notSupportSms(model)}}) {
            handle(type, QStringLiteral("555-123-4567"));
            auto* alert = presentedOnTop();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertTitle(), L10n::error());
            EXPECT_EQ(alert->message(), message);
            EXPECT_EQ(titles(*alert), QStringList({"OK"}));
            choose(alert, "OK");
        }
        // Each error alert was dismissed, and nothing was handed over.
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(opened().isEmpty());
    }
}

TEST_F(ActionManagerHandOffsTest, TextMessagesTakeTheNumberTheWordsAndTheSubscribedFields)
{
    auto name = std::make_shared<TextFieldSubscriber>(QStringLiteral("name"), QStringLiteral("Ann & Bo"));
    auto phone = std::make_shared<TextFieldSubscriber>(QStringLiteral("ref"), QStringLiteral("555-123-4567"));
    // A field without a name takes no part, whatever its text.
    auto empty = std::make_shared<TextFieldSubscriber>(std::nullopt, QStringLiteral("ignored"));
    for (const auto& field : {name, phone, empty})
        manager().subscribe(field, {ActionType::sms});

    // A number alone gives "sms:" with no body.
    handle(ActionType::sms, QStringLiteral("555-123-4567"));
    // "{ref}" becomes the number field's text and "{name}" the name. The tab becomes a blank, and
    // the rest is encoded as the body.
    handle(ActionType::sms, QStringLiteral("{ref} Hello {name}, see\tyou"));
    // Only one of the two blanks after the number is taken as the separator, so the body keeps a
    // leading blank: "%20Hi".
    handle(ActionType::sms, QStringLiteral("555-123-4567  Hi"));
    // Numbers of another form send nothing.
    handle(ActionType::sms, QStringLiteral("5551234567 Hi"));
    handle(ActionType::sms, QStringLiteral("555-123-45678 Hi"));
    EXPECT_EQ(opened(), QStringList({"sms:555-123-4567", "sms:555-123-4567?body=Hello%20Ann%20%26%20Bo%2C%20see%20you",
                                     "sms:555-123-4567?body=%20Hi"}));
}

TEST_F(ActionManagerHandOffsTest, BrowserOpensAddressesAndMailOrSaysMailIsUnsupported)
{
    // An address without a scheme is opened as http.
    handle(ActionType::browser, QStringLiteral("example.test/a?x=1"));
    handle(ActionType::browser, QStringLiteral("https://example.test/"));
    handle(ActionType::browser, QStringLiteral("mailto:ann@example.test?subject=Hi there"));
    EXPECT_EQ(opened(), QStringList({"http://example.test/a?x=1", "https://example.test/",
                                     "mailto:ann@example.test?subject=Hi%20there"}));
    EXPECT_EQ(tracker->events.first(), "command|browser|example.test/a?x=1");
    EXPECT_EQ(presentedOnTop(), nullptr);

    // From here mailto is no longer available, so a mail address is answered with an alert.
    opener().recordForTesting({"http", "https"});
    handle(ActionType::browser, QStringLiteral("mailto:ann@example.test"));
    auto* alert = presentedOnTop();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), L10n::notSupportEmail());
}

TEST_F(ActionManagerHandOffsTest, NoActionHandsTheDesktopAFileOutsideTheAppsData)
{
    // Parameters may come from a web page's app links.
    QFile clip(home.dataPath() + QStringLiteral("/clip.mp4"));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.close();
    QFile secret(home.root() + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    ASSERT_TRUE(loadResourceTable({ResourceFixture::addressed(10, "clip", "clip.mp4")}));
    handle(ActionType::player, QStringLiteral("@clip"));
    handle(ActionType::player, QUrl::fromLocalFile(secret.fileName()).toString());
    // Reaches secret.txt through "..", which must be refused like the direct path.
    handle(ActionType::player, QUrl::fromLocalFile(home.dataPath() + QStringLiteral("/../secret.txt")).toString());
    handle(ActionType::browser,
           QStringLiteral("mailto:ann@example.test?subject=Hi&attach=/home/ann/.ssh/id_rsa&Attachment=%2Fetc%2Fpasswd"));
    handle(ActionType::browser, QStringLiteral("mailto:ann@example.test?ATTACH=x"));
    EXPECT_EQ(opened(), QStringList({QUrl::fromLocalFile(clip.fileName()).toString(), "mailto:ann@example.test?subject=Hi",
                                     "mailto:ann@example.test"}));
}

TEST_F(ActionManagerHandOffsTest, SubmitSendsTheSubscribedFieldsInPlaceOfTheQuery)
{
    // The app id and the cms address decide when "idApp" is added to a submitted form.
    App::sharedInstance().setAppId(QStringLiteral("77"));
    const QString form = Constants::Faldimore::cms + QStringLiteral("/form?x=1");

    // Without text fields the address goes as written, without the app id.
    handle(ActionType::submit, form);
    // A subscriber that is not a text field adds nothing to the form.
    auto other = std::make_shared<RecordingSubscriber>();
    auto email = std::make_shared<TextFieldSubscriber>(QStringLiteral("email"), QStringLiteral("a&b=c@example.test"));
    // An empty field is still sent, as "name=".
    auto name = std::make_shared<TextFieldSubscriber>(QStringLiteral("name"), QString());
    auto unnamed = std::make_shared<TextFieldSubscriber>(std::nullopt, QStringLiteral("x"));
    for (const auto& subscriber : std::vector<std::shared_ptr<Actionable>>{other, email, name, unnamed})
        manager().subscribe(subscriber, {ActionType::submit});
    handle(ActionType::submit, form);
    handle(ActionType::submit, QStringLiteral("https://elsewhere.test/form?x=1"));
    // With no fields the address goes as written. With fields, the cms form gets idApp=77 first
    // and then the fields in place of "x=1", while another host gets the fields only. "&" and "="
    // in a value are encoded, "@" is not.
    EXPECT_EQ(opened(), QStringList({"http://" + form, "http://" + Constants::Faldimore::cms
                                                           + "/form?idApp=77&email=a%26b%3Dc@example.test&name=",
                                     "https://elsewhere.test/form?email=a%26b%3Dc@example.test&name="}));
}

TEST_F(ActionManagerHandOffsTest, RouteOffersBothMapsProgramsForAPointAndAName)
{
    // The parameter is "latitude,longitude name".
    handle(ActionType::route, QStringLiteral("45.5,-73.6 Old Port"));
    auto* sheet = presentedOnTop();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), platform::AlertControllerStyle::actionSheet);
    EXPECT_EQ(titles(*sheet), QStringList({"Apple Maps", "Google Maps", L10n::cancel()}));
    choose(sheet, "Apple Maps");

    handle(ActionType::route, QStringLiteral("40.4168,-3.7038"));
    choose(presentedOnTop(), "Google Maps");
    // The geo address keeps only the first word of the name, "(Old)". The maps program gets an
    // empty start address and driving mode.
    EXPECT_EQ(opened(), QStringList({"geo:45.5,-73.6?q=45.5,-73.6(Old)",
                                     "comgooglemaps://?saddr=&daddr=40.4168,-3.7038&directionsmode=driving"}));

    // A wrong separator, a third coordinate, "nan", words or an empty string give no sheet at all.
    for (const char* unusable : {"45.5;-73.6", "45.5,-73.6,1 x", "nan,1", "north,south", ""}) {
        handle(ActionType::route, QString::fromLatin1(unusable));
        EXPECT_EQ(presentedOnTop(), nullptr) << unusable;
    }
}

// Without the maps program, either choice gives the same directions in the
// browser; only when the browser can't take them either is the user told.
TEST_F(ActionManagerHandOffsTest, RouteWithoutAMapsProgramGivesDirectionsOnTheWebOrSaysWhyNot)
{
    // Sized source view on `top`, for the toast to attach to.
    auto source = std::make_shared<platform::View>();
    source->setFrame({0, 0, 300, 200});
    top->view()->addSubview(source);
    struct Case {
        const char* choice;
        QStringList schemes;
        QString opened;     // empty: nothing
        bool alert;         // the error alert, else for nothing opened the toast
    };
    // With https, either choice opens directions on the web. With only http, one choice ends in an
    // error alert and the other in a toast.
    const Case cases[] = {
        {"Apple Maps", {"https"}, "https://www.openstreetmap.org/directions?engine=fossgis_osrm_car&route=%3B1.5,-2.25", false},
        {"Google Maps", {"https"}, "https://www.google.com/maps/dir/?api=1&destination=1.5,-2.25&travelmode=driving", false},
        {"Apple Maps", {"http"}, "", true},
        {"Google Maps", {"http"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " with " + c.schemes.join(',').toStdString());
        opener().recordForTesting(c.schemes);
        // The source view is set on the action, so the toast has a view to attach to.
        auto action = makeAction(ActionType::route, QStringLiteral("1.5,-2.25 Pier"));
        action->sourceView = source;
        manager().handle(action);
        choose(presentedOnTop(), QString::fromLatin1(c.choice));
        EXPECT_EQ(opened().join(' ').toStdString(), c.opened.toStdString());
        auto* alert = presentedOnTop();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->message(), L10n::cannotOpenAddress());
            choose(alert, "OK");
        }
        // The toast of the last case only.
        EXPECT_EQ(platform::Toast::current(source.get()) != nullptr, c.opened.isEmpty() && !c.alert);
    }
    // The attempt with the maps program's own scheme is logged even though it fails.
    EXPECT_TRUE(log.contains("comgooglemaps://"));
}

// Every hand-off that the desktop turns down says so in the app's words,
// where it used to end with a log line only.
TEST_F(ActionManagerHandOffsTest, EveryHandOffThatNothingTakesSaysSo)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        QString message;
    };
    // Each hand-off meets a desktop that takes only mailto and must answer with an error alert in
    // the app's words.
    const Case cases[] = {
        {"browser", [] { handle(ActionType::browser, QStringLiteral("example.test/a")); }, L10n::cannotOpenAddress()},
        {"submit", [] { handle(ActionType::submit, QStringLiteral("example.test/form?x=1")); }, L10n::cannotOpenAddress()},
        {"player", [] { handle(ActionType::player, QStringLiteral("https://media.test/b.mp3")); }, L10n::cannotOpenAddress()},
        {"message composer", [] { manager().sendSMS(QStringLiteral("555-123-4567"), QStringLiteral("Hi")); },
         L10n::notSupportSms(QStringLiteral("computer"))},
        {"dialler, gone since the call was confirmed",
         [this] {
             // The dialler is there when the call is asked and gone by the time it is confirmed.
             // The refusal must come from the confirmation's handler.
             opener().recordForTesting(allSchemes);
             handle(ActionType::call, QStringLiteral("555 123 4567"));
             opener().recordForTesting({"mailto"});
             choose(dynamic_cast<AlertController*>(navigation->presentedViewController()), "Yes");
         },
         L10n::notSupportCall(QStringLiteral("computer"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only mailto is available, so none of these hand-offs has a taker.
        opener().recordForTesting({"mailto"});
        c.act();
        EXPECT_TRUE(opened().isEmpty());
        auto* alert = presentedOnTop();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), L10n::error());
        EXPECT_EQ(alert->message(), c.message);
        choose(alert, "OK");
    }
}

// Addresses as people type them: a blank or an accented letter is encoded as a
// browser would, where the address used to be dropped without a word.
TEST_F(ActionManagerHandOffsTest, BrowserAndSubmitTakeAddressesWithBlanksAndAccents)
{
    // Blanks and accents are percent-encoded as UTF-8, and an accented host name becomes its
    // punycode form.
    const struct {
        ActionType type;
        const char* parameter;
        const char* opened;
    } cases[] = {
        {ActionType::browser, "example.test/a b", "http://example.test/a%20b"},
        {ActionType::browser, "https://example.test/caf\u00e9?q=cr\u00e8me br\u00fbl\u00e9e",
         "https://example.test/caf%C3%A9?q=cr%C3%A8me%20br%C3%BBl%C3%A9e"},
        {ActionType::browser, "http://\u00e4rzte.test/", "http://xn--rzte-koa.test/"},
        {ActionType::submit, "example.test/a b?x=1", "http://example.test/a%20b?x=1"},
        {ActionType::submit, "https://example.test/r\u00e9servation", "https://example.test/r%C3%A9servation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Set again for each case, because every case expects exactly one recorded address.
        opener().recordForTesting(allSchemes);
        handle(c.type, QString::fromUtf8(c.parameter));
        EXPECT_EQ(opened(), QStringList{QString::fromLatin1(c.opened)});
        EXPECT_EQ(presentedOnTop(), nullptr);
    }
}

TEST_F(ActionManagerHandOffsTest, ShareShowsTextsAddressesAndPictures)
{
    // Wider than the screen: it is shared whole.
    QImage pixels(3000, 2, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(home.dataPath() + "/pic.png"));
    ASSERT_TRUE(loadResourceTable({ResourceFixture::image("pic", "pic.png")}));

    // Returns the shared items, or none when no sheet came, and cancels any sheet so the next call
    // starts clean.
    const auto sharedItems = [&](const QString& parameter) {
        handle(ActionType::share, parameter);
        auto* sheet = presentedOnTop<platform::ActivityViewController>();
        std::vector<platform::ActivityItem> items = sheet ? sheet->activityItems() : std::vector<platform::ActivityItem>{};
        if (sheet)
            choose(sheet, platform::ActivityViewController::cancelTitle);
        return items;
    };

    auto items = sharedItems(QStringLiteral("hello world"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<QString>(items[0]), "hello world");
    items = sharedItems(QStringLiteral("https://example.test/a"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<QUrl>(items[0]), QUrl("https://example.test/a"));
    // The picture is found both with and without the "@".
    for (const char* picture : {"@pic", "pic"}) {
        items = sharedItems(QString::fromLatin1(picture));
        ASSERT_EQ(items.size(), 1u) << picture;
        auto image = std::get<std::shared_ptr<const platform::Image>>(items[0]);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixels().width(), 3000);
    }
    // "@" names only pictures.
    EXPECT_TRUE(sharedItems(QStringLiteral("@nothing")).empty());
}

TEST_F(ActionManagerHandOffsTest, PlayerOpensMediaAddressesOnly)
{
    ASSERT_TRUE(loadResourceTable({ResourceFixture::addressed(10, "intro", "https://media.test/intro.mp4")}));
    // "@intro" resolves to the resource's address. So does the JSON form, which drops one "@".
    handle(ActionType::player, QStringLiteral("@intro"));
    handle(ActionType::player, QStringLiteral("https://media.test/b.mp3"));
    handle(ActionType::player, QStringLiteral(R"({"resource": "@intro"})"));
    // JSON drops only the first "@".
    handle(ActionType::player, QStringLiteral(R"({"resource": "@@intro"})"));
    // An unknown resource opens nothing.
    handle(ActionType::player, QStringLiteral("@nothing"));
    // An address that would start some other program is refused.
    handle(ActionType::player, QStringLiteral("mailto:a@example.test"));
    // Blanks and accents are encoded as the browser action encodes them.
    handle(ActionType::player, QStringLiteral("https://media.test/my song.mp3"));
    handle(ActionType::player, QStringLiteral(" https://media.test/caf\u00e9 bar.mp3"));
    EXPECT_EQ(opened(), QStringList({"https://media.test/intro.mp4", "https://media.test/b.mp3",
                                     "https://media.test/intro.mp4", "https://media.test/my%20song.mp3",
                                     "https://media.test/caf%C3%A9%20bar.mp3"}));
    // Unreadable JSON opens nothing and is logged.
    handle(ActionType::player, QStringLiteral("{not json"));
    EXPECT_TRUE(log.contains("Could not read JSON."));
}
