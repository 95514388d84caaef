/*
 * Implements the formula editor dialog and its helpers. A TFormulaEdit keeps the text to one
 * logical line, and TFormulaHighlighter colours each block from the spans that
 * FormulaHighlightSpans finds. TFormulaForm checks the text against its TCustomFormula 550 ms
 * after a change and shows the formula's error in lbCheck. Two buttons insert text: a function
 * chosen in a dialog, or a link picked from a TLinksTable that FillLinksTable builds as a tree of
 * groups from the formula's available links. FormulaFormExecute loads the text without counting it
 * as a change, and writes the trimmed text back only when the form reports it applied.
 */
#include "model/ui/unFormulaForm.h"

#include "common/cuDeferCall.h"
#include "common/cuFormula.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/ui/cuDialogUtils.h"
#include "common/ui/cuInsertFormulaFunctionForm.h"
#include "common/ui/cuQtTypes.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "controls/baButtonsControl.h"
#include "controls/baKitGlobals.h"
#include "engine/unQelIDFields.h"
#include "engine/unQelStringFields.h"
#include "generated/cuIconNames.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <memory>

namespace {

const TLocalizedText SDescriptionCaption { u"Description", u"Описание" };
const TLocalizedText SInsertFunction { u"Insert Function", u"Вставить функцию" };
const TLocalizedText SInsertFunctionHint { u"Insert a function...", u"Вставить функцию..." };
const TLocalizedText SInsertLink { u"Insert Link", u"Вставить ссылку" };
const TLocalizedText SInsertLinkHint { u"Insert a link to a value...", u"Вставить ссылку на значение..." };
const TLocalizedText SHowToWrite { u"How to write a formula?", u"Как вводить формулу?" };
const TLocalizedText SInsertFunctionCaption { u"Insert Function", u"Вставка функции" };
const TLocalizedText SInsertLinkCaption { u"Insert a Link to a Value", u"Вставка ссылки на значение" };
const TLocalizedText SSaveChanges { u"Save changes?", u"Сохранить изменения?" };

} // namespace

// ---------------------------------------------------------------------------
// TLinksTable

void TLinksTable::CreateFields()
{
    // Each record is either a group (IsGroup) or a link. ParentID names the enclosing group and is
    // empty at the top level.
    ParentID = AddRefField(QStringLiteral("ParentID"), QString(), this, { foHidden });
    IsGroup = TQelField::CreateEx<TQelBooleanField>(this, QStringLiteral("IsGroup"), QString(), { foHidden });
    Name = AddNameField();
    Description = TQelField::CreateEx<TQelMemoField>(this, QStringLiteral("Description"),
        GetLocalizedString(SDescriptionCaption), { foWidthLongest, foShowInSelectForm });
}

int TLinksTable::CurrentRecordImageIndex()
{
    // Groups and links get different pictures, and groups are drawn bold (below), so the select
    // form shows the tree's structure.
    return IsGroup->Value() ? GroupImageIndex : LinkImageIndex;
}

bool TLinksTable::CurrentRecordBold()
{
    return IsGroup->Value();
}

namespace {

// The group named AName under AParent, appended when missing.
TID LinksGroup(TLinksTable* ATable, const TID& AParent, const QString& AName)
{
    // Linear search over every record, comparing the group flag, the name and the parent, so a
    // group path shared by several links is created only once.
    for (int i = 0; i < ATable->RecordCount(); ++i)
        if (ATable->IsGroup->ValueAt(i) && ATable->Name->StringValueAt(i) == AName
            && ATable->ParentID->StringValueAt(i) == AParent)
            return ATable->ID()->ValueAt(i);
    // With no match, a new group record is posted; it is then the current record and supplies the
    // returned ID.
    ATable->Append();
    ATable->ParentID->SetValue(AParent);
    ATable->IsGroup->SetValue(true);
    ATable->Name->SetValue(AName);
    ATable->Post();
    return ATable->ID()->Value();
}

} // namespace

