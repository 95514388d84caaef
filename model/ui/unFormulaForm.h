// The formula editor: a modal dialog in which the user writes a formula
// with syntax colouring, sees 550 ms after a change whether it parses and
// links, inserts functions from the function picker and links picked from
// the values the formula offers.
//
// The caller's formula always holds the last validated text, also when the
// dialog is cancelled: callers pass a formula they may discard.
//
// What needs no widget is in plain functions the tests call: the
// highlighter's spans and the filling of the links table.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "engine/unQelTable.h"
#include "generated/cuIconNames.h"

#include <QPlainTextEdit>
#include <QString>
#include <QSyntaxHighlighter>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TButtonsControl;
class TCustomFormula;
class TPostProcTimer;
class TQelBooleanField;
class TQelMemoField;
class TQelRefField;
class TQelStringField;

// The in-memory table of the values a formula may link to: a tree of
// groups by ParentID.
class TLinksTable : public TQelTable
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLinksTable"); }

    // The table's image and a group's image.
    static constexpr int LinkImageIndex = Icon16::Link;
    static constexpr int GroupImageIndex = Icon16::Group;

    TQelRefField* ParentID = nullptr;
    TQelBooleanField* IsGroup = nullptr;
    TQelStringField* Name = nullptr;
    TQelMemoField* Description = nullptr;

    // The current record's image and whether its name is drawn bold (a
    // group's).
    int CurrentRecordImageIndex();
    bool CurrentRecordBold();

protected:
    TLinksTable() = default;
    void CreateFields() override;
};

// Fills the table from the entries of TCustomFormula::GetAvailableLinks:
// each cut at the characters of code 1 into name, description and group
// path. Groups are found or appended level by level from the root, so
// entries with a common path share them (a group named by a Russian
// caption of the tables shows it in the interface's language); each entry
// becomes a record named "{" + name + "}" under its innermost group.
void FillLinksTable(TLinksTable* ATable, const QStringList& ALinks);

// Kinds of text the formula highlighter colours.
enum TFormulaSpanKind { fskSymbol, fskString, fskNumber, fskIdentifier, fskComment };

struct TFormulaSpan
{
    int Start = 0;
    int Length = 0;
    TFormulaSpanKind Kind = fskSymbol;
    bool operator==(const TFormulaSpan&) const = default;
};

// The coloured spans of one line: strings between double quotes (to the
// line's end when open), numbers, identifiers, comments between braces and
// between "(*" and "*)" (the links), runs of other characters as symbols;
// blanks belong to no span.
std::vector<TFormulaSpan> FormulaHighlightSpans(const QString& AText);

class TFormulaHighlighter : public QSyntaxHighlighter
{
public:
    explicit TFormulaHighlighter(QTextDocument* ADocument);

protected:
    void highlightBlock(const QString& AText) override;
};

// The formula text editor: one logical line shown with word wrap; Return
// and Enter type nothing; pasted line breaks become blanks and tabs spaces;
// a line is painted at the 100th character.
class TFormulaEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TFormulaEdit(QWidget* AParent = nullptr);

    // The x of the right-edge line (viewport coordinates).
    int RightEdgeX() const;
    // Pastes and drops: line breaks become blanks, tabs spaces.
    void insertFromMimeData(const QMimeData* ASource) override;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
};

class TFormulaForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TFormulaForm(QWidget* AParent = nullptr);

    TFormulaEdit* SynEdit = nullptr;
    TFormulaHighlighter* SynGeneralSyn = nullptr;
    QLabel* lbCheck = nullptr;
    TButtonsControl* bc1 = nullptr;
    QPushButton* btHelp = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    QMenu* pm1 = nullptr;
    QAction* miUndo = nullptr;
    QAction* miCut = nullptr;
    QAction* miCopy = nullptr;
    QAction* miPaste = nullptr;
    QAction* miDelete = nullptr;
    QAction* miSelectAll = nullptr;

    TCustomFormula* Formula() const { return FFormula; }
    void SetFormula(TCustomFormula* AFormula) { FFormula = AFormula; }
    bool Changed() const { return FChanged; }
    bool Applyed() const { return FApplyed; }

    // Sets the formula's text to the trimmed editor text and shows its
    // error.
    void Validate();
    // Enables Cut, Copy and Delete only with a selection.
    void UpdateMenu();
    // The buttons of the button bar.
    void InsertFunction();
    void InsertLink();
    // Replaces the selection by the text and puts the caret at the offset
    // in it.
    void InsertText(const QString& AText, int ACaretOffset);

    // OK applies; closing otherwise after a change, while OK is enabled,
    // asks whether to save.
    void done(int AResult) override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void TextChanged();
    void DeferredValidate(TPostProcTimer* ASender);

    TCustomFormula* FFormula = nullptr;
    bool FChanged = false;
    bool FApplyed = false;
};

// The text without leading and trailing characters below code 33.
QString TrimFormulaText(const QString& AText);

// Edits the formula's text; True when applied (the formula then holds the
// trimmed editor text).
bool FormulaFormExecute(const QString& ACaption, bool AReadOnly, TCustomFormula* AFormula);
