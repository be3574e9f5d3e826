#pragma once

#include <QString>
#include <QVariantList>

namespace player {

// Localized texts of the string table "Localizable". Texts without arguments
// are looked up once and kept for the life of the process.
class L10n {
public:
    L10n() = delete;

    static QString adsUrl(const QString& p1, const QString& p2, int p3, const QString& p4);
    static const QString& call();
    static const QString& cancel();
    static const QString& cannotOpenAddress();
    static const QString& cartEmpty();
    static const QString& cartFractionalAmount();
    static const QString& cartNothingToPay();
    static QString cartPriceFinerThanCurrency(const QString& product, const QString& price, const QString& currency);
    static QString cartPriceNotANumber(const QString& product);
    static QString cartProductWithoutName(const QString& product);
    static QString cartProductWithoutReference(const QString& product);
    static const QString& cartTotalTooLong();
    static const QString& cartUnreadable();
    static const QString& close();
    static const QString& decodeError();
    static const QString& downloadRefused();
    static const QString& error();
    static const QString& feedEmpty();
    static const QString& feedError();
    static const QString& googleMapsNotInstalled();
    static const QString& loading();
    static const QString& no();
    static QString notSupportCall(const QString& deviceModel);
    static const QString& notSupportEmail();
    static QString notSupportSms(const QString& deviceModel);
    static const QString& notifications();
    static const QString& paymentPageError();
    static const QString& paymentUnavailable();
    static const QString& searchNoResults();
    static QString signInMessage(const QString& host);
    static const QString& unknown();
    static const QString& videoUnavailable();
    static const QString& yes();

    // A key the table lacks yields the key itself; the text is always formatted,
    // so "%%" reads as "%" also without arguments.
    static QString tr(const QString& table, const QString& key, const QVariantList& args = {});

    // printf-style: "%@" a text, "%d" "%i" "%u" "%ld" "%lld" an integer, "%2$@"
    // by position, "%%" one percent sign. A conversion without its argument
    // stays as written.
    static QString format(const QString& text, const QVariantList& args);
};

} // namespace player