void FillLinksTable(TLinksTable* ATable, const QStringList& ALinks)
{
    for (const QString& entry : ALinks) {
        // Each entry consists of fields split at character code 1: the link's name, its
        // description, then the group path from outermost to innermost. For the fields Price, Unit
        // price, Goods, Sales, the loop finds or creates group Goods at the top and group Sales
        // under it, and "{Price}" goes into Sales.
        const QStringList parts = entry.split(QChar(1));
        TID parent;
        // a group's name may be a Russian caption of the tables
        for (int i = 2; i < parts.size(); ++i)
            parent = LinksGroup(ATable, parent, LocalizeRussianText(parts[i]));
        // An entry with fewer than three fields goes to the top level; a missing name or
        // description becomes empty text through value().
        ATable->Append();
        ATable->ParentID->SetValue(parent);
        // The name is stored in braces, and this is the text that InsertLink puts into the
        // formula.
        ATable->Name->SetValue(QLatin1Char('{') + parts.value(0) + QLatin1Char('}'));
        ATable->Description->SetValue(parts.value(1));
        ATable->Post();
    }
}

// ---------------------------------------------------------------------------
// Highlighting

std::vector<TFormulaSpan> FormulaHighlightSpans(const QString& AText)
{
    // Positions and lengths count characters of AText. Whitespace between tokens gets no span and
    // keeps the default format.
    std::vector<TFormulaSpan> spans;
    const int n = int(AText.size());
    auto isIdentStart = [](QChar c) { return c.isLetter() || c == QLatin1Char('_'); };
    auto isIdentPart = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    auto isSymbol = [&](int i) {
        const QChar c = AText[i];
        if (c.isSpace() || c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('"')
            || c == QLatin1Char('{'))
            return false;
        // A "(" that opens "(*" ends a symbol run, so the comment is recognised as a span of its
        // own.
        return !(c == QLatin1Char('(') && i + 1 < n && AText[i + 1] == QLatin1Char('*'));
    };
    int i = 0;
    while (i < n) {
        const QChar c = AText[i];
        const int start = i;
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Example "a+(*x*)": identifier a at (0,1), symbol "+" at (1,1), comment at (2,5).
        TFormulaSpanKind kind;
        if (c == QLatin1Char('"')) {
            kind = fskString;
            const int close = AText.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed string or comment runs to the end of the text.
            i = close < 0 ? n : close + 1;
        } else if (c == QLatin1Char('{')) {
            kind = fskComment;
            const int close = AText.indexOf(QLatin1Char('}'), i + 1);
            i = close < 0 ? n : close + 1;
        } else if (c == QLatin1Char('(') && i + 1 < n && AText[i + 1] == QLatin1Char('*')) {
            kind = fskComment;
            const int close = AText.indexOf(QStringLiteral("*)"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c.isDigit()) {
            kind = fskNumber;
            while (i < n && AText[i].isDigit())
                ++i;
            // A fraction is taken only when a digit follows the point: "12.5" is one number of
            // length 4, while in "12." the point becomes a symbol.
            if (i + 1 < n && AText[i] == QLatin1Char('.') && AText[i + 1].isDigit()) {
                ++i;
                while (i < n && AText[i].isDigit())
                    ++i;
            }
        } else if (isIdentStart(c)) {
            kind = fskIdentifier;
            while (i < n && isIdentPart(AText[i]))
                ++i;
        } else {
            kind = fskSymbol;
            // A symbol run takes consecutive operator characters, so "<=" is a single span.
            while (i < n && isSymbol(i))
                ++i;
        }
        spans.push_back({ start, i - start, kind });
    }
    return spans;
}

TFormulaHighlighter::TFormulaHighlighter(QTextDocument* ADocument)
    : QSyntaxHighlighter(ADocument)
{
}

void TFormulaHighlighter::highlightBlock(const QString& AText)
{
    // One format per span kind, indexed directly by the span's kind.
    QTextCharFormat formats[5];
    formats[fskSymbol].setForeground(TColorToQColor(StyleColorToRGB(clWindowText)));
    formats[fskString].setForeground(QColor(0, 128, 128)); // teal
    formats[fskString].setFontItalic(true);
    formats[fskNumber].setForeground(TColorToQColor(TColor(14516275)));
    formats[fskIdentifier].setForeground(QColor(0, 0, 128)); // navy
    formats[fskComment].setForeground(TColorToQColor(TColor(33023)));
    // Only this block's text is scanned, so a string or comment never carries over from one block
    // into the next.
    for (const TFormulaSpan& span : FormulaHighlightSpans(AText))
        setFormat(span.Start, span.Length, formats[span.Kind]);
}

// ---------------------------------------------------------------------------
// TFormulaEdit

TFormulaEdit::TFormulaEdit(QWidget* AParent)
    : QPlainTextEdit(AParent)
{
    // Several monospace families plus a monospace style hint, so that a fixed-pitch font is found
    // on systems without Courier New.
    QFont f(QStringLiteral("Courier New"));
    f.setFamilies({ QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Liberation Mono") });
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    setFont(f);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    // Tab moves the focus instead of typing, which keeps typed tabs out of the text; pasted tabs
    // are expanded in insertFromMimeData.
    setTabChangesFocus(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, TColorToQColor(StyleColorToRGB(clWindow)));
    p.setColor(QPalette::Text, TColorToQColor(StyleColorToRGB(clWindowText)));
    setPalette(p);
}

int TFormulaEdit::RightEdgeX() const
{
    // The x position of the hundredth character column: scroll offset plus document margin plus
    // 100 widths of "M". With an 8-pixel "M", a margin of 4 and no offset, this is 804.
    return int(contentOffset().x() + document()->documentMargin())
        + fontMetrics().horizontalAdvance(QLatin1Char('M')) * 100;
}

void TFormulaEdit::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        AEvent->accept(); // one logical line: nothing is typed
        return;
    }
    QPlainTextEdit::keyPressEvent(AEvent);
}

void TFormulaEdit::insertFromMimeData(const QMimeData* ASource)
{
    // Data without text is ignored, so pasting or dropping it changes nothing.
    if (!ASource || !ASource->hasText())
        return;
    QString text = ASource->text();
    // CRLF is replaced before lone CR and LF, so one such line break becomes one space, not two.
    // U+2029 is the paragraph separator that rich text uses.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QChar(0x2029), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QStringLiteral("        "));
    insertPlainText(text);
}

void TFormulaEdit::paintEvent(QPaintEvent* AEvent)
{
    // The guide line is drawn after the text, on the viewport, across its full height.
    QPlainTextEdit::paintEvent(AEvent);
    QPainter painter(viewport());
    painter.setPen(QColor(192, 192, 192));
    const int x = RightEdgeX();
    painter.drawLine(x, 0, x, viewport()->height());
}

// ---------------------------------------------------------------------------
// TFormulaForm

TFormulaForm::TFormulaForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("FormulaForm"));
    setFont(QApplication::font());
    setWindowIcon(ImageIcon(KitGlobals().iml16(), Icon16::Formula));
    resize(640, 320);

    SynEdit = new TFormulaEdit(this);
    SynEdit->setObjectName(QStringLiteral("SynEdit"));
    // The highlighter is attached to the editor's document and recolours it as the text changes.
    SynGeneralSyn = new TFormulaHighlighter(SynEdit->document());

    lbCheck = new QLabel(this);
    lbCheck->setObjectName(QStringLiteral("lbCheck"));
    lbCheck->setWordWrap(true);
    lbCheck->setTextFormat(Qt::PlainText);

    bc1 = new TButtonsControl(this);
    bc1->setObjectName(QStringLiteral("bc1"));
    bc1->setMinimumWidth(360);
    bc1->setFixedHeight(41);
    TDifButton* function = bc1->Buttons().Add();
    function->SetCaption(GetLocalizedString(SInsertFunction));
    function->SetHint(GetLocalizedString(SInsertFunctionHint));
    function->SetImageIndex(Icon16::InsertFunction);
    // Both buttons run their action under RunGuarded, so an error inside the insertion dialogs is
    // handled there rather than escaping the click.
    function->OnClick = [this](TDifButton*) { RunGuarded([this] { InsertFunction(); }); };
    TDifButton* link = bc1->Buttons().Add();
    link->SetCaption(GetLocalizedString(SInsertLink));
    link->SetHint(GetLocalizedString(SInsertLinkHint));
    link->SetImageIndex(Icon16::InsertLink);
    link->OnClick = [this](TDifButton*) { RunGuarded([this] { InsertLink(); }); };

    btHelp = new QPushButton(this);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btHelp->setFlat(true);
    TApplicationSession* session = ApplicationSession();
    // The help button appears only when the session shows web links; with no session it stays
    // hidden.
    if (session && session->ShowWebLinks())
        SetupHelpButton(btHelp, QStringLiteral("formula"), GetLocalizedString(SHowToWrite));
    else
        btHelp->setVisible(false);

    btOK = new QPushButton(GetLocalizedString(SOK), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(GetLocalizedString(SCancel), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    miUndo = pm1->addAction(GetLocalizedString(SUndo), SynEdit, &QPlainTextEdit::undo);
    pm1->addSeparator();
    miCut = pm1->addAction(GetLocalizedString(SCut), SynEdit, &QPlainTextEdit::cut);
    miCopy = pm1->addAction(GetLocalizedString(SCopy), SynEdit, &QPlainTextEdit::copy);
    miPaste = pm1->addAction(GetLocalizedString(SPaste), SynEdit, &QPlainTextEdit::paste);
    miDelete = pm1->addAction(
        GetLocalizedString(SDelete), SynEdit, [this] { SynEdit->textCursor().removeSelectedText(); });
    pm1->addSeparator();
    miSelectAll = pm1->addAction(GetLocalizedString(SSelectAll), SynEdit, &QPlainTextEdit::selectAll);
    // The custom menu replaces the editor's built-in menu, and UpdateMenu refreshes it just before
    // each popup.
    SynEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SynEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        UpdateMenu();
        pm1->popup(SynEdit->viewport()->mapToGlobal(APos));
    });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btHelp);
    bottom->addStretch(1);
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SynEdit, 1);
    layout->addWidget(lbCheck);
    layout->addWidget(bc1);
    layout->addLayout(bottom);

    // Every change to the text, including undo and insertions, goes through TextChanged.
    connect(SynEdit, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
}

