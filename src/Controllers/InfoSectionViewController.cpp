/*
 * Places the info section's element tree, built by ElementFactory, as the scroll view's only
 * content. Nothing is added when the section, its main container, the scroll view or the built
 * view is missing.
 */
#include "Controllers/InfoSectionViewController.h"

#include "Factories/ElementFactory.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

void InfoSectionViewController::loadView()
{
    SectionViewController::loadView();
    auto info = infoSection();
    auto content = info && info->mainContainer && contentScrollView ? ElementFactory::elementView(info->mainContainer)
                                                                    : nullptr;
    if (!content)
        return;
    contentScrollView->addSubview(content);
    platform::View* root = view().get();
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        // The content's size is the scrollable area; its width keeps it from scrolling sideways.
        make.leading().trailing().top().bottom().equalToSuperview();
        make.width().equalTo(root->safeAreaLayoutGuide()->widthAnchor());
    });
}

} // namespace player
