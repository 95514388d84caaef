/*
 * Turns a formula text into an expression tree in two stages. TFormulaBriks::Execute scans the
 * characters into a flat list of typed tokens and checks quotes, braces and bracket balance on the
 * way. TFormulaParser::Execute then splits that list recursively: ParseRange strips enclosing
 * brackets and picks the top-level token of the lowest-priority kind, ParseMethod looks its text
 * up in the function registry, creates the node and parses the operands as child ranges, and
 * ParseOperand turns a single remaining token into a literal or a link. FBriks is set only for one
 * Execute call and is shared by the three parse methods.
 */
#include "common/cuFormulaParser.h"

#include "common/cuFormula.h"
#include "common/cuFormulaFunctions.h"

#include <memory>

namespace {

const TLocalizedText SNoStringEnd { u"The closing quote of a text is missing",
    u"Не найден символ окончания строки" };
const TLocalizedText STooManyClosing { u"There are more closing brackets than opening ones",
    u"Закрывающих скобок больше, чем открывающих" };
const TLocalizedText SNoLinkEnd { u"The end of a link is missing: }",
    u"Не найден символ окончания ссылки: }" };
const TLocalizedText SUnexpectedCharacter { u"Unexpected character: %1", u"Неожиданный символ: %1" };
const TLocalizedText STooManyOpening { u"There are more opening brackets than closing ones",
    u"Открывающих скобок больше, чем закрывающих" };
const TLocalizedText SUnknownFunction { u"Unknown function %1", u"Неизвестная функция %1" };
const TLocalizedText SNoArgument { u"An argument is missing", u"Отсутствует аргумент" };
const TLocalizedText SNoLeftArgument { u"The left argument of the function %1 is missing",
    u"Отсутствует левый аргумент для функции %1" };
const TLocalizedText SNoRightArgument { u"The right argument of the function %1 is missing",
    u"Отсутствует правый аргумент для функции %1" };

} // namespace

// ---------------------------------------------------------------------------
// TFormulaBriks

