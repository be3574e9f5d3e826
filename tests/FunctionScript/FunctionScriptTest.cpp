/*
 * Tests the script tokenizer. getFunction splits a script into statements, and each statement is a
 * list whose first item is a function name followed by its arguments. Assignments become "set"
 * statements. Function definitions are logged and then dropped from the result. Malformed text
 * raises WrongFunctionException, whose reason tells a bad statement apart from a bad definition.
 * Parameterized suites run the accepted and rejected scripts, and PrintTo gives each case a
 * readable name.
 */
#include "FunctionScript/FunctionScript.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

using Statements = QList<QStringList>;

// One accepted case: a name for test output, the script, and the statements expected from it.
struct TokenizerCase {
    const char* name;
    QString script;
    Statements expected;
};

// GoogleTest calls this to print a parameter, so failure output shows the case name instead of raw
// bytes.
void PrintTo(const TokenizerCase& c, std::ostream* os) { *os << c.name; }

class TokenizerTest : public ::testing::TestWithParam<TokenizerCase> {};

TEST_P(TokenizerTest, Statements)
{
    const TokenizerCase& c = GetParam();
    EXPECT_EQ(FunctionScript::getFunction(c.script), c.expected);
}

// Quotes and the text inside them are kept, but spaces outside quotes are removed, so "a b"
// becomes "ab". A nested call with one argument stays a single argument. A call at the end of a
// script may omit its semicolon. A definition is dropped even when it contains nested or quoted
// braces, and it needs a semicolon after it unless it ends the script.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TokenizerTest,
    ::testing::Values(
        TokenizerCase{"empty", QString(), {}},
        TokenizerCase{"quotesKept", QStringLiteral("toast('Hello');"), {{"toast", "'Hello'"}}},
        TokenizerCase{"spacesInsideQuotesKept", QStringLiteral("toast( \"a b\" , 'c d' );"),
                      {{"toast", "\"a b\"", "'c d'"}}},
        TokenizerCase{"spacesOutsideQuotesDropped", QStringLiteral("f(a b)"), {{"f", "ab"}}},
        TokenizerCase{"assignment", QStringLiteral("var.count = 3;"), {{"set", "var.count", "3"}}},
        TokenizerCase{"assignmentNameSpacesDropped", QStringLiteral("var. count=3;"), {{"set", "var.count", "3"}}},
        TokenizerCase{"assignmentNameOtherCharactersDropped", QStringLiteral("cookie.a_b.c = x;"),
                      {{"set", "cookie.abc", "x"}}},
        TokenizerCase{"twoCallsOnTwoLines", QStringLiteral("toast('a');\nsection(3);"),
                      {{"toast", "'a'"}, {"section", "3"}}},
        TokenizerCase{"lastStatementWithoutSemicolon", QStringLiteral("toast('a'); toast('b')  "),
                      {{"toast", "'a'"}, {"toast", "'b'"}}},
        TokenizerCase{"callThenAssignment", QStringLiteral("toast('a');\nvar.x = 1;\ntoast(var.x);"),
                      {{"toast", "'a'"}, {"set", "var.x", "1"}, {"toast", "var.x"}}},
        TokenizerCase{"nestedCallAsArgument", QStringLiteral("f(g(1), 2)"), {{"f", "g(1)", "2"}}},
        TokenizerCase{"commaRightAfterParenthesis", QStringLiteral("f(,"), {{"f", ""}}},
        TokenizerCase{"lineBreakInsideArgumentKept", QStringLiteral("f(a\nb);"), {{"f", "a\nb"}}},
        TokenizerCase{"quotedParenthesisNotCounted", QStringLiteral("toast(')');"), {{"toast", "')'"}}},
        TokenizerCase{"definitionDropped", QStringLiteral("function f() { toast('x'); }; toast('y');"),
                      {{"toast", "'y'"}}},
        TokenizerCase{"definitionWithParametersAndNestedBraces",
                      QStringLiteral("function add(a, b2) { f({a}); toast('}'); }; toast('y');"),
                      {{"toast", "'y'"}}},
        TokenizerCase{"definitionAlone", QStringLiteral("function f() { toast('x'); }"), {}}));

