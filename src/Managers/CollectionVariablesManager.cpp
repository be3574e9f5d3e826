#include "Managers/CollectionVariablesManager.h"

#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/Logger.h"

#include <QRegularExpression>
#include <QUrl>

namespace player {

namespace {

QString percentEncoded(const QString& value)
{
    // Characters in this set stay as they are, as do letters, digits and -._~; others are
    // percent-encoded, so a space becomes %20.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$&'()*+,=:@/")));
}

} // namespace

std::optional<QString> CollectionVariablesManager::replaceCollectionVariables(const std::optional<QString>& string,
                                                                              bool urlEncoded)
{
    return replaceCollectionVariablesWith(string, urlEncoded ? percentEncoded : std::function<QString(const QString&)>());
}

std::optional<QString> CollectionVariablesManager::replaceCollectionVariablesWith(
    const std::optional<QString>& string, const std::function<QString(const QString&)>& encode)
{
    if (!string)
        return std::nullopt;
    // Empty text, or text without any parenthesis, is returned unchanged without running the
    // pattern.
    if (string->isEmpty() || (!string->contains(u'(') && !string->contains(u')')))
        return string;

    // Captures the text between a "(" and the next ")". "(a)(b.c)" gives a and b.c. Built once for
    // every call.
    static const QRegularExpression pattern(QStringLiteral("\\(([^)]+)\\)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) {
        LOG_ERROR(QStringLiteral("Could not find collection variables. Invalid regex: ") + pattern.errorString());
        return string;
    }

    QStringList names;
    for (auto it = pattern.globalMatch(*string); it.hasNext();)
        names << it.next().captured(1);

    QString result = *string;
    for (const QString& name : names) {
        std::shared_ptr<CollectionResource> collection;
        QString placeholder;
        QString field;
        // "(orders.total)" reads field total of the resource named orders and replaces the whole
        // placeholder.
        if (name.contains(u'.')) {
            const QStringList pieces = name.split(u'.');
            placeholder = u'(' + name + u')';
            collection = std::dynamic_pointer_cast<CollectionResource>(
                ResourceManager::sharedInstance().resource(pieces.at(0)));
            field = pieces.at(1);
        } else {
            collection = CollectionManager::current();
            // A bare name counts only when the current collection has a result and a name, and has
            // that column or its _lat or _lng column.
            if (!collection || !collection->hasResult())
                continue;
            const auto collectionName = collection->name();
            if (!collectionName)
                continue;
            if (!collection->hasColumn(name) && !collection->hasColumn(name + QStringLiteral("_lat"))
                && !collection->hasColumn(name + QStringLiteral("_lng")))
                continue;
            placeholder = u'(' + *collectionName + u'.' + name + u')';
            // The bare placeholder is first rewritten to the qualified form, so "(total)" becomes
            // "(orders.total)". If no value follows, the text keeps that form.
            result.replace(u'(' + name + u')', placeholder);
            field = name;
        }
        if (!collection || !collection->hasResult())
            continue;
        auto value = collection->string(field);
        // A result without records (a search with no match) has no value to
        // show for its fields: nothing, rather than the placeholder.
        if (!value && !collection->hasCurrentRecord()
            && (collection->hasColumn(field) || collection->hasColumn(field + QStringLiteral("_lat"))))
            value = QString();
        if (!value)
            continue;
        // encode is empty unless urlEncoded was asked for. Every occurrence is replaced, so a
        // repeated name finds nothing left on later passes.
        result.replace(placeholder, encode ? encode(*value) : *value);
    }
    return result;
}

bool CollectionVariablesManager::hasCollectionVariables(const std::optional<QString>& string)
{
    // True on any parenthesis, even an unbalanced one, the same test that guards the replacement
    // above.
    return string && !string->isEmpty() && (string->contains(u'(') || string->contains(u')'));
}

} // namespace player