void TFormulaBriks::Execute(const QString& text)
{
    FItems.clear();
    // the text ends at its end or at a character of code 0
    int n = int(text.indexOf(QChar(0)));
    if (n < 0)
        n = int(text.size());
    const QChar* s = text.constData();
    // Counts open minus close brackets seen so far; a close bracket that takes it below zero fails
    // at once, a positive value at the end fails after the loop.
    int depth = 0;
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        // An identifier starts with a letter or underscore and may take digits only after that, so
        // "x1" is one identifier while "1x" is a number followed by an identifier.
        if (c.isLetter() || u == '_') {
            const int start = i++;
            while (i < n
                && (s[i].isLetter() || s[i].unicode() == '_'
                    || s[i].category() == QChar::Number_DecimalDigit))
                ++i;
            Add(text.mid(start, i - start), fbkFunction);
        } else if (u >= 1 && u <= 32) {
            ++i;
        } else if (u == '"') {
            // The token keeps its quotes and its doubled quotes as written; a pair "" inside is
            // stepped over as one escaped quote, so "a""b" is a single token of six characters.
            const int start = i++;
            for (;;) {
                if (i >= n)
                    RaiseFormulaError(SNoStringEnd);
                if (s[i].unicode() == '"') {
                    if (i + 1 < n && s[i + 1].unicode() == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            Add(text.mid(start, i - start), fbkString);
        } else if (u == '&') {
            Add(QString(c), fbkConcat);
            ++i;
        } else if (u == '(') {
            Add(QString(c), fbkOpenBracket);
            ++depth;
            ++i;
        } else if (u == ')') {
            Add(QString(c), fbkCloseBracket);
            if (--depth < 0)
                RaiseFormulaError(STooManyClosing);
            ++i;
        } else if (u == '*' || u == '/') {
            Add(QString(c), fbkMulDiv);
            ++i;
        } else if (u == '+' || u == '-') {
            // A plus or minus is infix only when the previous token can end an operand; at the
            // start or after an operator, bracket or separator it is a sign. In "2*-3" the minus
            // follows fbkMulDiv and becomes fbkSign, in "2-3" it follows fbkNumber and becomes
            // fbkPlusMinus.
            bool infix = false;
            if (!FItems.isEmpty()) {
                switch (FItems.constLast().Kind) {
                case fbkString:
                case fbkFunction:
                case fbkNumber:
                case fbkCloseBracket:
                case fbkLink:
                    infix = true;
                    break;
                default:
                    break;
                }
            }
            Add(QString(c), infix ? fbkPlusMinus : fbkSign);
            ++i;
        } else if (u >= '0' && u <= '9') {
            // Digits and dots are taken without checking their form, so "1.2.3" is one token;
            // whether it is a number is left to ParseOperand.
            const int start = i++;
            while (i < n && ((s[i].unicode() >= '0' && s[i].unicode() <= '9') || s[i].unicode() == '.'))
                ++i;
            Add(text.mid(start, i - start), fbkNumber);
        } else if (u == ';') {
            Add(QString(c), fbkArgumentSeparator);
            ++i;
        } else if (u == '<' || u == '=' || u == '>') {
            // A whole run of <, = and > is one token, so "<>" and ">=" come out whole; the
            // registry lookup decides which runs are known.
            const int start = i++;
            while (i < n && (s[i].unicode() == '<' || s[i].unicode() == '=' || s[i].unicode() == '>'))
                ++i;
            Add(text.mid(start, i - start), fbkCompare);
        } else if (u == '{') {
            // A link runs from the brace to the first closing brace, both included; braces inside
            // are not counted.
            const int start = i;
            while (i < n && s[i].unicode() != '}')
                ++i;
            if (i >= n)
                RaiseFormulaError(SNoLinkEnd);
            ++i;
            Add(text.mid(start, i - start), fbkLink);
        } else {
            RaiseFormulaError(SUnexpectedCharacter, QString(c));
        }
    }
    if (depth > 0)
        RaiseFormulaError(STooManyOpening);
}

int TFormulaBriks::Find(int l, int r, TFaBrickKind kind, bool goForward) const
{
    // The balance counts brackets passed since the scan began, so a token matches only outside any
    // pair met within the range; the kind is tested before the balance changes, so a bracket kind
    // can itself be found.
    int balance = 0;
    const int step = goForward ? 1 : -1;
    for (int i = goForward ? l : r; goForward ? i <= r : i >= l; i += step) {
        const TFaBrickKind k = FItems.at(i).Kind;
        if (k == kind && balance == 0)
            return i;
        if (k == fbkOpenBracket)
            ++balance;
        else if (k == fbkCloseBracket)
            --balance;
    }
    return -1;
}

void TFormulaBriks::GoInsideBrackets(int& l, int& r) const
{
    // A pair is stripped only when the bracket at l is closed by the one at r: for "(a)+(b)" the
    // first bracket closes at index 2, before r, so the range stays whole, while "((a))" narrows
    // twice to the single token a.
    while (l < r && FItems.at(l).Kind == fbkOpenBracket && FItems.at(r).Kind == fbkCloseBracket) {
        int balance = 1;
        for (int j = l + 1; j < r; ++j) {
            const TFaBrickKind k = FItems.at(j).Kind;
            if (k == fbkOpenBracket)
                ++balance;
            else if (k == fbkCloseBracket)
                --balance;
            if (balance == 0)
                return; // the bracket at l closes before r
        }
        ++l;
        --r;
    }
}

// ---------------------------------------------------------------------------
// TFormulaParser

namespace {

const TLocalizedText StructureError { u"The structure of the formula is broken",
    u"Нарушена структура формулы" };

// Attaches a separately owned node as the last child of the owner.
template <class T> void Attach(TNode* owner, TOwnedPtr<T> node)
{
    owner->AdoptSub(std::move(node));
}

} // namespace

void TFormulaParser::Execute(TNode* parent, const TFormulaBriks& briks)
{
    if (briks.Count() == 0)
        return;
    FBriks = &briks;
    // Clears FBriks on every exit, normal or by exception, so the parser never keeps a pointer to
    // a list that may be destroyed later.
    struct TReset
    {
        const TFormulaBriks*& p;
        ~TReset() { p = nullptr; }
    } reset { FBriks };
    // build under a holder, so that a failure leaves the parent untouched
    TOwnedPtr<TNode> holder = New<TNode>();
    ParseRange(holder.get(), 0, briks.Count() - 1);
    // The loop ends only because SetOwner takes each node out of the holder's children.
    while (TNode* root = holder->FirstSub())
        root->SetOwner(parent);
}

void TFormulaParser::ParseRange(TNode* owner, int l, int r)
{
    // Each level of recursion holds a guard for its whole span.
    TFormulaDepthGuard depth;
    FBriks->GoInsideBrackets(l, r);
    // Lowest priority first; the rightmost top-level token of the first kind present becomes the
    // root. In "1-2-3" the second minus is found first, giving (1-2)-3; in "1+2*3" the plus wins,
    // so the product becomes its right child; in "-2*3" the times wins, so the sign applies to 2
    // only.
    static const TFaBrickKind priority[]
        = { fbkCompare, fbkConcat, fbkPlusMinus, fbkMulDiv, fbkSign, fbkFunction };
    if (l <= r) {
        for (TFaBrickKind kind : priority) {
            const int i = FBriks->Find(l, r, kind, false);
            if (i >= 0) {
                ParseMethod(owner, l, i, r);
                return;
            }
        }
    }
    // With no operator or function, the range must be exactly one token; "()" narrows to an empty
    // range and fails here.
    if (l != r)
        RaiseFormulaError(StructureError);
    ParseOperand(owner, l);
}

void TFormulaParser::ParseMethod(TNode* owner, int l, int i, int r)
{
    const QString& text = FBriks->Values(i);
    // Signs and infix operators share their text, so the isSign flag picks between the sign class
    // and the infix class.
    const TFaFunctionClass cls = GetFaFunctionList().Find(text, FBriks->Kinds(i) == fbkSign);
    if (!cls)
        RaiseFormulaError(SUnknownFunction, text);
    // The node is attached to owner only after all its arguments parse, so a failing argument
    // leaves owner without a partly built node.
    TOwnedPtr<TFaFunction> node = cls->Create();
    switch (cls->Kind()) {
    case fmkSign:
        // A sign must open its range and have something after it; "--3" fails here because the
        // rightmost sign is found first and is not at l.
        if (i != l || i == r)
            RaiseFormulaError(SNoArgument);
        ParseRange(node.get(), i + 1, r);
        break;
    case fmkCompare:
    case fmkConcat:
    case fmkPlusMinus:
    case fmkMulDiv:
        // Both sides of an infix operator must be nonempty, e.g. "1+" raises the right-argument
        // error.
        if (i == l)
            RaiseFormulaError(SNoLeftArgument, text);
        if (i == r)
            RaiseFormulaError(SNoRightArgument, text);
        ParseRange(node.get(), l, i - 1);
        ParseRange(node.get(), i + 1, r);
        break;
    case fmkFunction: {
        // The name must open the range: "f(1) g(2)" finds g as the rightmost identifier and fails;
        // a name alone makes a node with no arguments.
        if (i != l)
            RaiseFormulaError(StructureError);
        if (i == r)
            break;
        if (FBriks->Kinds(i + 1) != fbkOpenBracket || i + 1 == r || FBriks->Kinds(r) != fbkCloseBracket)
            RaiseFormulaError(StructureError);
        // The arguments lie between the brackets; for "f()" start is 2 and end is 1, so the node
        // gets no children.
        int start = i + 2;
        const int end = r - 1;
        for (;;) {
            // Separators are found at depth zero scanning forward, so "f(1;g(2;3))" splits only at
            // its first separator; an empty argument such as in "f(;1)" or "f(1;;2)" fails.
            const int sep = start <= end ? FBriks->Find(start, end, fbkArgumentSeparator, true) : -1;
            if (sep < 0)
                break;
            if (sep == start)
                RaiseFormulaError(StructureError);
            ParseRange(node.get(), start, sep - 1);
            start = sep + 1;
        }
        if (start <= end)
            ParseRange(node.get(), start, end);
        break;
    }
    }
    Attach(owner, std::move(node));
}

void TFormulaParser::ParseOperand(TNode* owner, int i)
{
    const QString& text = FBriks->Values(i);
    switch (FBriks->Kinds(i)) {
    case fbkString: {
        // Strips the outer quotes and turns each doubled quote back into one: the token "a""b"
        // yields a"b.
        QString value = text.mid(1, text.size() - 2);
        value.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        Attach(owner, New<TFaStatic>(TFormulaValue::FromText(value)));
        return;
    }
    case fbkNumber: {
        double value = 0;
        if (!FormulaTryTextToFloat(text, value))
            throw EFormula(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        Attach(owner, New<TFaStatic>(TFormulaValue::FromReal(value)));
        return;
    }
    case fbkLink:
        // The link name is stored without its braces and without trimming.
        Attach(owner, New<TFaLink>(text.mid(1, text.size() - 2)));
        return;
    default:
        // Any other kind alone in a range, such as a bracket or separator, is a structural error;
        // "1;2" outside a call ends up here.
        RaiseFormulaError(StructureError);
    }
}
