/*
 * Edits one special rule of a tariff period in a dialog. The constructor lays out one panel per
 * kind of condition (week days, day numbers within the period, hours, piece count, nth piece,
 * required week days, formula, value), then the mode lists and OK/Cancel. Fill hands the rule to
 * TPricesValueItemFormModel and copies its captions, panel visibility, hour lists and values into
 * the controls. On OK, ReadControls copies the controls back into the model and Apply runs its
 * checks; a failed check leaves the dialog open and focuses the control that FocusControl maps the
 * model's FailedFocus to. Fill has to run before exec, as PricesValueItemFormExecute does.
 */
#include "model/ui/unPricesValueItemForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baControlUtils.h"
#include "controls/baEdits.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTableHooks.h"
#include "model/ui/unFormulaForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace {

const TLocalizedText SOnlyWeekDays { u"The rule applies only on these days of the week",
    u"Правило должно отрабатывать только в эти дни недели" };
const TLocalizedText SOnlyDayNumbers { u"The rule applies only to these numbers of the day in the period",
    u"Правило должно отрабатывать только для этого номера дня из периода" };
const TLocalizedText SOnlyHours { u"The rule applies only in this time interval",
    u"Правило должно отрабатывать только в этот интервал времени" };
const TLocalizedText SIfOrderHas { u"If the order has", u"Если в заказе" };
const TLocalizedText SIfAllWeekDays { u"If the order has all of the following days of the week",
    u"Если в заказе присутствуют все следующие дни недели" };
const TLocalizedText SFormula { u"Formula of the value", u"Формула расчета значения" };
const TLocalizedText SThen { u"then", u"то" };
const TLocalizedText SValueUse { u"Use of the value", u"Использование значения" };
const TLocalizedText SWhenMet { u"When the condition is met", u"При удовлетворении условию" };

// A panel without border holding a caption over its row, or just the row.
QWidget* NewPanel(QWidget* AParent, const char* AName, const QString& ACaption, QHBoxLayout*& ARow)
{
    // Used for the group boxes of the layout: a frameless panel with small vertical margins. The
    // label is added only for a non-empty caption, so the piece count and nth piece panels are a
    // bare row.
    auto* panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 2, 0, 2);
    if (!ACaption.isEmpty())
        column->addWidget(new QLabel(ACaption, panel));
    // The caller's row variable is overwritten on every call, so the constructor always adds to
    // the row of the panel it created last.
    ARow = new QHBoxLayout();
    column->addLayout(ARow);
    return panel;
}

// A fixed-width edit that accepts digits only; used for the day numbers and piece counts.
TComEdit* NewDigitsEdit(QWidget* AParent, const char* AName, int AWidth)
{
    auto* edit = new TComEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    edit->SetNumbersOnly(true);
    edit->setFixedWidth(AWidth);
    return edit;
}

QComboBox* NewList(QWidget* AParent, const char* AName, const QStringList& AItems)
{
    auto* list = new QComboBox(AParent);
    list->setObjectName(QLatin1String(AName));
    list->addItems(AItems);
    return list;
}

// A double click on the formula edit opens the formula editor.
class TDoubleClickFilter : public QObject
{
public:
    // Created with the watched edit as its Qt parent, so it is deleted together with that edit.
    TDoubleClickFilter(QObject* AParent, std::function<void()> AAction)
        : QObject(AParent)
        , FAction(std::move(AAction))
    {
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // The double click is consumed so the edit does not handle it too, and the action runs
        // under RunGuarded, as btOKClick does.
        if (AEvent->type() == QEvent::MouseButtonDblClick) {
            RunGuarded(FAction);
            return true;
        }
        // Every other event goes to the base filter, which lets it through.
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FAction;
};

} // namespace

