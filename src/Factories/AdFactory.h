#pragma once

#include <functional>
#include <memory>

namespace platform {
class ImageView;
class View;
} // namespace platform

namespace player {

class SectionViewController;

// Where screens ask for ads. No ad network is called: banner areas stay
// empty and interstitials and video ads show nothing.
class AdFactory {
public:
    AdFactory() = delete;

    using BannerCompletion = std::function<void(std::shared_ptr<platform::View>)>;

    // No banner: returns none and never calls the completion.
    static std::shared_ptr<platform::View> adBannerView(const std::shared_ptr<SectionViewController>& viewController,
                                                        const BannerCompletion& completion);
    static void showInterstitial(const std::shared_ptr<SectionViewController>& viewController);
    static void showVideo(const std::shared_ptr<SectionViewController>& viewController);

    // A new view of the bundle's banner placeholder "PlovantaData/adfaldimore"
    // on black, fitted, clipped and taking touches; without an image when the
    // bundle lacks it.
    static std::shared_ptr<platform::ImageView> bannerPlaceholderView();
};

} // namespace player
