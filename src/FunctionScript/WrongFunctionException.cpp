/*
 * Defines the three reason texts and builds the exception's what() text once, as the name, ": "
 * and the reason, kept as a standard string.
 */
#include "FunctionScript/WrongFunctionException.h"

namespace player {

const QString WrongFunctionException::exceptionName = QStringLiteral("Wrong Function");
const QString WrongFunctionException::invalidDeclaration = QStringLiteral("Invalid function declaration.");
const QString WrongFunctionException::invalidCreation = QStringLiteral("Invalid function creation.");

WrongFunctionException::WrongFunctionException(QString reason)
    : reason_(std::move(reason))
    , what_((exceptionName + QStringLiteral(": ") + reason_).toStdString())
{
}

} // namespace player
