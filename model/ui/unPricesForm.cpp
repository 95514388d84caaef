/*
 * Edits a set of prices: dated periods on the left and, on the right, the selected period's value,
 * either one value or one per weekday, with a list of special rules under it. The widgets hold no
 * state of their own and every change goes to FModel. Each command runs through Act, which calls
 * the model and then rebuilds all widgets from it in Refresh and moves focus where the model asks.
 * Refresh brackets its work in FModel.Lock and Unlock, so the signals that refilling fires are
 * dropped by the LockCount checks in the handlers. PricesFormExecuteEx runs the dialog in the
 * order Initialize, ShowValues, exec, and then applies the values.
 */
#include "model/ui/unPricesForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/ui/cuDialogUtils.h"
#include "common/unImages.h"
#include "controls/baControlUtils.h"
#include "controls/baKitGlobals.h"
#include "controls/baStyledPainter.h"
#include "controls/baUserButtons.h"
#include "engine/unQelCommon.h"
#include "generated/cuIconNames.h"
#include "model/ui/unDateForm.h"
#include "model/ui/unPricesValueItemForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

namespace {

// Each text has an English and a Russian form, and GetLocalizedString picks one for the interface
// language.
const TLocalizedText SMoreFeatures = { u"More Features", u"Дополнительные возможности" };
const TLocalizedText SInfo { u"Add the periods in which the values hold, and set the value of each period.",
    u"Добавьте периоды, в которые действуют значения, и для каждого периода определите значение." };
const TLocalizedText SAddPeriod { u"Add Period", u"Добавить период" };
const TLocalizedText SAddPeriodHint { u"Add a period...", u"Добавить период..." };
const TLocalizedText SByWeekDay { u"Depends on the day of the week", u"Зависит от дня недели" };
const TLocalizedText SSetSpecial { u"Set special rates and offers", u"Задать особые тарифы и акции" };
const TLocalizedText SSpecial { u"Special rates and offers", u"Особые тарифы и акции" };
const TLocalizedText SAdd { u"Add", u"Добавить" };
const TLocalizedText SAddValueHint { u"Add a value for the chosen period",
    u"Добавить значение для выбранного периода" };
const TLocalizedText SAddMenu { u"Add...", u"Добавить..." };
const TLocalizedText SAddCopy { u"Add a Copy...", u"Добавить копию..." };
const TLocalizedText SAddOneDay { u"Add for One Day...", u"Добавить на один день..." };
const TLocalizedText SEditMenu { u"Edit...", u"Правка..." };
const TLocalizedText SDeleteMenu { u"Delete", u"Удалить" };
const TLocalizedText SMoveUp { u"Move Up", u"Сдвинуть выше" };
const TLocalizedText SMoveDown { u"Move Down", u"Сдвинуть ниже" };
const TLocalizedText SOtherConditions { u"Other Conditions...", u"Другие условия..." };
const TLocalizedText SCopyRates { u"Copy Rates", u"Копировать тарифы" };
const TLocalizedText SPasteRates { u"Paste Rates", u"Вставить тарифы" };
const TLocalizedText SClearAll { u"Clear All", u"Очистить все" };
const TLocalizedText SIfWeekDays { u"If the order has all of the following days of the week...",
    u"Если в заказе присутствуют все следующие дни недели..." };

// Item data roles for a period line's start and end texts. Refresh writes them and TPeriodDelegate
// reads them; they start above Qt::UserRole so they don't collide with Qt's own roles.
enum { StartRole = Qt::UserRole + 1, EndRole };

// A period line: the start, the dash and the end, the end in the grey text
// colour unless the line is selected.
class TPeriodDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the background, selection and focus of the item with its text cleared, and
    // then the two parts of the line are drawn by hand on top of it.
    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        const bool selected = option.state & QStyle::State_Selected;
        // Without clearing the text, the style would draw the item text under the two hand-drawn
        // parts.
        option.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
        // The text is inset 4 px on each side of the item rectangle.
        const QRect text = option.rect.adjusted(4, 0, -4, 0);
        const QString start = AIndex.data(StartRole).toString() + QStringLiteral("  –  ");
        const QPalette& palette = option.palette;
        APainter->save();
        APainter->setFont(option.font);
        APainter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        APainter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, start);
        // The end is drawn where the start and dash stop. If they measure 90 px, the end begins 94
        // px from the item's left edge (the 4 px inset plus 90).
        const int width = option.fontMetrics.horizontalAdvance(start);
        APainter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        APainter->drawText(
            text.adjusted(width, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, AIndex.data(EndRole).toString());
        APainter->restore();
    }
};

