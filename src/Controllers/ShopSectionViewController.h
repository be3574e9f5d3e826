#pragma once

#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/PayPalViewController.h"
#include "Utils/Decimal.h"

#include <QJsonObject>
#include <vector>

namespace player {

// A data-view section whose collection holds the shop's products. The cart is
// the products' "amount" column; a trigger keeps "subtotal" at amount times
// price. Takes buy, unbuy, cart and checkout while shown; the data view
// "cart" lists the products whose amount is above 0, and checkout pays them
// on the payment page, then shows "transaction_OK" or "transaction_KO". How a
// payment ends belongs to the shop, not to the screen that opened the page: a
// push, the tab bar or Back may take the screen away while the page is up.
class ShopSectionViewController : public DataViewSectionViewController {
public:
    static inline const QString nameField = QStringLiteral("name");
    static inline const QString descriptionField = QStringLiteral("description");
    static inline const QString referenceField = QStringLiteral("reference");
    static inline const QString amountField = QStringLiteral("amount");
    static inline const QString subtotalField = QStringLiteral("subtotal");
    static inline const QString priceField = QStringLiteral("price");
    static inline const QString cartDataViewName = QStringLiteral("cart");
    static inline const QString transactionKODataViewName = QStringLiteral("transaction_KO");
    static inline const QString transactionOKDataViewName = QStringLiteral("transaction_OK");

    // The checkout form's address on the payment server; a test may name another.
    static QString payPalNewWSURL();
    static void setPayPalNewWSURLForTesting(const std::optional<QString>& url);

    explicit ShopSectionViewController(std::shared_ptr<Section> section = nullptr);

    // The plovID of the product the cursor stood on when an action last
    // reached the screen: the product the section's views return to when the
    // cart is left. A key, not a row, because rows differ between the cart and
    // the section's own result.
    std::optional<qint64> actualSelectedItem;

    std::shared_ptr<ShopSection> shopSection() const;
    // Whether the cart's filter narrows the collection now.
    bool isCartFilterInForce() const { return cartFilterInForce_; }

    void push(const std::optional<QString>& dataViewId) override;
    bool goBack() override;
    // Shows the cart, then, once every product of it is read, the payment
    // page for them; an alert says why when there is nothing to pay, an
    // amount is no whole number or the shop can't take payments.
    virtual void pay();
    // Every amount of the current result back to 0.
    virtual void emptyCart();
    // Shows the transaction view `dataViewId` of `shop` on its screen in
    // front, or else on the next one that comes in front.
    static void showOutcome(const std::shared_ptr<ShopSection>& shop, const QString& dataViewId);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

private:
    struct Checkout {
        QJsonObject object;
        Decimal total;
        // The products paid for.
        std::vector<qint64> keys;
    };
    std::shared_ptr<CollectionResource> collection() const;
    // The checkout object for the products of the current result whose amount
    // is above 0, or none, with the reason for the user in `refusal`, when no
    // such product has every field it needs, one has no name or reference,
    // one's price is no number or finer than the currency's smallest unit, one
    // holds a part of a unit, the total is not above 0, or it is past the
    // digits that the payment server reads exactly. Its total is the decimal
    // sum of their subtotals, the figure a sum on screen shows, and each unit
    // price carries every decimal it has, so that the items add up to the
    // total.
    std::optional<Checkout> checkout(const QString& appId, const QString& currency, QString* refusal);
    void recordPosition();
    // Back to the section's list, narrowed by the search its box shows, on
    // the recorded product.
    void leaveCart();
    void buy(bool adding);
    void showAlert(const QString& message);
    static void postSet();

    std::shared_ptr<CollectionFilter> cartFilter_;
    bool cartFilterInForce_ = false;
    // A checkout waits for the whole cart; a second tap meanwhile adds none.
    bool checkoutPending_ = false;
};

} // namespace player
