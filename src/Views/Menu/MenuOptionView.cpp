/*
 * Builds a menu option's view from its style and drives its pressed look and its action from
 * touches. The constructor nests a border or bottom line, a shading background and a wrapping
 * label inside one container, whose height is the base option height unless the label needs more.
 * touchesBegan switches to the pressed shadings, and touchesEnded or touchesCancelled switch back.
 * A touch that ends inside the bounds, grown by the platform's touch margin, runs the action
 * through handle. shadingOf and colorOf read the style entries that name shadings.
 */
#include "Views/Menu/MenuOptionView.h"

#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/ShadingManager.h"
#include "Factories/ShadingFactory.h"
#include "Model/Resource/FontResource.h"
#include "Platform/UI/Haptics.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Touch.h"
#include "Views/Shading/ShadingView.h"

namespace player {

namespace {

// This is the space between the label and the container's top, sides and bottom.
constexpr double labelInset = 5;
constexpr double borderWidth = 0.5;
constexpr double bottomLineHeight = 0.5;
// The base height yields to a long text (the label's compression resistance)
// but wins over a short text's hugging and over the low-priority wish of a
// menu's content view to be as tall as the screen, which would otherwise
// squeeze the options of a long list to fit.
constexpr float baseHeightPriority = 300;
constexpr float labelHuggingPriority = 200;

// The shading a style entry names; none without a style or for an absent entry (-1).
std::shared_ptr<Shading> shadingOf(const std::optional<MenuSectionStyle>& style, int MenuSectionStyle::*field)
{
    // For example, a style whose buttonShading is -1 gives no shading, so colorOf gives
    // std::nullopt as well.
    if (!style || (*style).*field == -1)
        return nullptr;
    return ShadingManager::sharedInstance().shading((*style).*field);
}

std::optional<platform::Color> colorOf(const std::optional<MenuSectionStyle>& style, int MenuSectionStyle::*field)
{
    auto shading = shadingOf(style, field);
    return shading ? shading->color() : std::nullopt;
}

} // namespace

MenuOptionView::MenuOptionView(const platform::Rect& frame) : platform::View(frame)
{
    setBackgroundColor(platform::Color::clear());
}

MenuOptionView::MenuOptionView(std::shared_ptr<MenuOption> menuOption, MenuType menuType)
    : menuOption_(std::move(menuOption))
{
    setUserInteractionEnabled(true);
    // Without an option or a style, every style lookup below gives nothing, and the label keeps
    // its default font and colour.
    const std::optional<MenuSectionStyle> style = menuOption_ ? menuOption_->style : std::nullopt;

    containerView_ = std::make_shared<platform::View>();
    containerView_->setUserInteractionEnabled(true);
    addSubview(containerView_);

    if (menuType == MenuType::list) {
        auto line = std::make_shared<platform::View>();
        line->setBackgroundColor(colorOf(style, &MenuSectionStyle::buttonBorderShading));
        containerView_->addSubview(line);
        line->makeConstraints([](platform::ConstraintMaker& make) {
            make.left().right().bottom().equalToSuperview();
            make.height().equalTo(bottomLineHeight);
        });
    } else {
        auto& layer = containerView_->layer();
        layer.setBorderWidth(borderWidth);
        layer.setBorderColor(colorOf(style, &MenuSectionStyle::buttonBorderShading));
        // Clipping keeps the background's square corners inside the rounded border.
        containerView_->setClipsToBounds(true);
        layer.setCornerRadius(cornerRadius(style));
    }

    backgroundView_ = ShadingFactory::shadingView(shadingOf(style, &MenuSectionStyle::buttonShading));
    containerView_->addSubview(backgroundView_);
    // With its edges pinned to the container, the background fills it however tall the label makes
    // it.
    backgroundView_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    label_ = std::make_shared<platform::Label>();
    if (style) {
        if (auto font = std::dynamic_pointer_cast<FontResource>(
                ResourceManager::sharedInstance().resource(style->fontResource)))
            label_->setFont(font->systemFont());
    }
    if (auto color = colorOf(style, &MenuSectionStyle::fontShading))
        label_->setTextColor(*color);
    label_->setTextAlignment(menuType == MenuType::list ? platform::TextAlignment::left
                                                        : platform::TextAlignment::center);
    label_->setText(menuOption_ && menuOption_->text ? *menuOption_->text : QString());
    label_->setUserInteractionEnabled(false);
    // Unlimited lines with word wrapping let a long text grow the label downward, and the option
    // with it.
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(platform::LineBreakMode::byWordWrapping);
    // A short text leaves the option at its base height, the text centred in it.
    label_->setContentHuggingPriority(labelHuggingPriority, platform::LayoutAxis::vertical);
    containerView_->addSubview(label_);
    label_->makeConstraints([](platform::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(labelInset);
        make.left().equalToSuperview().offset(labelInset);
        make.right().equalToSuperview().offset(-labelInset);
    });

    // The label is captured by raw pointer inside the closure; label_ keeps it alive.
    auto* label = label_.get();
    containerView_->makeConstraints([label](platform::ConstraintMaker& make) {
        make.edges().equalToSuperview();
        make.height().equalTo(Constants::Sizes::menuOptionHeight()).priority(baseHeightPriority);
        // The container's bottom follows the label's bottom plus the inset at full priority. With
        // a base height of 50, a label up to 50 - 2 * 5 = 40 high fits, and a taller text raises
        // the option past its base height.
        make.bottom().equalTo(label->bottomAnchor()).offset(labelInset);
    });
}

double MenuOptionView::cornerRadius(const std::optional<MenuSectionStyle>& style)
{
    const double round = style ? double(style->round) : 0.0;
    // For example, with a base height of 50, round 100 gives a radius of 25 (a pill), round 40
    // gives 10, and no style gives 0 (square corners).
    return Constants::Sizes::menuOptionHeight() / 2 * round / 100;
}

void MenuOptionView::showLook(bool pressed)
{
    // The callers shown reach this only with an option that has an action, so menuOption_ is set.
    const std::optional<MenuSectionStyle>& style = menuOption_->style;
    const auto backgroundField = pressed ? &MenuSectionStyle::activeButtonShading : &MenuSectionStyle::buttonShading;
    const auto borderField =
        pressed ? &MenuSectionStyle::activeButtonBorderShading : &MenuSectionStyle::buttonBorderShading;
    const auto fontField = pressed ? &MenuSectionStyle::activeFontShading : &MenuSectionStyle::fontShading;

    // A ShadingView background swaps its fill; a shading that is not a gradient becomes no fill.
    // Any other background takes the plain colour.
    if (auto* shadingView = dynamic_cast<ShadingView*>(backgroundView_.get()))
        shadingView->setShading(std::dynamic_pointer_cast<GradientShading>(shadingOf(style, backgroundField)));
    else
        backgroundView_->setBackgroundColor(colorOf(style, backgroundField));
    // In a list, the bottom line is not recoloured.
    containerView_->layer().setBorderColor(colorOf(style, borderField));
    // An absent colour is the label's default, not the colour of the other look.
    label_->setTextColor(colorOf(style, fontField).value_or(platform::Color::labelDefault()));
}

void MenuOptionView::touchesBegan(const platform::TouchSet&, platform::Event*)
{
    if (menuOption_ && menuOption_->action)
        showLook(true);
}

void MenuOptionView::touchesEnded(const platform::TouchSet& touches, platform::Event*)
{
    if (!menuOption_ || !menuOption_->action)
        return;
    showLook(false);
    // A no-operation action shows the press but does nothing else, not even the haptic tap.
    if (menuOption_->action->actionType == ActionType::noOperation)
        return;
    // A finger that slid away before it lifted has changed its mind.
    const auto margin = platform::controlTouchMargin;
    // Only the first touch is checked, in this view's coordinates, against the bounds grown by the
    // margin on every side.
    if (touches.empty() || !bounds().insetBy(-margin, -margin).contains((*touches.begin())->locationInView(this)))
        return;
    platform::ImpactFeedbackGenerator(platform::ImpactFeedbackGenerator::Style::light).impactOccurred();
    // The action may close the screen that owns this view and its option.
    auto self = weak_from_this().lock();
    auto action = menuOption_->action;
    handle(action);
}

void MenuOptionView::touchesCancelled(const platform::TouchSet&, platform::Event*)
{
    if (menuOption_ && menuOption_->action)
        showLook(false);
}

void MenuOptionView::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    // Only route and share actions get the source view, and they hold it as a weak reference.
    if (action->actionType == ActionType::route || action->actionType == ActionType::share)
        action->sourceView = weak_from_this();
    ActionManager::sharedInstance().handle(action);
}

} // namespace player