// Creates a named TUserWinButton with the given painter and caption, owned by AParent through Qt
// parenting.
TUserWinButton* NewUserButton(
    QWidget* AParent, const char* AName, TStyledPainter* APainter, const QString& ACaption)
{
    auto* button = new TUserWinButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->SetPainter(APainter);
    button->SetCaption(ACaption);
    return button;
}

} // namespace

// The order of the steps matters. CreateMenus attaches menus to btAddValueItem and btMore, so
// those buttons must exist first. ConnectActions connects every widget and menu entry, so it runs
// last.
TPricesForm::TPricesForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setObjectName(QStringLiteral("PricesForm"));
    setFont(QApplication::font());
    setWindowIcon(ImageIcon(KitGlobals().iml16(), Icon16::Tariffs));
    resize(620, 460);
    ConnectModelServices();

    auto* main = new QVBoxLayout(this);
    main->addLayout(CreateInfoBar());
    auto* body = new QHBoxLayout();
    body->addLayout(CreatePeriodList());
    body->addWidget(CreateValuePanel(), 1);
    main->addLayout(body, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    AddOKCancelButtons(this, buttons, btOK, btCancel);
    main->addLayout(buttons);

    CreateMenus();
    ConnectActions();
}

// The model reaches the date dialog, the value-item dialog, the clipboard and the save prompt only
// through these callbacks, so it needs no widget of its own.
void TPricesForm::ConnectModelServices()
{
    FModel.Services.DateFormExecute = [](const QString& ACaption, const QString& ALabel, TDateTime& ADate) {
        return DateFormExecute(ACaption, ALabel, ADate);
    };
    FModel.Services.ValueItemFormExecute
        = [](const QString& ACaption, TPriceFieldMode AMode, TPricesTableValueItem* AItem) {
              return PricesValueItemFormExecute(ACaption, AMode, AItem);
          };
    FModel.Services.GetClipboardText = [] { return QGuiApplication::clipboard()->text(); };
    FModel.Services.SetClipboardText
        = [](const QString& AText) { QGuiApplication::clipboard()->setText(AText); };
    FModel.Services.PromptSaveOnExit = [](const QString& AMessage) { return PromptSaveOnExit(AMessage); };
}

QHBoxLayout* TPricesForm::CreateInfoBar()
{
    auto* top = new QHBoxLayout();
    btInfo = NewUserButton(this, "btInfo", KitGlobals().InfoPainter(), GetLocalizedString(SInfo));
    btInfo->SetOptions({ boAutoHeight });
    btInfo->setFocusPolicy(Qt::NoFocus);
    btInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    btInfo->setMinimumHeight(34);
    top->addWidget(btInfo, 1);
    btMore = NewUserButton(this, "btMore", KitGlobals().SmallButtonPainter(), QString());
    TLayerImages* images16 = LayerImages16();
    // When LayerImages16 gives a layer, the button uses the style-dependent image that the layer
    // adds. Otherwise it uses the plain icon index.
    btMore->SetImageIndex(images16 ? images16->AddStyleDependent(Icon16::More) : Icon16::More);
    btMore->setToolTip(GetLocalizedString(SMoreFeatures));
    btMore->setFixedSize(24, 24);
    top->addWidget(btMore, 0, Qt::AlignTop);
    return top;
}

