#include "Controllers/ShopSectionViewController.h"

#include "Constants/Constants.h"
#include "Controllers/SectionNavigationController.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/NavigationController.h"

#include <QJsonArray>

#include <cmath>
#include <utility>

namespace player {

namespace {

std::optional<QString> paymentAddressOverride;

// One payment of a shop's cart, from its page's opening to its end. What it
// ends with goes to the shop: the products paid for leave the cart, and the
// transaction view shows on the shop's screen in front, now or later.
class ShopPayment : public PayPalViewControllerDelegate {
public:
    ShopPayment(std::shared_ptr<ShopSection> shop, std::vector<qint64> paid,
                const std::shared_ptr<PayPalViewController>& page)
        : shop_(std::move(shop)), paid_(std::move(paid)), page_(page)
    {
    }

    // The page holds its delegate weakly: each payment keeps itself here
    // until its page has ended it or gone.
    static void keep(const std::shared_ptr<ShopPayment>& payment)
    {
        std::erase_if(open(), [](const auto& p) { return p->page_.expired(); });
        open().push_back(payment);
    }

    void paypalPaymentCompleted(PayPalViewController& page) override { end(page, true); }
    void paypalPaymentCancelled(PayPalViewController& page) override { end(page, false); }

private:
    static std::vector<std::shared_ptr<ShopPayment>>& open()
    {
        static std::vector<std::shared_ptr<ShopPayment>> payments;
        return payments;
    }

    void end(PayPalViewController& page, bool paid)
    {
        std::shared_ptr<ShopPayment> self;
        std::erase_if(open(), [&](const auto& p) { return p.get() == this && (self = p); });
        if (auto* presenter = page.presentingViewController())
            presenter->dismiss(true);
        if (paid)
            takeOutOfCart();
        ShopSectionViewController::showOutcome(shop_, paid ? ShopSectionViewController::transactionOKDataViewName
                                                           : ShopSectionViewController::transactionKODataViewName);
    }

    // By key: rows move as each write runs the query again, and the result
    // may be another screen's by now.
    void takeOutOfCart()
    {
        auto c = shop_->collection();
        if (!c)
            return;
        const auto chosen = c->currentKey();
        for (qint64 key : paid_)
            c->setValueOfRecord(QStringLiteral("0"), ShopSectionViewController::amountField, key);
        if (chosen)
            c->standOnKey(*chosen);
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    }

