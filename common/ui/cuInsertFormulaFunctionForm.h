// The function picker of the formula editor: every registered function and
// operator of the formula language but the signs, sorted by name; the
// selected one's signature, help text and sample formulas with their live
// results. The texts are plain functions the tests call.
//
// User interface thread only.
#pragma once

#include "common/cuFormulaFunctions.h"
#include "common/ui/cuBaseForm.h"

#include <QString>
#include <vector>

class QFont;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The classes the picker lists: every registered class except the signs,
// in the registry's order.
std::vector<TFaFunctionClass> PickableFormulaFunctions();
// "ЕСЛИ( A; B; [C] )", "И( A; B; [C; D; ...] )", "ПИ", "A + B".
QString FormulaFunctionSignature(TFaFunctionClass AClass);
// The result of a sample formula: the text of its value, or the message of
// the error its evaluation raises (its stored error when it does not parse).
QString FormulaSampleResult(const QString& ASample);
// "Функция: " + signature, a blank line, the description, then for each
// sample a blank line, "Пример: " + sample, a line break and
// "Результат: " + its result.
QString FormulaFunctionHelpText(TFaFunctionClass AClass);
// The text inserted for a class and the caret's offset in it: a function
// with required arguments gets "(", a ";" between them and ")", with the
// caret after "("; anything else its bare name, caret at the end.
QString FormulaFunctionInsertText(TFaFunctionClass AClass, int& ACaretOffset);

class TInsertFormulaFunctionForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TInsertFormulaFunctionForm(QWidget* AParent = nullptr);

    QTreeWidget* tv1 = nullptr;
    QPlainTextEdit* mmDescription = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

    // The class of the selected node, or nil.
    TFaFunctionClass SelectedClass() const;
    // Selects the node of the named class (for callers and tests).
    bool SelectByName(const QString& AName);

private:
    void SelectionChanged();
    // OK and double click close with OK only when a node is selected.
    void TryAccept();
};

// Shows the picker; on OK AClass is the selected class and the result True.
// With AFont the tree and the memo take it.
bool InsertFormulaFunctionFormExecute(
    const QString& ACaption, TFaFunctionClass& AClass, const QFont* AFont = nullptr);