QVBoxLayout* TPricesForm::CreatePeriodList()
{
    auto* left = new QVBoxLayout();
    lbxPeriods = new QListWidget(this);
    lbxPeriods->setObjectName(QStringLiteral("lbxPeriods"));
    lbxPeriods->setItemDelegate(new TPeriodDelegate(lbxPeriods));
    lbxPeriods->setContextMenuPolicy(Qt::CustomContextMenu);
    // The event filter lets Delete remove the current period (see eventFilter).
    lbxPeriods->installEventFilter(this);
    lbxPeriods->setFixedWidth(260);
    left->addWidget(lbxPeriods, 1);
    btAddDateItem = new QPushButton(GetLocalizedString(SAddPeriod), this);
    btAddDateItem->setObjectName(QStringLiteral("btAddDateItem"));
    btAddDateItem->setToolTip(GetLocalizedString(SAddPeriodHint));
    left->addWidget(btAddDateItem);
    return left;
}

QWidget* TPricesForm::CreateValuePanel()
{
    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    auto* right = new QVBoxLayout(pn1);
    right->setContentsMargins(0, 0, 0, 0);
    lb1 = new QLabel(pn1);
    lb1->setObjectName(QStringLiteral("lb1"));
    lb1->setWordWrap(true);
    right->addWidget(lb1);
    cbWeek = new QCheckBox(GetLocalizedString(SByWeekDay), pn1);
    cbWeek->setObjectName(QStringLiteral("cbWeek"));
    right->addWidget(cbWeek);
    CreateValueEditors(right);
    btMoreParams
        = NewUserButton(pn1, "btMoreParams", KitGlobals().ExpandPainter(), GetLocalizedString(SSetSpecial));
    btMoreParams->SetOptions({ boAutoWidth, boAutoHeight, boTransparent });
    right->addWidget(btMoreParams, 0, Qt::AlignLeft);
    lbItems = new QLabel(GetLocalizedString(SSpecial), pn1);
    lbItems->setObjectName(QStringLiteral("lbItems"));
    right->addWidget(lbItems);
    lbxItems = new QListWidget(pn1);
    lbxItems->setObjectName(QStringLiteral("lbxItems"));
    lbxItems->setContextMenuPolicy(Qt::CustomContextMenu);
    lbxItems->installEventFilter(this);
    // Mouse presses and releases reach the viewport, not the list itself, so the rule drag in
    // eventFilter needs this second filter.
    lbxItems->viewport()->installEventFilter(this);
    right->addWidget(lbxItems, 1);
    btAddValueItem = new QPushButton(GetLocalizedString(SAdd), pn1);
    btAddValueItem->setObjectName(QStringLiteral("btAddValueItem"));
    btAddValueItem->setToolTip(GetLocalizedString(SAddValueHint));
    right->addWidget(btAddValueItem, 0, Qt::AlignLeft);
    right->addStretch();
    return pn1;
}

// Builds two alternative panels: pnF with one value edit, and pnW with one row per weekday, whose
// edits are named edW1 to edW7. Refresh and ValuesEdited show only one of them, depending on the
// week option.
void TPricesForm::CreateValueEditors(QVBoxLayout* APanel)
{
    pnF = new QWidget(pn1);
    pnF->setObjectName(QStringLiteral("pnF"));
    {
        auto* row = new QHBoxLayout(pnF);
        row->setContentsMargins(0, 0, 0, 0);
        edValueF = new QLineEdit(pnF);
        edValueF->setObjectName(QStringLiteral("edValueF"));
        edValueF->setFixedWidth(110);
        lbSuffixF = new QLabel(pnF);
        lbSuffixF->setObjectName(QStringLiteral("lbSuffixF"));
        row->addWidget(edValueF);
        row->addWidget(lbSuffixF);
        row->addStretch();
    }
    APanel->addWidget(pnF);
    pnW = new QWidget(pn1);
    pnW->setObjectName(QStringLiteral("pnW"));
    {
        auto* grid = new QGridLayout(pnW);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int day = 0; day < 7; ++day) {
            grid->addWidget(new QLabel(ShortWeekDayNames().value(day), pnW), day, 0);
            edW[size_t(day)] = new QLineEdit(pnW);
            edW[size_t(day)]->setObjectName(QStringLiteral("edW%1").arg(day + 1));
            edW[size_t(day)]->setFixedWidth(110);
            grid->addWidget(edW[size_t(day)], day, 1);
        }
        lbSuffixW = new QLabel(pnW);
        lbSuffixW->setObjectName(QStringLiteral("lbSuffixW"));
        grid->addWidget(lbSuffixW, 0, 2);
        // The empty stretching fourth column keeps the labels, edits and suffix packed to the
        // left.
        grid->setColumnStretch(3, 1);
    }
    APanel->addWidget(pnW);
}

