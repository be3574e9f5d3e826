#include "Views/Element/ImageElementView.h"

#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/VariableManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Device.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Utils/PlovTableView.h"
#include "Utils/ViewSearch.h"

#include <QUrl>
#include <atomic>
#include <utility>

namespace player {

double preferredImageWidth(const Element& element)
{
    return platform::Screen::main().bounds().width() * element.perWidth / 100.0;
}

namespace {

std::shared_ptr<ImageResource> recordImageResource(const ImageElement& element)
{
    auto collection = CollectionManager::current();
    if (!element.ref || !collection)
        return nullptr;
    const auto type = collection->fieldTypes().constFind(*element.ref);
    if (type == collection->fieldTypes().constEnd())
        return nullptr;
    const auto value = collection->string(*element.ref);
    if (!value)
        return nullptr;
    switch (*type) {
    case FieldType::image:
        return std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(*value));
    case FieldType::remote: {
        const QUrl url(*value, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            return nullptr;
        return ImageResource::fromUrlString(*value);
    }
    default:
        return nullptr;
    }
}

} // namespace

std::shared_ptr<ImageResource> elementImageResource(const ImageElement& element)
{
    switch (element.sourceType) {
    case SourceType::res:
        return std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(element.ref));
    case SourceType::db:
        return recordImageResource(element);
    case SourceType::variable:
        return ImageResource::fromLocalFilePath(
            VariableManager::sharedInstance().getString(element.ref.value_or(QString())));
    default:
        return nullptr;
    }
}

namespace {

void fetch(const std::shared_ptr<ImageResource>& resource, const ImageElement& element,
           ImageResource::Completion completion, std::shared_ptr<platform::RequestTicket> ticket = nullptr)
{
    if (!resource) {
        completion(false, nullptr);
        return;
    }
    resource->image(preferredImageWidth(element), std::move(completion), std::move(ticket));
}

// Which picture a resource stands for: resources made anew for each fetch
// (addresses, files) are told apart by what they name.
QString pictureSource(const std::shared_ptr<ImageResource>& resource)
{
    if (!resource)
        return QString();
    return resource->name().value_or(QString()) + QChar(0x1f) + resource->imageUrlString().value_or(QString());
}

} // namespace

void elementImage(const ImageElement& element, ImageResource::Completion completion)
{
    fetch(elementImageResource(element), element, std::move(completion));
}

ImageElementView::ImageElementView(std::shared_ptr<Element> element) : ElementView(std::move(element))
{
    setClipsToBounds(true);
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(platform::ContentMode::scaleAspectFit);
    addSubview(imageView_);
    // Left, right and top pinned, no height until a picture comes.
    updateImageConstraints();

    auto indicator = std::make_shared<platform::ActivityIndicator>(platform::ActivityIndicatorStyle::gray);
    addSubview(indicator);
    indicator->makeConstraints([](platform::ConstraintMaker& make) { make.center().equalToSuperview(); });
    indicator->startAnimating();
    indicator_ = indicator;

    makeConstraints([&](platform::ConstraintMaker& make) {
        make.width().equalTo(indicator->widthAnchor()).priority(platform::LayoutPriority::defaultLow);
        make.height().equalTo(indicator->heightAnchor()).priority(platform::LayoutPriority::defaultLow);
        make.bottom().equalTo(imageView_->bottomAnchor()).priority(platform::LayoutPriority::defaultHigh);
    });

    auto image = imageElement();
    if (!image)
        return;
    const int fetch = ++fetches_;
    std::shared_ptr<ImageResource> resource;
    readOwnRecord([&] { resource = elementImageResource(*image); });
    source_ = pictureSource(resource);
    row_ = image->associatedRowPosition();
    fetchPicture(resource, [this, fetch](bool success, ImageResource::Picture picture, bool) {
        // The first answer ends the loading look even when a reload has overtaken it.
        if (auto indicator = indicator_.lock())
            indicator->removeFromSuperview();
        if (fetch != fetches_)
            return;
        setPicture(success ? picture : nullptr);
        // Before the view is in its row, the row is measured with the picture anyway.
        if (success && picture)
            layoutTableView();
    });
}

ImageElementView::~ImageElementView()
{
    if (waiting_ && ticket_)
        ticket_->letGo();
}

void ImageElementView::fetchPicture(const std::shared_ptr<ImageResource>& resource, Answer answer)
{
    auto image = imageElement();
    // The fetch it replaces is no longer wanted.
    if (waiting_ && ticket_)
        ticket_->letGo();
    ticket_ = std::make_shared<platform::RequestTicket>();
    ticket_->setPriority(fetchPriority(rowSight()));
    waiting_ = true;
    letGo_ = false;
    fetchAgain_ = false;
    const int fetch = fetches_;
    // A picture at hand (kept, or a file) is shown at once, so that a row is
    // never measured or drawn without a picture it already has.
    auto inCall = std::make_shared<std::atomic<bool>>(true);
    player::fetch(
        resource, *image,
        [this, alive = lifetime(), inCall, answer, fetch](bool success, ImageResource::Picture picture) {
            if (*inCall && platform::isMainThread()) {
                waiting_ = false;
                answer(success, std::move(picture), true);
                return;
            }
            platform::DispatchQueue::main().async([this, alive, answer, success, picture, fetch] {
                if (alive.expired())
                    return;
                if (fetch == fetches_) {
                    waiting_ = false;
                    // Let go of as its row left: no failure to show, only a
                    // fetch to make again once the row is back.
                    if (!success && letGo_) {
                        if (rowSight() == platform::TableViewCellSight::left)
                            fetchAgain_ = true;
                        else
                            reloadImage();
                        return;
                    }
                }
                answer(success, picture, false);
            });
        },
        ticket_);
    *inCall = false;
}

