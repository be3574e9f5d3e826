#pragma once

#include "FunctionScript/WrongFunctionException.h"

#include <QList>
#include <QStringList>

namespace player {

// Cuts a trigger script into statements without interpreting them. A call
// statement is its name followed by its arguments (quotes kept, spaces outside
// quotes dropped); an assignment is "set", the variable name and the value.
// Function definitions are checked, logged and dropped.
class FunctionScript {
public:
    FunctionScript() = delete;

    // Throws WrongFunctionException (invalidDeclaration, or invalidCreation
    // from a definition inside); nothing is returned then.
    static QList<QStringList> getFunction(const QString& script);

    // Reads the definition that starts at `index` (just after "function ")
    // and returns the position of the brace closing its body.
    // Throws WrongFunctionException (invalidCreation).
    static qsizetype createCustomFunction(const QString& script, qsizetype index);
};

} // namespace player