// pm1 is the period list's context menu, pm2 the rule list's, pmAddValueItem the drop-down of the
// Add button and pmMore that of btMore.
void TPricesForm::CreateMenus()
{
    pm1 = new QMenu(this);
    miAdd = pm1->addAction(GetLocalizedString(SAddMenu));
    miAddCopy = pm1->addAction(GetLocalizedString(SAddCopy));
    miAddOneDay = pm1->addAction(GetLocalizedString(SAddOneDay));
    miEdit = pm1->addAction(GetLocalizedString(SEditMenu));
    pm1->setDefaultAction(miEdit);
    miDelete = pm1->addAction(GetLocalizedString(SDeleteMenu));
    pm2 = new QMenu(this);
    miItemEdit = pm2->addAction(GetLocalizedString(SEditMenu));
    pm2->setDefaultAction(miItemEdit);
    miItemUp = pm2->addAction(GetLocalizedString(SMoveUp));
    miItemDown = pm2->addAction(GetLocalizedString(SMoveDown));
    miItemDelete = pm2->addAction(GetLocalizedString(SDeleteMenu));
    pmAddValueItem = new QMenu(this);
    // The four add entries start without captions. Initialize gives entries 0 to 2 their texts,
    // while entry 3 keeps a fixed caption.
    for (int kind = 0; kind < 4; ++kind)
        miAddValueItem[size_t(kind)] = pmAddValueItem->addAction(QString());
    miAddValueItem[3]->setText(GetLocalizedString(SOtherConditions));
    btAddValueItem->setMenu(pmAddValueItem);
    pmMore = new QMenu(this);
    miCopy = pmMore->addAction(GetLocalizedString(SCopyRates));
    miPaste = pmMore->addAction(GetLocalizedString(SPasteRates));
    miClear = pmMore->addAction(GetLocalizedString(SClearAll));
    btMore->SetDropdownMenu(pmMore);
}