TPricesValueItemForm::TPricesValueItemForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("PricesValueItemForm"));
    // The form takes the application font; the edits and lists are made one point larger at the
    // end of the constructor.
    setFont(QApplication::font());
    auto* main = new QVBoxLayout(this);
    QHBoxLayout* row = nullptr;

    pnWeekDays = NewPanel(this, "pnWeekDays", GetLocalizedString(SOnlyWeekDays), row);
    // Seven boxes take their captions from ShortWeekDayNames by index 0 to 6, while their object
    // names count from 1 (cbWI1 to cbWI7).
    for (size_t day = 0; day < 7; ++day) {
        cbWI[day] = new QCheckBox(ShortWeekDayNames().value(int(day)), pnWeekDays);
        cbWI[day]->setObjectName(QStringLiteral("cbWI%1").arg(day + 1));
        row->addWidget(cbWI[day]);
    }
    row->addStretch();
    main->addWidget(pnWeekDays);

    pnPieceIndex = NewPanel(this, "pnPieceIndex", GetLocalizedString(SOnlyDayNumbers), row);
    cePieceIndexFrom = NewDigitsEdit(pnPieceIndex, "cePieceIndexFrom", 60);
    cePieceIndexTo = NewDigitsEdit(pnPieceIndex, "cePieceIndexTo", 60);
    row->addWidget(cePieceIndexFrom);
    row->addWidget(new QLabel(QStringLiteral("–"), pnPieceIndex));
    row->addWidget(cePieceIndexTo);
    row->addStretch();
    main->addWidget(pnPieceIndex);

    pnHours = NewPanel(this, "pnHours", GetLocalizedString(SOnlyHours), row);
    // The hour lists start empty; Fill loads them from the model's FromHours and ToHours.
    cbFromHour = NewList(pnHours, "cbFromHour", {});
    cbToHour = NewList(pnHours, "cbToHour", {});
    for (QComboBox* list : { cbFromHour, cbToHour }) {
        // Editable, with NoInsert: text the user types is never added as a list item, and
        // ReadControls reads it through currentText.
        list->setEditable(true);
        list->setMaxVisibleItems(16);
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setFixedWidth(70);
    }
    row->addWidget(cbFromHour);
    row->addWidget(new QLabel(QStringLiteral("–"), pnHours));
    row->addWidget(cbToHour);
    row->addStretch();
    main->addWidget(pnHours);

    // This panel has no caption: the leading text sits in the row itself, and the trailing label
    // gets its text from the model in Fill.
    pnMoreThanPieces = NewPanel(this, "pnMoreThanPieces", QString(), row);
    row->addWidget(new QLabel(GetLocalizedString(SIfOrderHas), pnMoreThanPieces));
    edMoreThanPieces = NewDigitsEdit(pnMoreThanPieces, "edMoreThanPieces", 60);
    row->addWidget(edMoreThanPieces);
    lbMoreThanPieces2 = new QLabel(pnMoreThanPieces);
    lbMoreThanPieces2->setObjectName(QStringLiteral("lbMoreThanPieces2"));
    row->addWidget(lbMoreThanPieces2);
    row->addStretch();
    main->addWidget(pnMoreThanPieces);

    // Both labels around the edit start empty; their text is set from the model in Fill.
    pnThPiece = NewPanel(this, "pnThPiece", QString(), row);
    lbThPiece1 = new QLabel(pnThPiece);
    lbThPiece1->setObjectName(QStringLiteral("lbThPiece1"));
    edThPiece = NewDigitsEdit(pnThPiece, "edThPiece", 60);
    lbThPiece2 = new QLabel(pnThPiece);
    lbThPiece2->setObjectName(QStringLiteral("lbThPiece2"));
    row->addWidget(lbThPiece1);
    row->addWidget(edThPiece);
    row->addWidget(lbThPiece2);
    row->addStretch();
    main->addWidget(pnThPiece);

    // A separate set of seven boxes (cbW) from the rule's own week days (cbWI); the model gets
    // both arrays.
    pnAWDU = NewPanel(this, "pnAWDU", GetLocalizedString(SIfAllWeekDays), row);
    for (size_t day = 0; day < 7; ++day) {
        cbW[day] = new QCheckBox(ShortWeekDayNames().value(int(day)), pnAWDU);
        cbW[day]->setObjectName(QStringLiteral("cbW%1").arg(day + 1));
        row->addWidget(cbW[day]);
    }
    row->addStretch();
    main->addWidget(pnAWDU);

    pnCustom = new QWidget(this);
    pnCustom->setObjectName(QStringLiteral("pnCustom"));
    {
        auto* column = new QVBoxLayout(pnCustom);
        column->setContentsMargins(0, 2, 0, 2);
        lbFormula = new QLabel(GetLocalizedString(SFormula), pnCustom);
        lbFormula->setObjectName(QStringLiteral("lbFormula"));
        ceFormula = new TComEdit(pnCustom);
        ceFormula->setObjectName(QStringLiteral("ceFormula"));
        // The ellipsis edit shows a button; the button and a double click both open EditFormula.
        ceFormula->SetEditKind(ekEllipsis);
        QFont mono(QStringLiteral("Courier New"), 10);
        mono.setStyleHint(QFont::Monospace);
        ceFormula->setFont(mono);
        ceFormula->OnButtonClick = [this](TCustomComEdit*) { EditFormula(); };
        ceFormula->installEventFilter(new TDoubleClickFilter(ceFormula, [this] { EditFormula(); }));
        column->addWidget(lbFormula);
        column->addWidget(ceFormula);
    }
    main->addWidget(pnCustom);

    pnValue = new QWidget(this);
    pnValue->setObjectName(QStringLiteral("pnValue"));
    {
        auto* grid = new QGridLayout(pnValue);
        grid->setContentsMargins(0, 2, 0, 2);
        grid->addWidget(new QLabel(GetLocalizedString(SThen), pnValue), 0, 0);
        edValue = new QLineEdit(pnValue);
        edValue->setObjectName(QStringLiteral("edValue"));
        edValue->setFixedWidth(100);
        grid->addWidget(edValue, 0, 1);
        // ReadControls copies the list's index into the model, not its text, so the order of
        // PricesValueModeItems matters.
        cbValueMode = NewList(pnValue, "cbValueMode", PricesValueModeItems());
        grid->addWidget(cbValueMode, 0, 2, Qt::AlignVCenter);
        rbAllPieces = new QRadioButton(pnValue);
        rbAllPieces->setObjectName(QStringLiteral("rbAllPieces"));
        // The two radio buttons share a parent and so exclude each other; the first is checked so
        // one is always checked before Fill sets either of them.
        rbAllPieces->setChecked(true);
        rbNextPieces = new QRadioButton(pnValue);
        rbNextPieces->setObjectName(QStringLiteral("rbNextPieces"));
        grid->addWidget(rbAllPieces, 1, 1, 1, 3);
        grid->addWidget(rbNextPieces, 2, 1, 1, 3);
        // The empty fourth column takes the spare width, which keeps the value controls packed to
        // the left.
        grid->setColumnStretch(3, 1);
    }
    main->addWidget(pnValue);

    auto* modes = new QGridLayout();
    modes->addWidget(new QLabel(GetLocalizedString(SValueUse), this), 0, 0);
    cbApplyMode = NewList(this, "cbApplyMode", PricesApplyModeItems());
    modes->addWidget(cbApplyMode, 0, 1);
    modes->addWidget(new QLabel(GetLocalizedString(SWhenMet), this), 1, 0);
    cbNext = NewList(this, "cbNext", PricesNextItems());
    modes->addWidget(cbNext, 1, 1);
    main->addLayout(modes);
    main->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    // AddOKCancelButtons sets btOK and btCancel, which is why the two connects come after it.
    AddOKCancelButtons(this, buttons, btOK, btCancel);
    main->addLayout(buttons);
    // OK goes through btOKClick so the model's checks run first; Cancel closes with mrCancel and
    // the rule is not written.
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    // The edits and lists one point larger than the form.
    for (QWidget* control : std::initializer_list<QWidget*> { cePieceIndexFrom, cePieceIndexTo, cbFromHour,
             cbToHour, edMoreThanPieces, edThPiece, edValue, cbValueMode, cbApplyMode, cbNext })
        IncControlFontSize(control);

    // The model asks this callback for the error of a formula text. A new formula object bound to
    // the current session's database is made for each call and released on return.
    FModel.FormulaError = [](const QString& AText) {
        TOwnedPtr<TQelPricesFormula> formula = New<TQelPricesFormula>(CurrentUserSession().DataBase());
        formula->SetFormula(AText);
        return formula->Error();
    };
}

