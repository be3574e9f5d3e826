/*
 * Serves localized texts from a JSON resource per table, ":/l10n/<table>.json". Each table is
 * loaded on first use into one process-wide cache behind a mutex. tr looks a key up there, uses
 * the key itself when it is missing, and always passes the result through format, which fills
 * printf-style conversions from a QVariantList. Accessors without arguments go through the macro,
 * so each keeps its formatted text in a function-local static after the first call.
 */
#include "Generated/L10n.h"

#include "Generated/BundleResources.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>
#include <optional>

namespace player {

namespace {

QString table()
{
    return QStringLiteral("Localizable");
}

// A missing file or JSON that is not an object yields an empty table, so every key then falls back
// to itself. Non-string values are skipped.
QHash<QString, QString> loadTable(const QString& tableName)
{
    ensureBundleResources();
    QHash<QString, QString> texts;
    QFile file(QStringLiteral(":/l10n/%1.json").arg(tableName));
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
    return texts;
}

std::optional<QString> lookUp(const QString& tableName, const QString& key)
{
    static std::mutex mutex;
    static QHash<QString, QHash<QString, QString>> tables;
    // The lock is held while a table loads, so two threads asking at once load it only once.
    std::lock_guard lock(mutex);
    auto it = tables.find(tableName);
    if (it == tables.end())
        it = tables.insert(tableName, loadTable(tableName));
    const auto text = it->constFind(key);
    if (text == it->cend())
        return std::nullopt;
    return *text;
}

// A function-local static is initialised once, also when threads race to it.
#define PLAYER_L10N_TEXT(accessor, key)                              \
    const QString& L10n::accessor()                                  \
    {                                                                \
        static const QString text = tr(table(), QStringLiteral(key)); \
        return text;                                                 \
    }

} // namespace

QString L10n::adsUrl(const QString& p1, const QString& p2, int p3, const QString& p4)
{
    // p3 goes in as an integer QVariant and is written by the text's integer conversion.
    return tr(table(), QStringLiteral("ADS_URL"), {p1, p2, p3, p4});
}

PLAYER_L10N_TEXT(call, "CALL")
PLAYER_L10N_TEXT(cancel, "CANCEL")
PLAYER_L10N_TEXT(cannotOpenAddress, "CANNOT_OPEN_ADDRESS")
PLAYER_L10N_TEXT(cartEmpty, "CART_EMPTY")
PLAYER_L10N_TEXT(cartFractionalAmount, "CART_FRACTIONAL_AMOUNT")
PLAYER_L10N_TEXT(cartNothingToPay, "CART_NOTHING_TO_PAY")
PLAYER_L10N_TEXT(cartTotalTooLong, "CART_TOTAL_TOO_LONG")
PLAYER_L10N_TEXT(cartUnreadable, "CART_UNREADABLE")
PLAYER_L10N_TEXT(close, "CLOSE")
PLAYER_L10N_TEXT(decodeError, "DECODE_ERROR")
PLAYER_L10N_TEXT(downloadRefused, "DOWNLOAD_REFUSED")
PLAYER_L10N_TEXT(error, "ERROR")
PLAYER_L10N_TEXT(feedEmpty, "FEED_EMPTY")
PLAYER_L10N_TEXT(feedError, "FEED_ERROR")
PLAYER_L10N_TEXT(googleMapsNotInstalled, "GOOGLE_MAPS_NOT_INSTALLED")
PLAYER_L10N_TEXT(loading, "LOADING")
PLAYER_L10N_TEXT(no, "NO")
PLAYER_L10N_TEXT(notSupportEmail, "NOT_SUPPORT_EMAIL")
PLAYER_L10N_TEXT(notifications, "NOTIFICATIONS")
PLAYER_L10N_TEXT(paymentPageError, "PAYMENT_PAGE_ERROR")
PLAYER_L10N_TEXT(paymentUnavailable, "PAYMENT_UNAVAILABLE")
PLAYER_L10N_TEXT(searchNoResults, "SEARCH_NO_RESULTS")
PLAYER_L10N_TEXT(unknown, "UNKNOWN")
PLAYER_L10N_TEXT(videoUnavailable, "VIDEO_UNAVAILABLE")
PLAYER_L10N_TEXT(yes, "YES")

QString L10n::notSupportCall(const QString& deviceModel)
{
    return tr(table(), QStringLiteral("NOT_SUPPORT_CALL"), {deviceModel});
}

QString L10n::cartPriceFinerThanCurrency(const QString& product, const QString& price, const QString& currency)
{
    return tr(table(), QStringLiteral("CART_PRICE_FINER_THAN_CURRENCY"), {product, price, currency});
}

QString L10n::cartPriceNotANumber(const QString& product)
{
    return tr(table(), QStringLiteral("CART_PRICE_NOT_A_NUMBER"), {product});
}

QString L10n::cartProductWithoutName(const QString& product)
{
    return tr(table(), QStringLiteral("CART_PRODUCT_WITHOUT_NAME"), {product});
}

QString L10n::cartProductWithoutReference(const QString& product)
{
    return tr(table(), QStringLiteral("CART_PRODUCT_WITHOUT_REFERENCE"), {product});
}

QString L10n::signInMessage(const QString& host)
{
    return tr(table(), QStringLiteral("SIGN_IN_MESSAGE"), {host});
}

QString L10n::notSupportSms(const QString& deviceModel)
{
    return tr(table(), QStringLiteral("NOT_SUPPORT_SMS"), {deviceModel});
}

QString L10n::tr(const QString& table, const QString& key, const QVariantList& args)
{
    return format(lookUp(table, key).value_or(key), args);
}

QString L10n::format(const QString& text, const QVariantList& args)
{
    QString out;
    out.reserve(text.size());
    qsizetype nextArg = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        // A '%' that is the last character is copied as is.
        if (c != u'%' || i + 1 >= text.size()) {
            out.append(c);
            ++i;
            continue;
        }
        if (text[i + 1] == u'%') {
            out.append(u'%');
            i += 2;
            continue;
        }
        // Optional "n$" position, then an optional "l"/"ll" length, then the conversion.
        qsizetype j = i + 1;
        qsizetype position = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < text.size() && text[digitsEnd].isDigit())
            ++digitsEnd;
        // Digits count as a position only when a '$' follows them, e.g. "%2$@", where position
        // becomes 1 and j moves to the '@'.
        if (digitsEnd > j && digitsEnd < text.size() && text[digitsEnd] == u'$') {
            position = text.mid(j, digitsEnd - j).toLongLong() - 1;
            j = digitsEnd + 1;
        }
        // Any run of 'l' is skipped, so "%d", "%ld" and "%lld" all write the same integer.
        while (j < text.size() && text[j] == u'l')
            ++j;
        const QChar conversion = j < text.size() ? text[j] : QChar();
        const bool isText = conversion == u'@';
        const bool isInteger = conversion == u'd' || conversion == u'i' || conversion == u'u';
        const qsizetype argIndex = position >= 0 ? position : nextArg;
        // An unknown conversion or a missing argument copies only the '%' and resumes at the next
        // character, so the rest follows as written: "%5$@" with two arguments stays "%5$@".
        if ((!isText && !isInteger) || argIndex < 0 || argIndex >= args.size()) {
            out.append(c);
            ++i;
            continue;
        }
        const QVariant& arg = args[argIndex];
        // An integer conversion of a text argument that is not numeric writes 0.
        out.append(isText ? arg.toString() : QString::number(arg.toLongLong()));
        // Positional conversions leave the sequential counter alone: "%2$@ %@" with {a, b} gives
        // "b a".
        if (position < 0)
            ++nextArg;
        i = j + 1;
    }
    return out;
}

} // namespace player
