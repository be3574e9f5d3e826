/*
 * Parses a small statement language into lists of strings. getFunction runs a character state
 * machine over the script and returns one list per statement. For a call that list is the name
 * followed by its raw argument texts; for an assignment it is "set", the dotted variable and the
 * value. A statement that starts with the word function hands off to createCustomFunction, which
 * reads the name, parameters and braced body, checks the body by parsing it with getFunction, logs
 * the definition and returns the closing brace's index so the outer loop resumes after it.
 * Malformed text throws WrongFunctionException with invalidDeclaration or invalidCreation.
 */
#include "FunctionScript/FunctionScript.h"

#include "Platform/Foundation/Logger.h"

namespace player {

namespace {

// Scripts are ASCII: anything else is neither a letter nor a digit.
bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9';
}

// States of getFunction: between statements, reading a name, at the start of an argument, inside
// an argument, inside a quoted string of either kind, after a closed statement waiting for ";",
// and reading an assignment's variable.
enum class State {
    betweenStatements,
    statementName,
    argumentStart,
    argument,
    doubleQuoted,
    singleQuoted,
    afterStatement,
    variableName,
};

enum class DefinitionState { nameStart, name, parameterStart, parameter, beforeBody, body };

// Statement syntax errors; failCreation covers errors inside a function definition, including any
// error from parsing its body.
[[noreturn]] void failDeclaration()
{
    throw WrongFunctionException(WrongFunctionException::invalidDeclaration);
}

[[noreturn]] void failCreation()
{
    throw WrongFunctionException(WrongFunctionException::invalidCreation);
}

} // namespace

// Example: show("a", x); gives [[show, "a", x]], with the quotes kept and spaces outside quotes
// dropped, and a.b=5; gives [[set, a.b, 5]]. An empty script gives an empty list.
QList<QStringList> FunctionScript::getFunction(const QString& script)
{
    QList<QStringList> result;
    QStringList statement;
    QString token;
    int depth = 0;
    // True while the current statement is an assignment. It lets ";" close the value, and it sends
    // the parser straight to the next statement because that ";" is already consumed.
    bool assignment = false;
    State state = State::betweenStatements;

    // Pushes the pending token as the last argument, even when it is empty, then starts a new
    // statement.
    auto endStatement = [&] {
        statement << token;
        result << statement;
        statement.clear();
        token.clear();
    };
    // A ")" at depth 0 (or an assignment's ";") ends the statement; deeper it
    // closes a nested parenthesis of the argument.
    auto close = [&](QChar c) {
        if (depth == 0) {
            endStatement();
            state = assignment ? State::betweenStatements : State::afterStatement;
        } else {
            token += c;
            --depth;
        }
    };

    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        switch (state) {
        case State::betweenStatements:
            // Anything but a letter, spaces and stray characters included, is skipped between
            // statements.
            if (isLetter(c)) {
                assignment = false;
                token += c;
                state = State::statementName;
            }
            break;
        case State::statementName:
            if (c == u'(') {
                statement << token;
                token.clear();
                state = State::argumentStart;
            } else if (isLetter(c) || isDigit(c)) {
                token += c;
            } else if (c == u'.') {
                token += c;
                assignment = true;
                state = State::variableName;
            } else if (c == u' ' && token == QLatin1String("function")) {
                i = createCustomFunction(script, i + 1);
                token.clear();
                state = State::afterStatement;
            } else {
                // Any other character in a name, such as a space before "(" or a hyphen, is an
                // error.
                failDeclaration();
            }
            break;
        case State::argumentStart:
            if (c == u' ') {
            } else if (c == u'"') {
                token += c;
                state = State::doubleQuoted;
            } else if (c == u'\'') {
                token += c;
                state = State::singleQuoted;
            } else if (c == u',') {
                endStatement();
                state = State::afterStatement;
            } else {
                // An opening "(" here is copied but not counted.
                token += c;
                state = State::argument;
            }
            break;
        case State::argument:
            if (c == u' ') {
            } else if (c == u'"') {
                token += c;
                state = State::doubleQuoted;
            } else if (c == u'\'') {
                token += c;
                state = State::singleQuoted;
            } else if (c == u'(') {
                token += c;
                ++depth;
            } else if (c == u',') {
                statement << token;
                token.clear();
                depth = 0;
                state = State::argumentStart;
            } else if (c == u')') {
                close(c);
            } else if (c == u';' && assignment) {
                close(c);
            } else {
                token += c;
            }
            break;
        case State::doubleQuoted:
            // Everything up to and including the matching quote is copied as it stands, so commas,
            // parentheses and spaces inside quotes never split or close an argument.
            token += c;
            if (c == u'"')
                state = State::argument;
            break;
        case State::singleQuoted:
            token += c;
            if (c == u'\'')
                state = State::argument;
            break;
        case State::afterStatement:
            if (c == u';')
                state = State::betweenStatements;
            else if (c != u' ')
                failDeclaration();
            break;
        case State::variableName:
            if (c == u'=') {
                statement << QStringLiteral("set") << token;
                token.clear();
                state = State::argumentStart;
            } else if (isLetter(c) || isDigit(c)) {
                token += c;
            }
            // Anything else, dots included, is dropped from the name.
            break;
        }
    }

    // A script that ends inside a name, an argument or quotes is rejected; one that ends right
    // after ")" without ";" is accepted.
    if (state != State::betweenStatements && state != State::afterStatement)
        failDeclaration();
    return result;
}

