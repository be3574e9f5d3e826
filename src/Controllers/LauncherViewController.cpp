/*
 * Runs the launch screen. loadView builds a white, full-screen root with a ring, and viewDidLoad
 * starts loading the bundled app file through App::createInstance. Loading reports percentages to
 * progressed and its result to finished, and each of these queues its ring animation on the main
 * queue. On success the ring fills and then the start section opens; on failure the ring drains
 * and an error alert appears. A busy token taken when loading starts is released at the end of
 * either outcome.
 */
#include "Controllers/LauncherViewController.h"

#include "Generated/L10n.h"
#include "Managers/SectionManager.h"
#include "Managers/StatisticsManager.h"
#include "Model/App.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Device.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/WebView.h"

namespace player {

namespace {

constexpr double ringSide = 120;
constexpr double progressSeconds = 0.2;
constexpr double failureSeconds = 1.0;

QString orDash(const std::optional<QString>& text) { return text.value_or(QStringLiteral("-")); }

} // namespace

LauncherViewController::LauncherViewController() = default;

void LauncherViewController::loadView()
{
    const QSizeF size = platform::Screen::main().bounds();
    auto root = std::make_shared<platform::View>(platform::Rect(0, 0, size.width(), size.height()));
    root->setBackgroundColor(platform::Color::whiteColor());
    auto ring = std::make_shared<platform::ProgressRing>();
    root->addSubview(ring);
    circularProgressRingView = ring;
    setView(root);
    // Called directly, so the ring gets its centred frame before the first layout pass.
    viewDidLayoutSubviews();
}

void LauncherViewController::viewDidLayoutSubviews()
{
    auto ring = circularProgressRingView.lock();
    auto* root = viewIfLoaded();
    if (!ring || !root)
        return;
    const auto bounds = root->bounds();
    // For example, a 390×844 root places the 120-point ring at (135, 362).
    ring->setFrame(platform::Rect(bounds.midX() - ringSide / 2, bounds.midY() - ringSide / 2, ringSide, ringSide));
}

void LauncherViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    const auto path = platform::Bundle::main().pathForResource(QStringLiteral("app"), QStringLiteral("dat"),
                                                               QStringLiteral("PlovantaData"));
    // The screen stays alive until loading has reported its end.
    auto self = std::static_pointer_cast<LauncherViewController>(shared_from_this());
    // Taken before loading begins, so no part of loading runs without it.
    loading_ = platform::Application::beginBusy();
    App::createInstance(
        path, [self](float percent) { self->progressed(percent); }, nullptr,
        [self](bool loaded) { self->finished(loaded); });
}

void LauncherViewController::progressed(float percent)
{
    // The log line runs on the calling thread. The ring animation is queued on the main queue,
    // where views are touched.
    LOG_INFO(QStringLiteral("Decoding progress: ") + QString::asprintf("%.2f", double(percent)) + QStringLiteral(" %"));
    auto self = std::static_pointer_cast<LauncherViewController>(shared_from_this());
    platform::DispatchQueue::main().async([self, percent] { self->animateRing(percent, progressSeconds, {}); });
}

void LauncherViewController::finished(bool loaded)
{
    auto self = std::static_pointer_cast<LauncherViewController>(shared_from_this());
    if (loaded) {
        platform::DispatchQueue::main().async([self] {
            // What the engine can ready away from the main thread starts now, beside the ring.
            if (SectionManager::sharedInstance().showsWebPages())
                platform::WebView::preloadEngine();
            // Weak: the ring that keeps this completion belongs to the screen.
            std::weak_ptr<LauncherViewController> weakSelf = self;
            // The completion runs once the ring reaches its maximum over 0.2 s, or at once if
            // there is no ring. It captures the screen only weakly.
            self->animateRing(platform::ProgressRing::maxValue, progressSeconds, [weakSelf] {
                const auto& app = App::sharedInstance();
                LOG_INFO(QStringLiteral("App loaded correctly: ") + orDash(app.name()) + QStringLiteral(" version=")
                         + orDash(app.version()) + QStringLiteral(" id=") + orDash(app.appId()));
                // A push message may have opened a section meanwhile.
                auto& sections = SectionManager::sharedInstance();
                if (!sections.currentSection())
                    sections.openStartSection();
                // Once the start section shows: its first page then opens as fast as later ones.
                if (sections.showsWebPages())
                    platform::WebView::prepareEngineWhenIdle();
                StatisticsManager::registerAppForStatistics();
                if (auto self = weakSelf.lock())
                    self->loading_.reset();
            });
        });
        return;
    }
    // On failure, the ring sinks to its minimum over a full second before the alert appears. The
    // alert uses the same localized text as both title and message, and has a single cancel
    // button.
    LOG_ERROR(QStringLiteral("Could not load the app."));
    platform::DispatchQueue::main().async([self] {
        self->animateRing(platform::ProgressRing::minValue, failureSeconds, [self] {
            auto alert = platform::AlertController::make(L10n::decodeError(), L10n::decodeError(),
                                                         platform::AlertControllerStyle::alert);
            alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
            self->present(alert, true);
            // Dropping the token here as well means both outcomes end the busy state.
            self->loading_.reset();
        });
    });
}

void LauncherViewController::animateRing(double value, double seconds, std::function<void()> completion)
{
    if (auto ring = circularProgressRingView.lock()) {
        ring->startProgress(value, seconds, std::move(completion));
        return;
    }
    // Running the completion without a ring keeps both outcomes reachable when the ring is gone.
    if (completion)
        completion();
}

} // namespace player