// One rejected case: a name, the script, and the reason text the exception must carry.
struct RejectedCase {
    const char* name;
    QString script;
    QString reason;
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedScriptTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedScriptTest, RaisesWrongFunction)
{
    const RejectedCase& c = GetParam();
    // If the script is accepted, the test fails and reports how many statements came back; if it
    // is rejected, the catch checks the exception's name and reason.
    try {
        const Statements statements = FunctionScript::getFunction(c.script);
        ADD_FAILURE() << "accepted, " << statements.size() << " statements";
    } catch (const WrongFunctionException& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Wrong Function"));
        EXPECT_EQ(e.reason(), c.reason);
    }
}

// Malformed statements give the declaration reason, and malformed function definitions give the
// creation reason.
const QString declaration = QStringLiteral("Invalid function declaration.");
const QString creation = QStringLiteral("Invalid function creation.");

// Empty parentheses, a space after the name and a line break before the semicolon are all
// rejected, even though a line break inside an argument is kept. An assignment at the end of a
// script needs its semicolon, and a nested call with two arguments is rejected.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RejectedScriptTest,
    ::testing::Values(RejectedCase{"callsSeparatedBySpaceOnly", QStringLiteral("toast('a') toast('b');"), declaration},
                      RejectedCase{"lineBreakBeforeSemicolon", QStringLiteral("toast('a')\n;"), declaration},
                      RejectedCase{"emptyParentheses", QStringLiteral("back();"), declaration},
                      RejectedCase{"nestedCallWithComma", QStringLiteral("f(g(1, 2))"), declaration},
                      RejectedCase{"argumentOpeningWithParenthesis", QStringLiteral("f((a))"), declaration},
                      RejectedCase{"assignmentWithoutSemicolonAtEnd", QStringLiteral("var.x = 1"), declaration},
                      RejectedCase{"unclosedQuote", QStringLiteral("toast('a);"), declaration},
                      RejectedCase{"nameFollowedBySpace", QStringLiteral("toast ('a');"), declaration},
                      RejectedCase{"nameWithBadCharacter", QStringLiteral("to-ast('a');"), declaration},
                      RejectedCase{"definitionWithoutSemicolonAfter",
                                   QStringLiteral("function f() { toast('x'); } toast('y');"), declaration},
                      RejectedCase{"definitionNeverClosed", QStringLiteral("function f() { toast('x');"), creation},
                      RejectedCase{"definitionWithBadBody", QStringLiteral("function f() { toast('x') x }"),
                                   creation},
                      RejectedCase{"definitionTrailingComma", QStringLiteral("function f(a,) { }"), creation},
                      RejectedCase{"definitionNameStartsWithDigit", QStringLiteral("function 1f() { }"), creation},
                      RejectedCase{"definitionWithoutBody", QStringLiteral("function f() ;"), creation}));

TEST(FunctionScriptTest, DefinitionIsLoggedWithItsParametersAndBody)
{
    testsupport::LogCapture log;
    // The definition produces no statements, but it is logged between start and end markers.
    EXPECT_EQ(FunctionScript::getFunction(QStringLiteral("function greet(who) { toast(who); };")), Statements{});
    // The body is logged as its tokens, the name and then each argument, so toast(who) appears as
    // two lines.
    EXPECT_EQ(log.messages(), (QStringList{"******** START FUNCTION *********", "New function: greet", "Parameters:",
                                           "who", "Body:", "toast", "who", "******** END FUNCTION *********"}));
}

TEST(FunctionScriptTest, CreateCustomFunctionReturnsTheClosingBrace)
{
    const QString script = QStringLiteral("function f(a) { g('{'); }; x(1);");
    // "function " is nine characters long, so index 9 is where the name f starts. The quoted '{'
    // is not counted, so the brace that comes back is the one just before the first "};".
    const qsizetype end = FunctionScript::createCustomFunction(script, 9);
    EXPECT_EQ(end, script.indexOf(QStringLiteral("};")));
}

} // namespace
