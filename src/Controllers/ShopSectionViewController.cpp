#include "Controllers/ShopSectionViewController.h"

#include "Constants/Constants.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Model/App.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/NavigationController.h"

#include <QJsonArray>

namespace player {

namespace {

std::optional<QString> paymentAddressOverride;

std::optional<qint64> currentKey(CollectionResource& collection)
{
    const SqlCell key = collection.value(QStringLiteral("plovID"));
    if (key && std::holds_alternative<qint64>(*key))
        return std::get<qint64>(*key);
    return std::nullopt;
}

// Moves the cursor to the record of that key; to the first row when it is not in the result.
void seekToKey(CollectionResource& collection, const std::optional<qint64>& key)
{
    if (key)
        for (int row = 0; row < collection.count(); ++row) {
            collection.seek(row);
            if (currentKey(collection) == key)
                return;
        }
    collection.goToStart();
}

} // namespace

QString ShopSectionViewController::payPalNewWSURL()
{
    return paymentAddressOverride.value_or(
        QStringLiteral("https://" PLAYER_PAYMENT_HOST
                       "/paypal/mec/setCheckout.php?urlOk=http://ReturnURL&urlKo=http://CancelURL"));
}

void ShopSectionViewController::setPayPalNewWSURLForTesting(const std::optional<QString>& url)
{
    paymentAddressOverride = url;
}

ShopSectionViewController::ShopSectionViewController(std::shared_ptr<Section> section)
    : DataViewSectionViewController(std::move(section))
{
}

std::shared_ptr<ShopSection> ShopSectionViewController::shopSection() const
{
    return std::dynamic_pointer_cast<ShopSection>(section);
}

std::shared_ptr<CollectionResource> ShopSectionViewController::collection() const
{
    auto s = shopSection();
    return s ? s->collection() : nullptr;
}

CollectionFilterList ShopSectionViewController::queryFilters() const
{
    // Back on the cart, the cart's own filter still holds.
    CollectionFilterList filters = DataViewSectionViewController::queryFilters();
    if (cartFilterInForce_ && cartFilter_)
        filters.push_back(cartFilter_);
    return filters;
}

void ShopSectionViewController::loadView()
{
    DataViewSectionViewController::loadView();
    if (auto c = collection())
        c->createTrigger(QStringLiteral("my_update_subtotal"), amountField,
                         subtotalField + QStringLiteral(" = (new.") + amountField + QStringLiteral(" * old.")
                             + priceField + QStringLiteral(")"));
}

void ShopSectionViewController::viewWillAppear(bool animated)
{
    DataViewSectionViewController::viewWillAppear(animated);
    ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                              {ActionType::buy, ActionType::unbuy, ActionType::cart, ActionType::checkout});
}

