// The rule editor: one special rule of a tariff period, laid out for the
// price field's mode and the rule's kind. The checks and the writing of
// the rule are TPricesValueItemFormModel's; the form binds its controls to
// it and writes the rule only when every check of OK passed.
//
// User interface thread only.
#pragma once

#include "common/ui/cuBaseForm.h"
#include "model/unPricesFormModel.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TCustomComEdit;
using TComEdit = TCustomComEdit;

class TPricesValueItemForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TPricesValueItemForm(QWidget* AParent = nullptr);

    QWidget* pnWeekDays = nullptr;
    std::array<QCheckBox*, 7> cbWI {};
    QWidget* pnPieceIndex = nullptr;
    TComEdit* cePieceIndexFrom = nullptr;
    TComEdit* cePieceIndexTo = nullptr;
    QWidget* pnHours = nullptr;
    QComboBox* cbFromHour = nullptr;
    QComboBox* cbToHour = nullptr;
    QWidget* pnMoreThanPieces = nullptr;
    TComEdit* edMoreThanPieces = nullptr;
    QLabel* lbMoreThanPieces2 = nullptr;
    QWidget* pnThPiece = nullptr;
    QLabel* lbThPiece1 = nullptr;
    TComEdit* edThPiece = nullptr;
    QLabel* lbThPiece2 = nullptr;
    QWidget* pnAWDU = nullptr;
    std::array<QCheckBox*, 7> cbW {};
    QWidget* pnCustom = nullptr;
    QLabel* lbFormula = nullptr;
    TComEdit* ceFormula = nullptr;
    QWidget* pnValue = nullptr;
    QLineEdit* edValue = nullptr;
    QComboBox* cbValueMode = nullptr;
    QRadioButton* rbAllPieces = nullptr;
    QRadioButton* rbNextPieces = nullptr;
    QComboBox* cbApplyMode = nullptr;
    QComboBox* cbNext = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

    TPricesValueItemFormModel& Model() { return FModel; }

    // Fills the controls from the rule for the mode.
    void Fill(TPriceFieldMode AMode, TPricesTableValueItem* AItem);
    // OK: the controls' values are checked; the first failure is shown
    // (its edit focused where the check names one) and the form stays.
    void btOKClick();
    // The formula editor on the formula edit's text.
    void EditFormula();

private:
    void ReadControls();
    QWidget* FocusControl(TPricesValueItemFocus AFocus) const;

    TPricesValueItemFormModel FModel;
};

// Writes "PricesValueItemFormExecute " + ACaption to the log and edits the
// rule; True when confirmed (the rule has then been written).
bool PricesValueItemFormExecute(const QString& ACaption, TPriceFieldMode AMode, TPricesTableValueItem* AItem);