void TFormulaForm::showEvent(QShowEvent* AEvent)
{
    TBaseForm::showEvent(AEvent);
    // The text loaded before showing does not count as a change. The first check runs now, so
    // lbCheck shows the state of the initial formula at once.
    FChanged = false;
    Validate();
}

void TFormulaForm::TextChanged()
{
    FChanged = true;
    // "..." marks the check as pending until the deferred validation replaces it.
    lbCheck->setText(QStringLiteral("..."));
    // A pending validation is not postponed by further changes.
    DeferCall(this, 550, this, &TFormulaForm::DeferredValidate);
}

void TFormulaForm::DeferredValidate(TPostProcTimer*)
{
    // Guarded like the button actions, so an error raised while checking is handled there.
    RunGuarded([this] { Validate(); });
}

void TFormulaForm::Validate()
{
    // Without a formula object there is nothing to check, and lbCheck keeps its text.
    if (!FFormula)
        return;
    // The trimmed text is loaded into the formula object itself, and the object's Error is then
    // shown as it is.
    FFormula->SetFormula(TrimFormulaText(SynEdit->toPlainText()));
    lbCheck->setText(FFormula->Error());
}

void TFormulaForm::UpdateMenu()
{
    // Cut, Copy and Delete need a selection; Undo, Paste and Select All stay enabled.
    const bool selected = SynEdit->textCursor().hasSelection();
    miCut->setEnabled(selected);
    miCopy->setEnabled(selected);
    miDelete->setEnabled(selected);
}

