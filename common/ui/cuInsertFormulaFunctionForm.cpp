/*
 * Builds the texts of the formula function picker and the picker dialog itself.
 * PickableFormulaFunctions filters the registry. The form's constructor fills a flat tree with one
 * row per class and stores the class pointer in each row, so SelectedClass can read it back. Each
 * selection change rewrites the read-only description from FormulaFunctionHelpText, which joins
 * the signature, the localized description and every example evaluated live by
 * FormulaSampleResult. InsertFormulaFunctionFormExecute runs the form modally and hands back a
 * class only when it closes with OK and a row is selected.
 */
#include "common/ui/cuInsertFormulaFunctionForm.h"

#include "common/cuLocalization.h"
#include "common/cuStdRES.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <memory>

std::vector<TFaFunctionClass> PickableFormulaFunctions()
{
    std::vector<TFaFunctionClass> result;
    const TFaFunctionList& list = GetFaFunctionList();
    // Signs are dropped; the rest keep the registry's index order, and the form sorts them later.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->Kind() != fmkSign)
            result.push_back(list.Items(i));
    return result;
}

namespace {

const TLocalizedText SHelpFunction { u"Function: ", u"Функция: " };
const TLocalizedText SHelpExample { u"Example: ", u"Пример: " };
const TLocalizedText SHelpResult { u"Result: ", u"Результат: " };

// The index is an offset from 'A': 0 gives "A", 2 gives "C".
QString ArgumentLetter(int AIndex)
{
    return QString(QChar(u'A' + AIndex));
}

} // namespace

QString FormulaFunctionSignature(TFaFunctionClass AClass)
{
    if (!AClass)
        return QString();
    const TFaFunctionData& d = AClass->Data();
    // Every kind other than fmkFunction is written infix between two operands, so a class named
    // "+" gives "A + B".
    if (AClass->Kind() != fmkFunction)
        return QStringLiteral("A ") + d.Name + QStringLiteral(" B");
    QString result = d.Name;
    // A function that takes no arguments shows its bare name with no parentheses.
    if (d.MaxArgs <= 0)
        return result;
    QStringList required;
    for (int i = 0; i < d.MinArgs; ++i)
        required << ArgumentLetter(i);
    // Required arguments get consecutive letters. MinArgs 2 and MaxArgs 3 give "( A; B", then ";
    // [C]" below, and finally " )".
    result += QStringLiteral("( ") + required.join(QStringLiteral("; "));
    if (d.MinArgs < d.MaxArgs) {
        // The separator is added only after required letters. MinArgs 0 and MaxArgs 1 give "NAME(
        // [A] )".
        if (!required.isEmpty())
            result += QStringLiteral("; ");
        QStringList optional;
        const bool unlimited = d.MaxArgs == INT_MAX;
        // INT_MAX marks an unbounded count: two optional letters are shown and then "...", so
        // MinArgs 2 gives "[C; D; ...]". The 26 limit keeps the letters within A..Z.
        const int last = unlimited ? d.MinArgs + 2 : d.MaxArgs;
        for (int i = d.MinArgs; i < last && i < 26; ++i)
            optional << ArgumentLetter(i);
        if (unlimited)
            optional << QStringLiteral("...");
        result += QLatin1Char('[') + optional.join(QStringLiteral("; ")) + QLatin1Char(']');
    }
    return result + QStringLiteral(" )");
}