void ImageElementView::rowSightChanged(platform::TableViewCellSight sight)
{
    ElementView::rowSightChanged(sight);
    if (sight == platform::TableViewCellSight::left) {
        if (waiting_ && ticket_) {
            ticket_->letGo();
            letGo_ = true;
        }
        return;
    }
    if (std::exchange(fetchAgain_, false)) {
        reloadImage();
        return;
    }
    if (waiting_ && ticket_ && !letGo_)
        ticket_->setPriority(fetchPriority(sight));
}

std::shared_ptr<ImageElement> ImageElementView::imageElement() const
{
    return std::dynamic_pointer_cast<ImageElement>(element());
}

void ImageElementView::reloadImage()
{
    auto image = imageElement();
    if (!image)
        return;
    // Bound again, its row is at least near.
    if (rowSight() == platform::TableViewCellSight::left)
        ElementView::rowSightChanged(platform::TableViewCellSight::near);
    const int fetch = ++fetches_;
    const int row = image->associatedRowPosition();
    // A list row may have been measured before its picture came, in a cell
    // that went to another row before it came: a row handed to this view is
    // measured again once its picture is in.
    const bool anotherRow = row != row_;
    row_ = row;
    std::shared_ptr<ImageResource> resource;
    readOwnRecord([&] { resource = elementImageResource(*image); });
    if (const QString source = pictureSource(resource); source != source_) {
        // Another record's picture is not shown while this one's comes; its
        // room stays, so that the row keeps its height meanwhile, unless no
        // picture will come.
        if (resource)
            imageView_->setImage(nullptr);
        else
            setPicture(nullptr);
        source_ = source;
    }
    fetchPicture(resource, [this, fetch, row, anotherRow](bool success, ImageResource::Picture picture, bool atOnce) {
        // The first fetch's answer may never have come: it was let go of.
        if (auto indicator = indicator_.lock())
            indicator->removeFromSuperview();
        auto image = imageElement();
        if (fetch != fetches_ || !image || image->associatedRowPosition() != row)
            return;
        // At once, the view's list row is still being bound: it hears of the
        // change once it is in place.
        auto measureRow = [this, atOnce] {
            if (!atOnce) {
                layoutTableView();
                return;
            }
            platform::DispatchQueue::main().async([this, alive = lifetime()] {
                if (!alive.expired())
                    layoutTableView();
            });
        };
        const auto previous = imageView_->image();
        if (!success || !picture) {
            const bool hadRoom = appliedRatio_.value_or(0) > 0;
            setPicture(nullptr);
            if (hadRoom || anotherRow)
                measureRow();
            return;
        }
        if (previous && previous->size() == picture->size() && !anotherRow) {
            imageView_->setImage(picture); // same size: no layout pass
            return;
        }
        setPicture(picture);
        measureRow();
    });
}

void ImageElementView::layoutTableView()
{
    rowContentResized();
    // A row wholly in sight takes its new height at once; the others at the
    // table's next layout pass, which keeps the rows in sight where they are.
    auto* table = superviewOf<PlovTableView>(*this);
    auto* cell = table ? superviewOf<platform::TableViewCell>(*this) : nullptr;
    const auto path = cell ? table->indexPath(*cell) : std::nullopt;
    if (path && table->bounds().contains(table->rectForRow(*path)))
        table->layoutIfNeeded();
}

void ImageElementView::setPicture(ImageResource::Picture picture)
{
    imageView_->setImage(std::move(picture));
    updateImageConstraints();
}

void ImageElementView::layoutSubviews()
{
    // A picture cleared for another record's keeps its room until that one comes.
    if (imageView_->image() || !appliedRatio_)
        updateImageConstraints();
    ElementView::layoutSubviews();
}

void ImageElementView::updateImageConstraints()
{
    const auto& picture = imageView_->image();
    double ratio = 0;
    if (picture && picture->size().width > 0)
        ratio = picture->size().height / picture->size().width;
    // Remade only when the ratio changes, so layout passes don't churn the solver.
    if (appliedRatio_ == ratio)
        return;
    appliedRatio_ = ratio;
    imageView_->remakeConstraints([&](platform::ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        make.height().equalTo(imageView_->widthAnchor()).multipliedBy(ratio);
    });
    setNeedsLayout();
}

} // namespace player