void TFormulaForm::InsertText(const QString& AText, int ACaretOffset)
{
    QTextCursor cursor = SynEdit->textCursor();
    // The text replaces any selection, and the caret goes ACaretOffset characters past the start
    // of the insertion. For example, with a selection starting at 10, inserting a 5-character text
    // with offset 4 puts the caret at 14.
    const int start = cursor.selectionStart();
    cursor.insertText(AText);
    cursor.setPosition(start + ACaretOffset);
    SynEdit->setTextCursor(cursor);
}

void TFormulaForm::InsertFunction()
{
    TFaFunctionClass cls = nullptr;
    // Nothing happens when the dialog is cancelled or returns no function class.
    if (!InsertFormulaFunctionFormExecute(GetLocalizedString(SInsertFunctionCaption), cls, &font()) || !cls)
        return;
    // Focus returns to the editor first, so that InsertText works on the editor's caret.
    SynEdit->setFocus();
    int caret = 0;
    const QString text = FormulaFunctionInsertText(cls, caret);
    InsertText(text, caret);
}

void TFormulaForm::InsertLink()
{
    if (!FFormula)
        return;
    // The table exists only for this call and is freed on return.
    TOwnedPtr<TLinksTable> table = TQelTable::CreateIndependent<TLinksTable>();
    QStringList links;
    FFormula->GetAvailableLinks(links);
    FillLinksTable(table.get(), links);
    TQelGridFormData data = TQelGridFormData::CreateForSelectForm();
    data.MinWidth = 780;
    TID id;
    // Nothing is inserted when no select hook is installed, when the choice is cancelled, when the
    // ID is not found, or when the chosen record is a group.
    if (!SelectRecordFormExecuteHook
        || !SelectRecordFormExecuteHook(GetLocalizedString(SInsertLinkCaption), table.get(), id, data))
        return;
    if (!table->Locate(id) || table->IsGroup->Value())
        return;
    SynEdit->setFocus();
    const QString name = table->Name->Value();
    // The caret ends just after the inserted name.
    InsertText(name, int(name.size()));
}