QString FormulaSampleResult(const QString& ASample)
{
    TFormula formula;
    formula.SetFormula(ASample);
    // Only errors raised by CalcValue are caught here. Their message becomes the shown result in
    // place of a value; the project's Exception is tried before std::exception.
    try {
        return FormulaValueToText(formula.CalcValue());
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QString FormulaFunctionHelpText(TFaFunctionClass AClass)
{
    if (!AClass)
        return QString();
    const TFaFunctionData& d = AClass->Data();
    QString text = GetLocalizedString(SHelpFunction) + FormulaFunctionSignature(AClass);
    text += QStringLiteral("\n\n") + GetLocalizedString(d.Description);
    // Each example is evaluated anew whenever the help text is built, so its result reflects the
    // current formula engine.
    for (const QString& sample : d.Examples)
        text += QStringLiteral("\n\n") + GetLocalizedString(SHelpExample) + sample + u'\n'
            + GetLocalizedString(SHelpResult) + FormulaSampleResult(sample);
    return text;
}

QString FormulaFunctionInsertText(TFaFunctionClass AClass, int& ACaretOffset)
{
    if (!AClass) {
        ACaretOffset = 0;
        return QString();
    }
    const TFaFunctionData& d = AClass->Data();
    QString text = d.Name;
    // Without a function kind or required arguments, the caret stays at the end of the bare name.
    ACaretOffset = int(text.size());
    if (AClass->Kind() == fmkFunction && d.MinArgs >= 1) {
        text += QLatin1Char('(');
        ACaretOffset = int(text.size());
        // MinArgs - 1 semicolons separate the empty argument slots. A name of 4 letters with
        // MinArgs 3 gives "NAME(;;)" with the caret at 5, just after "(".
        text += QString(d.MinArgs - 1, QLatin1Char(';')) + QLatin1Char(')');
    }
    return text;
}

// ---------------------------------------------------------------------------
// TInsertFormulaFunctionForm

namespace {
// This role holds, in column 0, the row's class pointer as a const void*.
constexpr int ClassRole = Qt::UserRole + 1;
}

TInsertFormulaFunctionForm::TInsertFormulaFunctionForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("InsertFormulaFunctionForm"));
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    resize(600, 420);

    tv1 = new QTreeWidget(this);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setHeaderHidden(true);
    tv1->setRootIsDecorated(false);
    tv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv1->setAllColumnsShowFocus(true);
    // Rows are added in registry order and then sorted ascending by their displayed name.
    for (TFaFunctionClass cls : PickableFormulaFunctions()) {
        auto* item = new QTreeWidgetItem(tv1, QStringList { cls->Data().Name });
        item->setData(0, ClassRole, QVariant::fromValue(static_cast<const void*>(cls)));
    }
    tv1->sortItems(0, Qt::AscendingOrder);

    mmDescription = new QPlainTextEdit(this);
    mmDescription->setObjectName(QStringLiteral("mmDescription"));
    mmDescription->setReadOnly(true);
    mmDescription->setFrameShape(QFrame::NoFrame);
    // The memo takes the window's background so the help reads like a label.
    mmDescription->setBackgroundRole(QPalette::Window);
    mmDescription->viewport()->setAutoFillBackground(false);

    btOK = new QPushButton(GetLocalizedString(SOK), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(GetLocalizedString(SCancel), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));

    auto* top = new QHBoxLayout;
    top->addWidget(tv1, 1);
    top->addWidget(mmDescription, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // Double click and OK both go through TryAccept, so neither closes the form without a
    // selection; Cancel closes with mrCancel directly.
    connect(tv1, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(tv1, &QTreeWidget::itemDoubleClicked, this, [this] { TryAccept(); });
    connect(btOK, &QPushButton::clicked, this, [this] { TryAccept(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TFaFunctionClass TInsertFormulaFunctionForm::SelectedClass() const
{
    const QList<QTreeWidgetItem*> items = tv1->selectedItems();
    if (items.isEmpty())
        return nullptr;
    // Only the first selected row counts. The stored void pointer is cast back to the class type.
    return static_cast<TFaFunctionClass>(items.first()->data(0, ClassRole).value<const void*>());
}

bool TInsertFormulaFunctionForm::SelectByName(const QString& AName)
{
    // The match is an exact text comparison on column 0, and the first matching row wins.
    for (int i = 0; i < tv1->topLevelItemCount(); ++i)
        if (tv1->topLevelItem(i)->text(0) == AName) {
            tv1->setCurrentItem(tv1->topLevelItem(i));
            // The row is made both current and selected, and the function returns false when no
            // row matches.
            tv1->topLevelItem(i)->setSelected(true);
            return true;
        }
    return false;
}

void TInsertFormulaFunctionForm::SelectionChanged()
{
    mmDescription->setPlainText(FormulaFunctionHelpText(SelectedClass()));
}

void TInsertFormulaFunctionForm::TryAccept()
{
    if (SelectedClass())
        done(mrOk);
}

bool InsertFormulaFunctionFormExecute(const QString& ACaption, TFaFunctionClass& AClass, const QFont* AFont)
{
    // The form is parented to the active window, and the unique_ptr frees it on every return path.
    auto form = std::make_unique<TInsertFormulaFunctionForm>(QApplication::activeWindow());
    form->setWindowTitle(ACaption);
    if (AFont) {
        form->tv1->setFont(*AFont);
        form->mmDescription->setFont(*AFont);
    }
    CenterOnOwner(form.get(), form->parentWidget());
    // Any result but mrOk leaves AClass unchanged.
    if (form->exec() != mrOk)
        return false;
    AClass = form->SelectedClass();
    return AClass != nullptr;
}
