/*
 * Turns a trigger script into actions. FunctionScript splits the source into statements, each a
 * list of words, and adaptFunctionScript rewrites every word into the placeholder syntax the
 * actions use. Global and then collection placeholders are replaced in each action's parameter
 * before it is passed to handle. A set statement keeps its target as a placeholder and has only
 * its value replaced. A script that fails to parse runs not at all.
 */
#include "Managers/ActionManager.h"

#include "FunctionScript/FunctionScript.h"
#include "Managers/CollectionVariablesManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Platform/Foundation/Logger.h"

namespace player {

void ActionManager::handleSource(const std::optional<QString>& source)
{
    if (!source)
        return;
    QList<QStringList> statements;
    try {
        statements = FunctionScript::getFunction(*source);
    } catch (const WrongFunctionException& error) {
        // A broken trigger script must not take the app down: none of it runs.
        LOG_WARNING(QStringLiteral("Script not run: ") + error.reason());
        return;
    }
    const auto replaced = [](const std::optional<QString>& text) {
        return CollectionVariablesManager::replaceCollectionVariables(
            GlobalVariablesManager::replaceGlobalVariables(text, false), false);
    };
    for (const QStringList& statement : statements) {
        // An assignment's target must reach the set action as a placeholder,
        // "{var.x}=5": replaced by its current value it would name nothing.
        if (statement.size() == 3 && statement[0] == QLatin1String("set")) {
            // An absent replacement becomes an empty value, so set still receives "target=".
            // Example: words set, var.x, '5' reach handle as set and "{var.x}=5".
            const auto value = replaced(adaptFunctionScript(statement[2])).value_or(QString());
            handle(Action::fromArray({statement[0], adaptFunctionScript(statement[1]) + u'=' + value}));
            continue;
        }
        QStringList texts;
        texts.reserve(statement.size());
        for (const QString& text : statement)
            texts << adaptFunctionScript(text);
        auto action = Action::fromArray(texts);
        // Placeholders are replaced only in the built action's parameter, with the same two passes
        // as a set value.
        action->parameter = replaced(action->parameter);
        handle(action);
    }
}

QString ActionManager::adaptFunctionScript(const QString& parameter)
{
    // A lone quote character has size 1, so it both starts and ends with the quote and unquotes to
    // an empty text; "'a b'" gives a b.
    const auto unquoted = [&] { return parameter.size() >= 2 ? parameter.mid(1, parameter.size() - 2) : QString(); };
    if (parameter.startsWith(u'"') && parameter.endsWith(u'"'))
        return unquoted();
    if (parameter.startsWith(u'\'') && parameter.endsWith(u'\''))
        return unquoted();
    // var.x becomes {var.x}, the prefix kept.
    if (parameter.startsWith(QStringLiteral("cookie.")) || parameter.startsWith(QStringLiteral("var.")))
        return u'{' + parameter + u'}';
    // system.time becomes {time}, the prefix dropped.
    if (parameter.startsWith(QStringLiteral("system.")))
        return u'{' + parameter.mid(7) + u'}';
    // db.orders.total becomes (orders.total), the collection placeholder form. Any other word,
    // such as a number, passes unchanged.
    if (parameter.startsWith(QStringLiteral("db.")))
        return u'(' + parameter.mid(3) + u')';
    return parameter;
}

} // namespace player