void TFormulaForm::done(int AResult)
{
    // OK marks the formula as applied; FormulaFormExecute reads this through Applyed.
    if (AResult == mrOk) {
        FApplyed = true;
        TBaseForm::done(mrOk);
        return;
    }
    // Any other close asks about saving only when nothing was applied, the text changed and OK is
    // enabled, so a read-only dialog never asks. Yes closes as OK, No closes with the given
    // result, and any other answer keeps the dialog open.
    if (!FApplyed && FChanged && btOK->isEnabled()) {
        const int answer = PromptSaveOnExit(GetLocalizedString(SSaveChanges));
        if (answer == mrYes) {
            FApplyed = true;
            TBaseForm::done(mrOk);
            return;
        }
        if (answer != mrNo)
            return; // cancel: the dialog stays open
    }
    TBaseForm::done(AResult);
}

QString TrimFormulaText(const QString& AText)
{
    int first = 0;
    int last = int(AText.size()) - 1;
    // Characters with codes below 33 (control characters and the space) are trimmed from both
    // ends. "  a+b\t" gives "a+b", and an all-blank text gives an empty string.
    while (first <= last && AText[first].unicode() < 33)
        ++first;
    while (last >= first && AText[last].unicode() < 33)
        --last;
    return AText.mid(first, last - first + 1);
}

bool FormulaFormExecute(const QString& ACaption, bool AReadOnly, TCustomFormula* AFormula)
{
    WriteLog(QStringLiteral("FormulaFormExecute.Begin"));
    bool applied = false;
    {
        auto form = std::make_unique<TFormulaForm>(QApplication::activeWindow());
        form->setWindowTitle(ACaption);
        form->SetFormula(AFormula);
        {
            // Signals are blocked while the text loads, so the initial text neither calls
            // TextChanged nor schedules a check.
            const QSignalBlocker blocker(form->SynEdit);
            // A null formula starts with an empty text, and then checking and inserting links do
            // nothing.
            form->SynEdit->setPlainText(AFormula ? AFormula->Formula() : QString());
        }
        form->btOK->setEnabled(!AReadOnly);
        CenterOnOwner(form.get(), form->parentWidget());
        // The result of exec is not used. Writing back depends only on Applyed, which a Yes at the
        // save prompt also sets.
        form->exec();
        applied = form->Applyed();
        if (applied && AFormula)
            AFormula->SetFormula(TrimFormulaText(form->SynEdit->toPlainText()));
    }
    WriteLog(QStringLiteral("FormulaFormExecute.End %1").arg(applied ? 1 : 0));
    return applied;
}