void TPricesValueItemForm::Fill(TPriceFieldMode AMode, TPricesTableValueItem* AItem)
{
    // The model is filled first; every field read below comes from it.
    FModel.Fill(AMode, AItem);
    const TPricesValueItemFormModel& m = FModel;
    lbMoreThanPieces2->setText(m.lbMoreThanPieces2);
    lbThPiece1->setText(m.lbThPiece1);
    lbThPiece2->setText(m.lbThPiece2);
    rbAllPieces->setText(m.rbAllPieces);
    rbNextPieces->setText(m.rbNextPieces);
    pnWeekDays->setVisible(m.pnWeekDaysVisible);
    pnPieceIndex->setVisible(m.pnPieceIndexVisible);
    pnHours->setVisible(m.pnHoursVisible);
    pnMoreThanPieces->setVisible(m.pnMoreThanPiecesVisible);
    pnThPiece->setVisible(m.pnThPieceVisible);
    pnAWDU->setVisible(m.pnAWDUVisible);
    pnCustom->setVisible(m.pnCustomVisible);
    pnValue->setVisible(m.pnValueVisible);
    rbAllPieces->setVisible(m.rbVisible);
    rbNextPieces->setVisible(m.rbVisible);
    // Clearing first keeps the hour lists from growing when Fill runs more than once.
    cbFromHour->clear();
    cbFromHour->addItems(m.FromHours);
    cbToHour->clear();
    cbToHour->addItems(m.ToHours);

    for (size_t day = 0; day < 7; ++day) {
        cbWI[day]->setChecked(m.cbWI[day]);
        cbW[day]->setChecked(m.cbW[day]);
    }
    cePieceIndexFrom->SetText(m.cePieceIndexFrom);
    cePieceIndexTo->SetText(m.cePieceIndexTo);
    // Set after the items are loaded; an editable list shows this text even when no item matches
    // it.
    cbFromHour->setEditText(m.cbFromHour);
    cbToHour->setEditText(m.cbToHour);
    edMoreThanPieces->SetText(m.edMoreThanPieces);
    edThPiece->SetText(m.edThPiece);
    (m.rbNextPiecesChecked ? rbNextPieces : rbAllPieces)->setChecked(true);
    ceFormula->SetText(m.ceFormula);
    edValue->setText(m.edValue);
    cbValueMode->setCurrentIndex(m.cbValueMode);
    cbApplyMode->setCurrentIndex(m.cbApplyMode);
    cbNext->setCurrentIndex(m.cbNext);
    // FocusControl returns nullptr for focus values it has no control for, and the focus then
    // stays where it is.
    if (QWidget* focus = FocusControl(m.FirstFocus))
        focus->setFocus();
}