void ShopSectionViewController::viewWillDisappear(bool animated)
{
    DataViewSectionViewController::viewWillDisappear(animated);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

void ShopSectionViewController::recordPosition()
{
    auto c = collection();
    if (!c)
        return;
    // An empty result has no product: the one recorded before stays.
    if (const auto key = currentKey(*c))
        actualSelectedItem = key;
}

void ShopSectionViewController::postSet()
{
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
}

void ShopSectionViewController::handle(const std::shared_ptr<Action>& action)
{
    if (!action)
        return;
    const bool cartOnTop = currentDataView && currentDataView->dataViewId == cartDataViewName;
    switch (action->actionType) {
    case ActionType::buy:
    case ActionType::unbuy:
        recordPosition();
        buy(action->actionType == ActionType::buy);
        return;
    case ActionType::cart:
        recordPosition();
        if (!cartOnTop)
            push(cartDataViewName);
        return;
    case ActionType::checkout:
        recordPosition();
        pay();
        return;
    default:
        // The four kinds above never go back to the dispatcher: it would bring them here again.
        DataViewSectionViewController::handle(action);
        recordPosition();
        return;
    }
}

void ShopSectionViewController::buy(bool adding)
{
    if (auto c = collection()) {
        if (adding) {
            c->addValue(1, amountField);
        } else {
            // Nothing to take out of the cart: amounts never go below 0.
            const auto amount = c->doubleValue(amountField);
            if (!amount || *amount <= 0)
                return;
            if (*amount >= 1)
                c->addValue(-1, amountField);
            else
                c->setValue(QStringLiteral("0"), amountField);
        }
    }
    if (currentDataView && currentDataView->dataViewId == cartDataViewName)
        postSet();
    else
        push(cartDataViewName);
}

void ShopSectionViewController::leaveCart()
{
    cartFilterInForce_ = false;
    auto c = collection();
    auto s = shopSection();
    if (c && s)
        c->setFilters(s->filters);
    // The product chosen is current before any view redraws on "Set".
    if (c)
        seekToKey(*c, actualSelectedItem);
    postSet();
}

void ShopSectionViewController::push(const std::optional<QString>& dataViewId)
{
    const bool keepsCart = dataViewId == cartDataViewName || dataViewId == transactionOKDataViewName
        || dataViewId == transactionKODataViewName;
    if (cartFilterInForce_ && !keepsCart) {
        // The product chosen in the cart is the one the next view shows.
        recordPosition();
        leaveCart();
    } else if (dataViewId == cartDataViewName && !cartFilterInForce_) {
        if (auto c = collection()) {
            cartFilter_ = CollectionFilter::make(amountField, CollectionOperator::moreThan, QStringLiteral("0"));
            cartFilterInForce_ = true;
            c->addFilter(cartFilter_);
        }
    }
    DataViewSectionViewController::push(dataViewId);
}

bool ShopSectionViewController::goBack()
{
    const std::optional<QString> previous = previousDataView ? previousDataView->dataViewId : std::nullopt;
    const bool keepsCart = previous == cartDataViewName || previous == transactionOKDataViewName
        || previous == transactionKODataViewName;
    if (cartFilterInForce_ && !keepsCart)
        leaveCart();
    return DataViewSectionViewController::goBack();
}

std::optional<QJsonObject> ShopSectionViewController::checkout(const QString& appId, const QString& currency)
{
    auto c = collection();
    if (!c)
        return std::nullopt;
    QJsonArray items;
    double total = 0;
    // Items and total come from the same rows: the products in the cart.
    for (int row = 0; row < c->count(); ++row) {
        const auto name = c->string(nameField, row);
        const auto price = c->string(priceField, row);
        const auto amount = c->intValue(amountField, row);
        const auto reference = c->string(referenceField, row);
        const auto subtotal = c->doubleValue(subtotalField, row);
        if (!name || !price || !amount || !reference || !subtotal || *amount <= 0)
            continue;
        items.append(QJsonObject{{QStringLiteral("name"), *reference},
                                 {QStringLiteral("desc"), *name},
                                 {QStringLiteral("quantity"), *amount},
                                 {QStringLiteral("amount"), *price}});
        total += *subtotal;
    }
    if (items.isEmpty())
        return std::nullopt;
    return QJsonObject{{QStringLiteral("idApp"), appId},
                       {QStringLiteral("amount"), total},
                       {QStringLiteral("currency"), currency},
                       {QStringLiteral("items"), items}};
}

void ShopSectionViewController::pay()
{
    auto c = collection();
    auto s = shopSection();
    const auto appId = App::sharedInstance().appId();
    const QUrl address(payPalNewWSURL());
    if (!c || !s || !s->currency || !appId || !address.isValid() || address.isRelative()) {
        LOG_ERROR(QStringLiteral("Checkout needs the shop's collection and currency, the app's id and the payment "
                                 "server's address."));
        showAlert(L10n::paymentUnavailable());
        return;
    }
    // What is paid is what the cart shows.
    if (!cartFilterInForce_)
        push(cartDataViewName);
    const auto items = checkout(*appId, *s->currency);
    if (!items) {
        showAlert(L10n::cartEmpty());
        return;
    }
    auto* root = navigationController();
    if (!root)
        return;
    auto page = std::make_shared<PayPalViewController>(address, *items);
    page->delegate = std::dynamic_pointer_cast<PayPalViewControllerDelegate>(shared_from_this());
    root->present(page, true);
}

void ShopSectionViewController::emptyCart()
{
    auto c = collection();
    if (!c)
        return;
    // Rows move as each write runs the query again: the records are found by key.
    std::vector<qint64> keys;
    for (int row = 0; row < c->count(); ++row) {
        CollectionResource::ScopedSeek onRow(c, row);
        const auto amount = c->doubleValue(amountField);
        const auto key = currentKey(*c);
        if (amount && *amount != 0 && key)
            keys.push_back(*key);
    }
    const auto chosen = currentKey(*c);
    for (qint64 key : keys) {
        seekToKey(*c, key);
        if (currentKey(*c) == key)
            c->setValue(QStringLiteral("0"), amountField);
    }
    seekToKey(*c, chosen);
    postSet();
}

void ShopSectionViewController::showAlert(const QString& message)
{
    platform::ViewController* presenter = navigationController();
    if (!presenter)
        presenter = this;
    if (presenter->presentedViewController() || !presenter->window())
        return;
    auto alert = platform::AlertController::make(L10n::error(), message, platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
    presenter->present(alert, true);
}

void ShopSectionViewController::paypalPaymentCompleted(PayPalViewController& page)
{
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    page.dismiss(true, [weakSelf] {
        auto self = std::static_pointer_cast<ShopSectionViewController>(weakSelf.lock());
        if (!self)
            return;
        // Paid: the same cart must not be paid again.
        self->emptyCart();
        self->push(transactionOKDataViewName);
    });
}

void ShopSectionViewController::paypalPaymentCancelled(PayPalViewController& page)
{
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    page.dismiss(true, [weakSelf] {
        if (auto self = std::static_pointer_cast<ShopSectionViewController>(weakSelf.lock()))
            self->push(transactionKODataViewName);
    });
}

} // namespace player