// Every menu entry and button goes through Act, so each model command is followed by a full
// Refresh and ApplyFocus.
void TPricesForm::ConnectActions()
{
    auto act = [this](QAction* AAction, std::function<void()> AWork) {
        // AWork is captured by value, so the stored function outlives this call of act.
        connect(AAction, &QAction::triggered, this, [this, AWork] { Act(AWork); });
    };
    act(miAdd, [this] { FModel.AddDateItem(); });
    act(miAddCopy, [this] { FModel.AddCopy(); });
    act(miAddOneDay, [this] { FModel.AddOneDay(); });
    act(miEdit, [this] { FModel.EditDate(); });
    act(miDelete, [this] { FModel.DeletePeriod(); });
    act(miItemEdit, [this] { FModel.EditValueItem(); });
    act(miItemUp, [this] { FModel.MoveValueItem(-1); });
    act(miItemDown, [this] { FModel.MoveValueItem(1); });
    act(miItemDelete, [this] { FModel.DeleteValueItem(); });
    // The entry index is cast straight to TPricesTableValueItemKind, so the order of
    // miAddValueItem follows that enum's values 0 to 3.
    for (int kind = 0; kind < 4; ++kind)
        act(miAddValueItem[size_t(kind)],
            [this, kind] { FModel.AddValueItem(TPricesTableValueItemKind(kind)); });
    act(miCopy, [this] { FModel.Copy(); });
    act(miPaste, [this] { FModel.Paste(); });
    act(miClear, [this] { FModel.Clear(); });
    connect(btAddDateItem, &QPushButton::clicked, this, [this] { Act([this] { FModel.AddDateItem(); }); });
    btMoreParams->OnClick = [this](QObject*) { Act([this] { FModel.ExpandRules(); }); };
    connect(lbxPeriods, &QListWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { pm1->popup(lbxPeriods->viewport()->mapToGlobal(APos)); });
    connect(lbxItems, &QListWidget::customContextMenuRequested, this,
        [this](const QPoint& APos) { pm2->popup(lbxItems->viewport()->mapToGlobal(APos)); });
    connect(lbxPeriods, &QListWidget::currentRowChanged, this, [this] { PeriodSelected(); });
    // Refresh fires currentRowChanged when it clears and refills the list; the lock check drops
    // those calls. A real row change needs only the menus updated, not a full refresh.
    connect(lbxItems, &QListWidget::currentRowChanged, this, [this](int ARow) {
        if (FModel.LockCount() == 0) {
            FModel.SelectRule(ARow);
            UpdateMenus();
        }
    });
    // Queued: the list is refilled afterwards, not inside its own event.
    connect(
        lbxItems, &QListWidget::itemDoubleClicked, this, [this] { Act([this] { FModel.EditValueItem(); }); },
        Qt::QueuedConnection);
    // toggled also fires when Refresh calls setChecked. ValuesEdited ignores those calls through
    // its lock check, whereas textEdited fires only for user typing.
    connect(cbWeek, &QCheckBox::toggled, this, [this] { ValuesEdited(); });
    connect(edValueF, &QLineEdit::textEdited, this, [this] { ValuesEdited(); });
    for (QLineEdit* edit : edW)
        connect(edit, &QLineEdit::textEdited, this, [this] { ValuesEdited(); });
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TPricesForm::~TPricesForm() = default;

// Copies the model's fixed settings into the widgets: the value suffix for both panels, the
// captions of the first two add entries, and the weekday entry, which is hidden when the model
// says so.
void TPricesForm::Initialize(TPriceFieldMode AMode, const TQelFieldOptions& AOptions)
{
    FModel.Initialize(AMode, AOptions);
    cbWeek->setEnabled(FModel.WeekEnabled());
    lbSuffixF->setText(FModel.Suffix());
    lbSuffixW->setText(FModel.Suffix());
    miAddValueItem[0]->setText(FModel.AddItemCaption(0));
    miAddValueItem[1]->setText(FModel.AddItemCaption(1));
    miAddValueItem[2]->setText(GetLocalizedString(SIfWeekDays));
    miAddValueItem[2]->setVisible(FModel.AddWeekDaysItemVisible());
}

void TPricesForm::ShowValues(const TPricePacket& APacket)
{
    FModel.ShowValues(APacket);
    Refresh();
}

// The period items are reused. For example, with 5 items and 3 periods the last two are taken and
// deleted from the end, and items 0 to 2 get fresh text and role data. The rule list, by contrast,
// is cleared and rebuilt.
void TPricesForm::Refresh()
{
    FModel.Lock();
    const int periods = FModel.PeriodCount();
    while (lbxPeriods->count() > periods)
        delete lbxPeriods->takeItem(lbxPeriods->count() - 1);
    while (lbxPeriods->count() < periods)
        lbxPeriods->addItem(new QListWidgetItem());
    for (int i = 0; i < periods; ++i) {
        QListWidgetItem* item = lbxPeriods->item(i);
        item->setText(FModel.PeriodLine(i));
        item->setData(StartRole, FModel.PeriodStartText(i));
        item->setData(EndRole, FModel.PeriodEndText(i));
    }
    // Selecting the model's row fires currentRowChanged, which PeriodSelected ignores while the
    // model is locked.
    lbxPeriods->setCurrentRow(FModel.SelectedPeriod());

    // With no period there is nothing to edit, so the whole value panel is hidden.
    pn1->setVisible(periods > 0);
    lb1->setText(FModel.SelectedLabel());
    const TPricesShownValues values = FModel.ShownValues();
    cbWeek->setChecked(values.Week);
    pnF->setVisible(!values.Week);
    pnW->setVisible(values.Week);
    edValueF->setText(values.ValueF);
    for (size_t day = 0; day < 7; ++day)
        edW[day]->setText(values.W[day]);

    const TPricesRuleControls rules = FModel.RuleControls();
    btMoreParams->setVisible(rules.MoreParamsVisible);
    lbItems->setVisible(rules.ListVisible);
    lbxItems->setVisible(rules.ListVisible);
    btAddValueItem->setVisible(rules.ListVisible);
    lbxItems->clear();
    for (int i = 0; i < FModel.RuleCount(); ++i)
        lbxItems->addItem(FModel.RuleLine(i));
    lbxItems->setCurrentRow(FModel.SelectedRule());

    UpdateMenus();
    FModel.Unlock();
}

void TPricesForm::UpdateMenus()
{
    const TPricesMenuState menu = FModel.MenuState();
    miAddCopy->setEnabled(menu.AddCopy);
    miAddOneDay->setEnabled(menu.AddOneDay);
    miEdit->setEnabled(menu.Edit);
    miDelete->setEnabled(menu.Delete);
    miItemEdit->setEnabled(menu.ItemEdit);
    miItemUp->setEnabled(menu.ItemUp);
    miItemDown->setEnabled(menu.ItemDown);
    miItemDelete->setEnabled(menu.ItemDelete);
}

// Refresh and ApplyFocus run whether the action returns or throws, so the widgets show the model's
// state even after a failed command. The exception is then rethrown to RunGuarded.
void TPricesForm::Act(const std::function<void()>& AAction)
{
    RunGuarded([this, &AAction] {
        try {
            AAction();
        } catch (...) {
            Refresh();
            ApplyFocus();
            throw;
        }
        Refresh();
        ApplyFocus();
    });
}

// Maps the model's focus request to an edit. pfcValueF gives the single value edit, and a weekday
// request gives edW[focus - pfcW1], so pfcW1 + 2 focuses edW[2]. Any other request moves no focus.
void TPricesForm::ApplyFocus()
{
    const TPricesFocus focus = FModel.TakeFocusRequest();
    if (focus == pfcValueF)
        edValueF->setFocus();
    else if (focus >= pfcW1 && focus <= pfcW7)
        edW[size_t(focus - pfcW1)]->setFocus();
}

// The value panel depends on the selected period, so a selection made by the user rebuilds
// everything.
void TPricesForm::PeriodSelected()
{
    if (FModel.LockCount() > 0)
        return;
    FModel.SelectPeriod(lbxPeriods->currentRow());
    Refresh();
}

// All edits are read into one TPricesShownValues and written whole. Only the panels are switched
// here, without Refresh, so the edit being typed in is not rewritten.
void TPricesForm::ValuesEdited()
{
    if (FModel.LockCount() > 0)
        return;
    TPricesShownValues values;
    values.Week = cbWeek->isChecked();
    values.ValueF = edValueF->text();
    for (size_t day = 0; day < 7; ++day)
        values.W[day] = edW[day]->text();
    FModel.WriteValues(values);
    pnF->setVisible(!values.Week);
    pnW->setVisible(values.Week);
}

// The setup runs on the first show only; later shows just pass to the base class.
void TPricesForm::showEvent(QShowEvent* AEvent)
{
    TBaseForm::showEvent(AEvent);
    if (FShownOnce)
        return;
    FShownOnce = true;
    FModel.PrepareShow();
    Refresh();
    ApplyFocus();
}

// Delete pressed without modifiers removes the current period or rule and is consumed. All other
// events go on to the base class.
bool TPricesForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Delete
        && static_cast<QKeyEvent*>(AEvent)->modifiers() == Qt::NoModifier) {
        if (AWatched == lbxPeriods) {
            Act([this] { FModel.DeletePeriod(); });
            return true;
        }
        if (AWatched == lbxItems) {
            Act([this] { FModel.DeleteValueItem(); });
            return true;
        }
    }
    // Dragging a rule onto another line: the left button alone.
    if (AWatched == lbxItems->viewport()) {
        if (AEvent->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(AEvent);
            // FDragFrom holds the pressed row while a left-button drag may be under way, and -1
            // otherwise.
            FDragFrom = mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier
                ? lbxItems->row(lbxItems->itemAt(mouse->position().toPoint()))
                : -1;
        } else if (AEvent->type() == QEvent::MouseButtonDblClick)
            FDragFrom = -1;
        else if (AEvent->type() == QEvent::MouseButtonRelease && FDragFrom >= 0) {
            auto* mouse = static_cast<QMouseEvent*>(AEvent);
            const int from = FDragFrom;
            FDragFrom = -1;
            QListWidgetItem* target = lbxItems->itemAt(mouse->position().toPoint());
            const int to = target ? lbxItems->row(target) : -1;
            // Only a left-button release on a different row moves the rule. A press on row 1 and a
            // release on row 3 calls DragValueItem(1, 3), while a release on row 1 does nothing.
            // The call is queued so the list is not refilled inside its own mouse handling.
            if (mouse->button() == Qt::LeftButton && to >= 0 && to != from)
                QMetaObject::invokeMethod(
                    this, [this, from, to] { Act([this, from, to] { FModel.DragValueItem(from, to); }); },
                    Qt::QueuedConnection);
        }
    }
    return TBaseForm::eventFilter(AWatched, AEvent);
}

