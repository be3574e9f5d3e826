/*
 * Stands in for ad delivery: banner, interstitial and video requests do nothing, and only
 * bannerPlaceholderView builds something, an image view filled from the bundle.
 */
#include "Factories/AdFactory.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/ImageView.h"

namespace player {

std::shared_ptr<platform::View> AdFactory::adBannerView(const std::shared_ptr<SectionViewController>&,
                                                        const BannerCompletion&)
{
    return nullptr;
}

void AdFactory::showInterstitial(const std::shared_ptr<SectionViewController>&) {}

void AdFactory::showVideo(const std::shared_ptr<SectionViewController>&) {}

std::shared_ptr<platform::ImageView> AdFactory::bannerPlaceholderView()
{
    auto view = std::make_shared<platform::ImageView>();
    // The sharpest picture the bundle has, as an image looked up by name would be.
    for (const char* name : {"adfaldimore@3x", "adfaldimore@2x", "adfaldimore"}) {
        const auto path =
            platform::Bundle::main().pathForResource(QString::fromLatin1(name), QStringLiteral("png"), QStringLiteral("PlovantaData"));
        // A file that is missing and a file that fails to load both move on to the next, smaller
        // scale.
        if (!path)
            continue;
        if (auto image = platform::Image::fromFile(*path)) {
            view->setImage(std::move(image));
            break;
        }
    }
    // The styling is applied whether or not an image was found, so the placeholder is always a
    // black, clipped box that takes touches.
    view->setBackgroundColor(platform::Color::black());
    view->setContentMode(platform::ContentMode::scaleAspectFit);
    view->setClipsToBounds(true);
    view->setUserInteractionEnabled(true);
    return view;
}

} // namespace player