// Starts at the character after "function " and returns the index of the body's closing brace.
// Example: f(a, b) { show(a); } gives name f, parameters a and b, and body text " show(a); ".
qsizetype FunctionScript::createCustomFunction(const QString& script, qsizetype index)
{
    QString name;
    QString token;
    QStringList parameters;
    int depth = 0;
    QChar quote; // the quote that opened the body's current quoted text, or null
    DefinitionState state = DefinitionState::nameStart;

    for (qsizetype i = index; i < script.size(); ++i) {
        const QChar c = script.at(i);
        switch (state) {
        case DefinitionState::nameStart:
            // The name must begin with a letter at once, so a second space after "function" is
            // rejected.
            if (!isLetter(c))
                failCreation();
            token += c;
            state = DefinitionState::name;
            break;
        case DefinitionState::name:
            if (isLetter(c) || isDigit(c)) {
                token += c;
            } else if (c == u'(') {
                name = token;
                token.clear();
                state = DefinitionState::parameterStart;
            } else if (c != u' ') {
                failCreation();
            }
            break;
        case DefinitionState::parameterStart:
            if (isLetter(c)) {
                token += c;
                state = DefinitionState::parameter;
            } else if (c == u')') {
                // "f(a,)" is no list of parameters.
                if (!parameters.isEmpty())
                    failCreation();
                token.clear();
                state = DefinitionState::beforeBody;
            } else if (c != u' ') {
                failCreation();
            }
            break;
        case DefinitionState::parameter:
            if (isLetter(c) || isDigit(c)) {
                token += c;
            } else if (c == u')' || c == u',') {
                parameters << token;
                token.clear();
                state = c == u')' ? DefinitionState::beforeBody : DefinitionState::parameterStart;
            }
            break;
        case DefinitionState::beforeBody:
            if (c == u'{') {
                depth = 1;
                state = DefinitionState::body;
            } else if (c != u' ') {
                failCreation();
            }
            break;
        case DefinitionState::body:
            // Braces inside quotes are not counted, so a brace in a string cannot end the body
            // early.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}') {
                // Only the brace that closes the outermost body ends the definition, and it is not
                // added to the body text.
                if (depth == 1) {
                    QList<QStringList> body;
                    try {
                        // The body is parsed here only to check it, and a statement error inside
                        // it is reported as a creation error.
                        body = getFunction(token);
                    } catch (const WrongFunctionException&) {
                        failCreation();
                    }
                    LOG_DEBUG(QStringLiteral("******** START FUNCTION *********"));
                    LOG_DEBUG(QStringLiteral("New function: %1").arg(name));
                    LOG_DEBUG(QStringLiteral("Parameters:"));
                    for (const QString& parameter : parameters)
                        LOG_DEBUG(parameter);
                    LOG_DEBUG(QStringLiteral("Body:"));
                    for (const QStringList& statement : body)
                        for (const QString& element : statement)
                            LOG_DEBUG(element);
                    LOG_DEBUG(QStringLiteral("******** END FUNCTION *********"));
                    return i;
                }
                --depth;
            }
            // Every body character except the final brace, nested braces and quotes included, goes
            // into the body text.
            token += c;
            break;
        }
    }
    // The text ended before the body was closed.
    failCreation();
}

} // namespace player