// OK closes only if PreApplyValues returns, because applied is set only after that call. Any other
// result asks the model through CloseQuery, which is told whether OK is enabled.
void TPricesForm::done(int AResult)
{
    if (AResult == mrOk) {
        bool applied = false;
        Act([this, &applied] {
            FModel.PreApplyValues();
            applied = true;
        });
        if (applied)
            TBaseForm::done(mrOk);
        return;
    }
    // pcaStay is kept when CloseQuery throws, so the dialog stays open. pcaApplied closes as OK,
    // and pcaClose closes with the requested result.
    TPricesCloseAnswer answer = pcaStay;
    Act([this, &answer] { answer = FModel.CloseQuery(btOK->isEnabled()); });
    if (answer == pcaApplied)
        TBaseForm::done(mrOk);
    else if (answer == pcaClose)
        TBaseForm::done(AResult);
}

// ASummary and APacket are cleared and refilled only when the model reports applied; otherwise
// they are left as passed. AReadOnly only disables OK. The form lives in the inner scope, so it is
// destroyed before the end of the call is logged.
bool PricesFormExecuteEx(const QString& ACaption, TPriceFieldMode AMode,
    const TQelFieldOptions& AFieldOptions, QString& ASummary, TPricePacket& APacket, bool AReadOnly)
{
    WriteLog(QStringLiteral("PricesFormExecuteEx.Begin"));
    bool applied = false;
    {
        auto form = std::make_unique<TPricesForm>(QApplication::activeWindow());
        form->setWindowTitle(ACaption);
        form->Initialize(AMode, AFieldOptions);
        form->ShowValues(APacket);
        form->btOK->setEnabled(!AReadOnly);
        form->exec();
        applied = form->Model().Applyed();
        if (applied) {
            ASummary.clear();
            APacket.clear();
            form->Model().ApplyValues(ASummary, APacket);
        }
    }
    WriteLog(QStringLiteral("PricesFormExecuteEx.End %1").arg(applied ? 1 : 0));
    return applied;
}

// Passes PricesFormExecuteEx to EditFieldPricesWith as the dialog that edits the field's prices.
bool EditFieldPrices(const QString& ACaption, TQelTable* ATable, TQelField* AField, bool AReadOnly,
    const TQelFieldOptions& AFieldOptions, TPriceFieldMode AMode, const TID& ARecordID)
{
    return EditFieldPricesWith(
        ACaption, ATable, AField, AReadOnly, AFieldOptions, AMode, ARecordID, &PricesFormExecuteEx);
}