    std::shared_ptr<ShopSection> shop_;
    std::vector<qint64> paid_;
    std::weak_ptr<PayPalViewController> page_;
};

// Whether a host that reads the JSON number as a double gets the same figure
// back at its own decimals.
bool readsBackExactly(const Decimal& total)
{
    const QString written = total.toString();
    const qsizetype point = written.indexOf(u'.');
    const int decimals = point < 0 ? 0 : int(written.size() - point - 1);
    return QString::number(total.toDouble(), 'f', decimals) == written;
}

// Where the outcome of a payment waits across a quit for its shop's screen.
QString outcomeKey(const ShopSection& shop)
{
    return QStringLiteral("shopUnshownOutcome.") + QString::number(shop.sectionId);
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
    auto s = shopSection();
    if (!s)
        return;
    // One kept from before a quit, when this start has none of its own.
    auto& defaults = platform::UserDefaults::standard();
    if (!s->unshownOutcome)
        s->unshownOutcome = defaults.string(outcomeKey(*s));
    if (!s->unshownOutcome)
        return;
    defaults.remove(outcomeKey(*s));
    // An app changed since may no longer have the view.
    if (const QString outcome = *std::exchange(s->unshownOutcome, std::nullopt); s->dataView(outcome))
        push(outcome);
}

void ShopSectionViewController::showOutcome(const std::shared_ptr<ShopSection>& shop, const QString& dataViewId)
{
    // Without the view the page closes and nothing more happens.
    if (!shop || !shop->dataView(dataViewId))
        return;
    auto navigation = SectionManager::sharedInstance().navigationController();
    auto* screen = navigation ? dynamic_cast<ShopSectionViewController*>(navigation->topViewController()) : nullptr;
    auto& defaults = platform::UserDefaults::standard();
    if (screen && screen->section && screen->section->sectionId == shop->sectionId) {
        shop->unshownOutcome.reset();
        defaults.remove(outcomeKey(*shop));
        screen->push(dataViewId);
        return;
    }
    LOG_INFO(QStringLiteral("The payment has ended while its shop is not shown: ") + dataViewId
             + QStringLiteral(" shows when the shop is next shown."));
    shop->unshownOutcome = dataViewId;
    // A quit before then would lose the only word the user gets of a payment.
    defaults.set(outcomeKey(*shop), dataViewId);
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
    if (const auto key = c->currentKey())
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
    // In the cart the cursor walks the cart's products: the product to come
    // back to is the one of the screen the cart was opened from.
    if (!cartFilterInForce_)
        recordPosition();
    switch (action->actionType) {
    case ActionType::buy:
    case ActionType::unbuy:
        buy(action->actionType == ActionType::buy);
        return;
    case ActionType::cart:
        if (!cartOnTop)
            push(cartDataViewName);
        return;
    case ActionType::checkout:
        pay();
        return;
    default:
        // The four kinds above never go back to the dispatcher: it would bring them here again.
        DataViewSectionViewController::handle(action);
        if (!cartFilterInForce_)
            recordPosition();
        return;
    }
}

void ShopSectionViewController::buy(bool adding)
{
    if (auto c = collection()) {
        // Amounts step between whole numbers: a part of a unit (2.5 written
        // by a set) goes to the next whole number up or down.
        const auto amount = c->doubleValue(amountField);
        if (adding) {
            if (!amount || *amount == std::floor(*amount))
                c->addValue(1, amountField);
            else
                c->setValue(QString::number(std::floor(*amount) + 1, 'f', 0), amountField);
        } else {
            // Nothing to take out of the cart: amounts never go below 0.
            if (!amount || *amount <= 0)
                return;
            if (*amount == std::floor(*amount))
                c->addValue(-1, amountField);
            else
                c->setValue(QString::number(std::ceil(*amount) - 1, 'f', 0), amountField);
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
    if (c)
        c->setCartFilter(nullptr);
    // The product chosen is current before any view redraws on "Set".
    if (c) {
        if (actualSelectedItem)
            c->standOnKey(*actualSelectedItem);
        else
            c->goToStart();
    }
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
        recordPosition();
        if (auto c = collection()) {
            cartFilter_ = CollectionFilter::make(amountField, CollectionOperator::moreThan, QStringLiteral("0"));
            cartFilterInForce_ = true;
            c->setCartFilter(cartFilter_);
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

std::optional<ShopSectionViewController::Checkout> ShopSectionViewController::checkout(const QString& appId,
                                                                                     const QString& currency,
                                                                                     QString* refusal)
{
    auto c = collection();
    if (!c)
        return std::nullopt;
    QJsonArray items;
    Decimal total;
    std::vector<qint64> keys;
    const int minorUnits = currencyMinorUnits(currency);
    // Items and total come from the same rows: the products in the cart.
    for (int row = 0; row < c->count(); ++row) {
        const auto amount = c->doubleValue(amountField, row);
        if (!amount || *amount <= 0)
            continue;
        const auto name = c->string(nameField, row);
        const auto reference = c->string(referenceField, row);
        // The database would charge text as 0 or a leading part of it ("1,5"
        // as 1), and a figure past a double's range as infinite.
        const auto figure = c->doubleValue(priceField, row);
        if (!figure || !std::isfinite(*figure)) {
            const QString product = name.value_or(reference.value_or(QString::number(c->keyAt(row).value_or(0))));
            LOG_ERROR(QStringLiteral("Checkout refused: a product's price is not a number."));
            *refusal = L10n::cartPriceNotANumber(product);
            return std::nullopt;
        }
        const auto price = c->string(priceField, row);
        const auto subtotal = c->doubleValue(subtotalField, row);
        const auto key = c->keyAt(row);
        // The cart shows and counts such a product: left out, it would stay
        // in the cart unpaid after a payment said to be whole.
        const auto given = [](const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); };
        if (!given(name) || !given(reference)) {
            LOG_ERROR(QStringLiteral("Checkout refused: a product in the cart has no name or no reference."));
            *refusal = given(name) ? L10n::cartProductWithoutReference(*name)
                                   : L10n::cartProductWithoutName(given(reference) ? *reference
                                                                                  : u'#' + QString::number(key.value_or(0)));
            return std::nullopt;
        }
        if (!price || !subtotal || !key)
            continue;
        // The payment server can charge no part of the currency's smallest
        // unit: it would round a figure the user never saw.
        if (const int places = Decimal::fromDouble(*figure).decimalPlaces(); places > minorUnits) {
            LOG_ERROR(QStringLiteral("Checkout refused: a product's price is finer than the currency's smallest unit."));
            *refusal = L10n::cartPriceFinerThanCurrency(name.value_or(QString()), *price, currency);
            return std::nullopt;
        }
        // A quantity is a whole number of units: a part of one would be
        // charged in the total and left out of the item. Past 2^53 a double
        // holds no exact count either.
        if (*amount != std::floor(*amount) || *amount >= 9007199254740992.0) {
            *refusal = L10n::cartFractionalAmount();
            return std::nullopt;
        }
        items.append(QJsonObject{{QStringLiteral("name"), *reference},
                                 {QStringLiteral("desc"), *name},
                                 {QStringLiteral("quantity"), qint64(*amount)},
                                 {QStringLiteral("amount"), *price}});
        total += Decimal::fromDouble(*subtotal);
        keys.push_back(*key);
    }
    if (items.isEmpty()) {
        *refusal = L10n::cartEmpty();
        return std::nullopt;
    }
    if (total.toDouble() <= 0) {
        LOG_INFO(QStringLiteral("Checkout: the cart's total is not above 0; nothing to pay."));
        *refusal = L10n::cartNothingToPay();
        return std::nullopt;
    }
    // The server reads the total as a double: past what one holds at the
    // total's own decimals, it would charge another figure.
    if (!total.isExact() || !readsBackExactly(total)) {
        LOG_ERROR(QStringLiteral("The cart's total has more digits than a payment carries exactly."));
        *refusal = L10n::cartTotalTooLong();
        return std::nullopt;
    }
    return Checkout{QJsonObject{{QStringLiteral("idApp"), appId},
                                {QStringLiteral("amount"), total.toDouble()},
                                {QStringLiteral("currency"), currency},
                                {QStringLiteral("items"), items}},
                    total, std::move(keys)};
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
    if (checkoutPending_)
        return;
    checkoutPending_ = true;
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    // A cart read in part would be paid in part: the whole of it first.
    c->whenComplete([weakSelf, appId = *appId, currency = *s->currency, address](bool whole) {
        auto self = std::static_pointer_cast<ShopSectionViewController>(weakSelf.lock());
        if (!self)
            return;
        self->checkoutPending_ = false;
        // Left the cart meanwhile: what it would pay is no longer what the user chose.
        if (!self->cartFilterInForce_)
            return;
        if (!whole) {
            LOG_ERROR(QStringLiteral("Checkout needs every product of the cart, and part of them could not be read."));
            self->showAlert(L10n::cartUnreadable());
            return;
        }
        QString refusal;
        auto paying = self->checkout(appId, currency, &refusal);
        if (!paying) {
            self->showAlert(refusal);
            return;
        }
        auto* root = self->navigationController();
        if (!root)
            return;
        auto page = std::make_shared<PayPalViewController>(address, paying->object, paying->total.toString());
        auto payment = std::make_shared<ShopPayment>(self->shopSection(), std::move(paying->keys), page);
        page->delegate = payment;
        root->present(page, true);
        if (page->presentingViewController())
            ShopPayment::keep(payment);
    });
}

void ShopSectionViewController::emptyCart()
{
    auto c = collection();
    if (!c)
        return;
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    // Every product of the result, not those read so far.
    c->whenComplete([weakSelf](bool whole) {
        auto self = std::static_pointer_cast<ShopSectionViewController>(weakSelf.lock());
        auto c = self ? self->collection() : nullptr;
        if (!c)
            return;
        if (!whole)
            LOG_ERROR(QStringLiteral("Part of the cart could not be read: only the products read are taken out of it."));
        std::vector<qint64> keys;
        for (int row = 0; row < c->count(); ++row) {
            const auto amount = c->doubleValue(amountField, row);
            const auto key = c->keyAt(row);
            if (amount && *amount != 0 && key)
                keys.push_back(*key);
        }
        const auto chosen = c->currentKey();
        // Rows move as each write runs the query again: the records are written by key.
        for (qint64 key : keys)
            c->setValueOfRecord(QStringLiteral("0"), amountField, key);
        if (chosen)
            c->standOnKey(*chosen);
        else
            c->goToStart();
        postSet();
    });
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

} // namespace player