QWidget* TPricesValueItemForm::FocusControl(TPricesValueItemFocus AFocus) const
{
    // For the two week-day groups the first box of the group stands for the whole group.
    switch (AFocus) {
    case pvfWeekDays:
        return cbWI[0];
    case pvfPieceIndexFrom:
        return cePieceIndexFrom;
    case pvfFromHour:
        return cbFromHour;
    case pvfMoreThanPieces:
        return edMoreThanPieces;
    case pvfThPiece:
        return edThPiece;
    case pvfAWDU:
        return cbW[0];
    case pvfFormula:
        return ceFormula;
    case pvfValue:
        return edValue;
    default:
        return nullptr;
    }
}

// Reverses Fill: each control's value goes back into the model field with the same name. btOKClick
// calls it right before Apply.
void TPricesValueItemForm::ReadControls()
{
    TPricesValueItemFormModel& m = FModel;
    for (size_t day = 0; day < 7; ++day) {
        m.cbWI[day] = cbWI[day]->isChecked();
        m.cbW[day] = cbW[day]->isChecked();
    }
    m.cePieceIndexFrom = cePieceIndexFrom->Text();
    m.cePieceIndexTo = cePieceIndexTo->Text();
    m.cbFromHour = cbFromHour->currentText();
    m.cbToHour = cbToHour->currentText();
    m.edMoreThanPieces = edMoreThanPieces->Text();
    m.edThPiece = edThPiece->Text();
    // Only the second button is read; false means the first one was chosen.
    m.rbNextPiecesChecked = rbNextPieces->isChecked();
    m.ceFormula = ceFormula->Text();
    m.edValue = edValue->text();
    m.cbValueMode = cbValueMode->currentIndex();
    m.cbApplyMode = cbApplyMode->currentIndex();
    m.cbNext = cbNext->currentIndex();
}

void TPricesValueItemForm::btOKClick()
{
    RunGuarded([this] {
        ReadControls();
        try {
            // Apply throws when a check fails. The catch focuses the control the model names and
            // rethrows, so done is never reached and the dialog stays open.
            FModel.Apply();
        } catch (...) {
            if (QWidget* focus = FocusControl(FModel.FailedFocus()))
                focus->setFocus();
            throw;
        }
        // Reached only when Apply returned normally; mrOk is what PricesValueItemFormExecute tests
        // for.
        done(mrOk);
    });
}

void TPricesValueItemForm::EditFormula()
{
    // A new formula object is seeded with the edit's current text and shown under the formula
    // label's caption; the edit is updated only when the formula form returns true.
    TOwnedPtr<TQelPricesFormula> formula = New<TQelPricesFormula>(CurrentUserSession().DataBase());
    formula->SetFormula(ceFormula->Text());
    if (FormulaFormExecute(lbFormula->text(), false, formula.get()))
        ceFormula->SetText(formula->Formula());
}

bool PricesValueItemFormExecute(const QString& ACaption, TPriceFieldMode AMode, TPricesTableValueItem* AItem)
{
    WriteLog(QStringLiteral("PricesValueItemFormExecute ") + ACaption);
    // Owned by the unique pointer and deleted when the function returns; its Qt parent is the
    // active window, if any.
    auto form = std::make_unique<TPricesValueItemForm>(QApplication::activeWindow());
    form->setWindowTitle(ACaption);
    form->Fill(AMode, AItem);
    // True only on the mrOk path, that is after Apply passed in btOKClick.
    return form->exec() == mrOk;
}
