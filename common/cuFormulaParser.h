// The tokenizer and the parser of the formula language.
//
// TFormulaBriks cuts a formula text into a flat list of tokens ("bricks");
// TFormulaParser splits the token list recursively at the operator of lowest
// priority and builds the expression tree of cuFormula, one node per
// operator, function, literal and link. Every error is an EFormula.
//
// Not thread-safe; used on the user interface thread.
#pragma once

#include <QList>
#include <QString>

class TNode;

// Kind of a token (ordinal values are fixed).
enum TFaBrickKind {
    fbkString = 0, // "text" with its quotes, doubled quotes as written
    fbkFunction = 1, // an identifier
    fbkNumber = 2, // digits and "." starting with a digit
    fbkCompare = 3, // a run of "<", "=", ">"
    fbkConcat = 4, // "&"
    fbkPlusMinus = 5, // infix "+" or "-"
    fbkMulDiv = 6, // "*" or "/"
    fbkSign = 7, // "+" or "-" as a sign
    fbkOpenBracket = 8, // "("
    fbkCloseBracket = 9, // ")"
    fbkArgumentSeparator = 10, // ";"
    fbkLink = 11, // {name} with its braces
};

// The syntactic role a function class declares.
enum TFaMethodKind {
    fmkCompare,
    fmkConcat,
    fmkPlusMinus,
    fmkMulDiv,
    fmkSign,
    fmkFunction,
};

// The token list of a formula text.
class TFormulaBriks
{
public:
    // Clears the list and tokenizes the text. Raises EFormula on an
    // unexpected character, an unclosed string or link, or unbalanced
    // brackets; the list then holds the tokens read so far.
    void Execute(const QString& text);

    int Count() const { return int(FItems.size()); }
    TFaBrickKind Kinds(int index) const { return FItems.at(index).Kind; }
    const QString& Values(int index) const { return FItems.at(index).Text; }

    // Index of the first token of the kind at bracket depth 0 within L..R,
    // scanning up from L when goForward, else down from R; -1 when none.
    int Find(int l, int r, TFaBrickKind kind, bool goForward) const;
    // Narrows L..R past every pair of brackets that encloses the whole range.
    void GoInsideBrackets(int& l, int& r) const;

private:
    struct TBrick
    {
        QString Text;
        TFaBrickKind Kind;
    };
    void Add(const QString& text, TFaBrickKind kind) { FItems.append({ text, kind }); }
    QList<TBrick> FItems;
};

// Builds the expression tree of a token list.
class TFormulaParser
{
public:
    // Attaches the root of the tree as the last child of parent; adds
    // nothing for an empty list. Raises EFormula on a structural error, an
    // unknown function or a bad number; the nodes built so far are freed and
    // parent is left as it was.
    void Execute(TNode* parent, const TFormulaBriks& briks);

private:
    void ParseRange(TNode* owner, int l, int r);
    void ParseMethod(TNode* owner, int l, int i, int r);
    void ParseOperand(TNode* owner, int i);

    const TFormulaBriks* FBriks = nullptr;
};
