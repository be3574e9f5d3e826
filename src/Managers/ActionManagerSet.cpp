#include "Managers/ActionManager.h"

#include "Managers/CollectionManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/VariableManager.h"
#include "Model/Resource/CollectionResource.h"

namespace player {

namespace {

QString withoutAny(QString text, QChar open, QChar close)
{
    text.remove(open);
    text.remove(close);
    return text.trimmed();
}

} // namespace

void ActionManager::set(const QString& parameter)
{
    // Only the first "=" separates: the value may hold more of them (an address
    // with a query), and blanks inside the value are part of it.
    const qsizetype equals = parameter.indexOf(u'=');
    if (equals < 0)
        return;
    const QString target = parameter.left(equals).trimmed();
    const QString value = parameter.mid(equals + 1).trimmed();

    if (target.startsWith(u'{')) {
        const QString name = withoutAny(target, u'{', u'}');
        VariableManager::sharedInstance().put(name, GlobalVariablesManager::replaceGlobalVariables(value).value_or(value));
    } else if (target.startsWith(u'(')) {
        // "(field)" names a field of the current collection, "(collection.field)"
        // one of the named collection; the value is written as it stands.
        const QString reference = withoutAny(target, u'(', u')');
        std::shared_ptr<CollectionResource> collection;
        QString field;
        if (reference.contains(u'.')) {
            const QStringList pieces = reference.split(u'.');
            collection = std::dynamic_pointer_cast<CollectionResource>(
                ResourceManager::sharedInstance().resource(pieces.at(0).trimmed()));
            field = pieces.at(1).trimmed();
        } else {
            collection = CollectionManager::current();
            field = reference;
        }
        if (!collection)
            return;
        if (!collection->hasResult())
            collection->prepare();
        collection->setValue(value, field);
    }
}

} // namespace player
