/*
 * A dialog for a field's main value and a list of extra values, each row being a value editor, a
 * comment editor and a delete button laid out by hand inside a scroll box, with row 0 holding the
 * main value. Fill builds the rows from the stored text, whose Notes go with the main value and
 * whose Item children become the further rows; GetResults writes them back the same way. For phone
 * fields each row carries a phone format picked from its editor's drop-down that decides its edit
 * mask, and TPhonePlusTyping lets a typed "+" switch a row to the free form until focus leaves and
 * the number settles into a matching format. FieldAdditsFormExecute runs Fill, exec and, on OK
 * only, GetResults; done asks whether to save when the dialog is left with changes.
 */
#include "card/unFieldAdditsForm.h"

#include "common/cuKnot.h"
#include "common/cuLocalization.h"
#include "common/cuShellServices.h"
#include "common/cuUtils.h"
#include "common/ui/cuDialogUtils.h"
#include "controls/baControlUtils.h"
#include "controls/baKitGlobals.h"
#include "generated/cuIconNames.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Fixed sizes in pixels for the bottom panel, the OK and Cancel buttons and the Add button.
constexpr int BottomPanelHeight = 41;
constexpr int ButtonWidth = 89;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 7;
constexpr int AddButtonWidth = 89;
constexpr int AddButtonHeight = 73;
// Row arithmetic.
constexpr int ValueToCommentGap = 8;
// The comment column ends this far from the scroll box's right edge, which leaves room for the
// delete button.
constexpr int CommentRightReserve = 64;
constexpr int DeleteButtonGap = 8;
constexpr int FirstRowGap = 3;
constexpr int RowGap = 8;
constexpr int AddButtonGap = 20;

// The drop-down text for the free form, which has no mask.
inline constexpr TLocalizedText SFreeFormat { u"(free form)", u"(свободная форма)" };
inline constexpr TLocalizedText SCommentCaption { u"Comment", u"Комментарий" };
inline constexpr TLocalizedText SAddCaption { u"Add", u"Добавить" };
inline constexpr TLocalizedText SAddHint { u"Add a value", u"Добавить значение" };
inline constexpr TLocalizedText SCancelCaption { u"Cancel", u"Отмена" };
inline constexpr TLocalizedText SDeleteHint { u"Delete", u"Удалить" };
inline constexpr TLocalizedText SSaveChangesQuestion { u"Save changes?", u"Сохранить изменения?" };

// Only the ASCII digits 0 to 9 count; the form uses this to tell text that is only the mask from a
// real value.
bool HasDigit(const QString& AText)
{
    for (QChar c : AText)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

// The bottom of a row: its lowest control, plus one.
int RowBottom(const TAdditItem& AItem)
{
    // geometry().bottom() is the last pixel row, so adding one gives the first free row below.
    return std::max(AItem.ValueEdit->geometry().bottom(), AItem.NotesEdit->geometry().bottom()) + 1;
}

// The drop-down items follow this order, so an item index picks the format from here.
const TPhoneFormat AllPhoneFormats[] = { pfRussiaShort, pfExt, pf23, pf32, pfFree };

} // namespace

// The pattern shown for each format in the drop-down; any value outside the listed masked formats
// gets the free-form text.
QString PhoneFormatText(TPhoneFormat AFormat)
{
    switch (AFormat) {
    case pfRussiaShort:
        return QStringLiteral("(000)000-00-00");
    case pfExt:
        return QStringLiteral("+0(000)000-00-00");
    case pf23:
        return QStringLiteral("+00(000)000-00-00");
    case pf32:
        return QStringLiteral("+000(00)000-00-00");
    case pfFree:
        break;
    }
    return GetLocalizedString(SFreeFormat);
}

// The free form, and any value outside the listed ones, gives an empty mask, that is, an unmasked
// editor.
QString PhoneFormatMask(TPhoneFormat AFormat)
{
    switch (AFormat) {
    case pfRussiaShort:
        return QStringLiteral("!\\(999\\)000-00-00;1;_");
    case pfExt:
        return QStringLiteral("!\\+9\\(999\\)000-00-00;1;_");
    case pf23:
        return QStringLiteral("!\\+99\\(999\\)000-00-00;1;_");
    case pf32:
        return QStringLiteral("!\\+999\\(99\\)000-00-00;1;_");
    case pfFree:
        break;
    }
    return QString();
}

namespace {

// The length of the country code a number's digits begin with: 1 and 7
// stand alone, the two-digit codes are listed, every other code of the
// international numbering plan has three digits; 0 for none.
int CountryCodeLength(const QString& ADigits)
{
    // Examples: "44..." gives 2, "380..." gives 3 since "38" is not listed, "7..." gives 1 and
    // "0..." gives 0.
    static const QStringList twoDigitCodes
        = { QStringLiteral("20"), QStringLiteral("27"), QStringLiteral("30"), QStringLiteral("31"),
              QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("34"), QStringLiteral("36"),
              QStringLiteral("39"), QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("43"),
              QStringLiteral("44"), QStringLiteral("45"), QStringLiteral("46"), QStringLiteral("47"),
              QStringLiteral("48"), QStringLiteral("49"), QStringLiteral("51"), QStringLiteral("52"),
              QStringLiteral("53"), QStringLiteral("54"), QStringLiteral("55"), QStringLiteral("56"),
              QStringLiteral("57"), QStringLiteral("58"), QStringLiteral("60"), QStringLiteral("61"),
              QStringLiteral("62"), QStringLiteral("63"), QStringLiteral("64"), QStringLiteral("65"),
              QStringLiteral("66"), QStringLiteral("81"), QStringLiteral("82"), QStringLiteral("84"),
              QStringLiteral("86"), QStringLiteral("90"), QStringLiteral("91"), QStringLiteral("92"),
              QStringLiteral("93"), QStringLiteral("94"), QStringLiteral("95"), QStringLiteral("98") };
    if (ADigits.isEmpty() || ADigits.at(0) == QLatin1Char('0'))
        return 0;
    if (ADigits.at(0) == QLatin1Char('1') || ADigits.at(0) == QLatin1Char('7'))
        return 1;
    if (ADigits.size() >= 2 && twoDigitCodes.contains(ADigits.left(2)))
        return 2;
    return 3;
}

// See InstallPhonePlusTyping.
class TPhonePlusTyping : public QObject
{
public:
    // Parented to the editor, so it is destroyed with it; key and focus events come through the
    // event filter and text changes through the signal, each run guarded.
    TPhonePlusTyping(TComEdit* AEdit, std::function<TPhoneFormat()> AFormat,
        std::function<void(TPhoneFormat)> AFormatChanged)
        : QObject(AEdit)
        , FEdit(AEdit)
        , FFormat(std::move(AFormat))
        , FFormatChanged(std::move(AFormatChanged))
    {
        AEdit->installEventFilter(this);
        connect(AEdit, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { TextChanged(); }); });
    }

    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress)
            RunGuarded([&] { KeyPress(static_cast<QKeyEvent*>(AEvent)); });
        else if (AEvent->type() == QEvent::FocusOut)
            RunGuarded([this] { Settle(); });
        // The filter never swallows an event, so the "+" that switched the format still reaches
        // the editor, which types it into the now unmasked, empty text.
        return false;
    }

private:
    void SetFormat(TPhoneFormat AFormat)
    {
        // The owner is told first, so FFormat already returns the new format when the mask
        // changes.
        if (FFormatChanged)
            FFormatChanged(AFormat);
        FEdit->SetEditMask(PhoneFormatMask(AFormat));
    }
    // A "+" into an editor of the short Russian form without digits: the
    // free form takes it, and the editor inserts it as typed.
    void KeyPress(QKeyEvent* AEvent)
    {
        // It acts only on a "+" typed into a writable editor whose row is in the short Russian
        // form and whose text has no digits yet.
        if (AEvent->text() != QLatin1String("+") || FEdit->isReadOnly() || FFormat() != pfRussiaShort
            || ContainsDigits(FEdit->Text()))
            return;
        SetFormat(pfFree);
        FEdit->setText(QString());
        // Set only after clearing: clearing can fire textChanged, and with the flag already set
        // TextChanged would switch straight back to the short form.
        FProvisional = true;
    }
    void TextChanged()
    {
        // Erasing the provisional number back to nothing returns the row to the short Russian
        // form.
        if (FProvisional && FEdit->text().isEmpty() && FFormat() == pfFree) {
            FProvisional = false;
            SetFormat(pfRussiaShort);
        }
    }
    // The typed number goes into the format that holds it.
    void Settle()
    {
        // std::exchange clears the flag on every focus loss; only a still provisional free-form
        // row is settled.
        if (!std::exchange(FProvisional, false) || FFormat() != pfFree)
            return;
        const QString number = FEdit->Text();
        // "+442012345678" has 12 digits after the "+" with the listed code 44, so it settles as
        // pf23; a number no format fits stays free.
        const TPhoneFormat format = PhoneFormatOfTyped(number);
        if (format == pfFree)
            return;
        SetFormat(format);
        FEdit->SetText(PhoneTextForFormat(format, number));
    }

    TComEdit* FEdit;
    std::function<TPhoneFormat()> FFormat;
    std::function<void(TPhoneFormat)> FFormatChanged;
    // The free form was taken by a typed "+" and not settled yet.
    bool FProvisional = false;
};

} // namespace

TPhoneFormat PhoneFormatOfTyped(const QString& AText)
{
    const QString chars = ExtractPhoneChars(AText);
    // Only text that starts with a single "+" can match a masked format.
    if (!chars.startsWith(QLatin1Char('+')))
        return pfFree;
    const QString digits = chars.mid(1);
    if (digits.contains(QLatin1Char('+')))
        return pfFree;
    switch (CountryCodeLength(digits)) {
    // One-digit codes need exactly 11 digits: a leading 7 gives the short Russian form, a leading
    // 1 the pfExt form; "+79161234567" thus gives pfRussiaShort.
    case 1:
        if (digits.size() != 11)
            return pfFree;
        return digits.at(0) == QLatin1Char('7') ? pfRussiaShort : pfExt;
    case 2:
        // Two- and three-digit codes both need exactly 12 digits in all.
        return digits.size() == 12 ? pf23 : pfFree;
    case 3:
        return digits.size() == 12 ? pf32 : pfFree;
    default:
        return pfFree;
    }
}

QString PhoneTextForFormat(TPhoneFormat AFormat, const QString& ANumber)
{
    switch (AFormat) {
    case pfRussiaShort:
        // Only the short Russian form is reformatted; the other masked forms get the bare phone
        // characters and the free form the text as it is.
        return FormatPhoneRussiaShort(ExtractPhoneChars(ANumber));
    case pfExt:
    case pf23:
    case pf32:
        return ExtractPhoneChars(ANumber);
    case pfFree:
        break;
    }
    return ANumber;
}

void InstallPhonePlusTyping(
    TComEdit* AEdit, std::function<TPhoneFormat()> AFormat, std::function<void(TPhoneFormat)> AFormatChanged)
{
    // Returns nothing: the filter object lives as a child of the editor.
    new TPhonePlusTyping(AEdit, std::move(AFormat), std::move(AFormatChanged));
}

TFieldAdditsForm::TFieldAdditsForm(QWidget* AOwner)
    : TBaseForm(AOwner)
{
    // A fixed dialog with a system menu and a close button; the designed size is the starting
    // size.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(DesignedClientWidth, DesignedClientHeight);

    sbx1 = new QScrollArea(this);
    sbx1->setObjectName(QStringLiteral("sbx1"));
    sbx1->setFrameShape(QFrame::NoFrame);
    sbx1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll box does not size its content; PlaceAddButton sets the content height and
    // resizeEvent its width, and with no horizontal bar, rows must fit the width.
    sbx1->setWidgetResizable(false);
    sbx1Content = new QWidget();
    sbx1Content->setObjectName(QStringLiteral("sbx1Content"));
    sbx1->setWidget(sbx1Content);

    lb1 = new QLabel(sbx1Content);
    lb1->setObjectName(QStringLiteral("lb1"));
    // The two labels fix the columns: PlaceItem takes the value column from lb1's left and the
    // comment column from lb2's left.
    lb1->move(16, 16);
    lb2 = new QLabel(GetLocalizedString(SCommentCaption), sbx1Content);
    lb2->setObjectName(QStringLiteral("lb2"));
    lb2->move(216, 16);
    lb2->adjustSize();

    btAdd = new QPushButton(GetLocalizedString(SAddCaption), sbx1Content);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setToolTip(GetLocalizedString(SAddHint));
    btAdd->setIcon(ImageIcon(KitGlobals().iml40(), Icon40::Add));
    btAdd->setIconSize(QSize(40, 40));
    btAdd->setStyleSheet(QStringLiteral("QPushButton { text-align: center; }"));
    // At least the designed size, wider when the image and the caption need
    // it (measured with the style sheet applied).
    btAdd->ensurePolished();
    const int captionWidth
        = btAdd->iconSize().width() + btAdd->fontMetrics().horizontalAdvance(btAdd->text()) + 24;
    // With a 40-pixel icon and a 50-pixel caption the measured width is 40 + 50 + 24 = 114, which
    // beats the designed 89.
    btAdd->resize(std::max({ AddButtonWidth, btAdd->sizeHint().width(), captionWidth }), AddButtonHeight);
    connect(btAdd, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddClick(); }); });

    pn1 = new QWidget(this);
    pn1->setObjectName(QStringLiteral("pn1"));
    btOK = new QPushButton(QStringLiteral("OK"), pn1);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btOK->resize(ButtonWidth, ButtonHeight);
    // Both buttons go through done, where leaving with unsaved changes is asked about.
    connect(btOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    btCancel = new QPushButton(GetLocalizedString(SCancelCaption), pn1);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->resize(ButtonWidth, ButtonHeight);
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TFieldAdditsForm::resizeEvent(QResizeEvent* AEvent)
{
    TBaseForm::resizeEvent(AEvent);
    // The bottom panel keeps a fixed 41-pixel height at the bottom and the scroll box takes the
    // rest.
    pn1->setGeometry(0, height() - BottomPanelHeight, width(), BottomPanelHeight);
    sbx1->setGeometry(0, 0, width(), height() - BottomPanelHeight);
    // OK and Cancel stay centred as a pair.
    const int left = (width() - (2 * ButtonWidth + ButtonGap)) / 2;
    const int top = (BottomPanelHeight - ButtonHeight) / 2;
    btOK->move(left, top);
    btCancel->move(left + ButtonWidth + ButtonGap, top);
    // Only the content's width follows the scroll box; its height stays what PlaceAddButton set.
    sbx1Content->resize(sbx1->width(), sbx1Content->height());
}

void TFieldAdditsForm::Fill(TFieldAdditsKind AKind, bool AReadOnly, const QString& ATitle,
    const QString& AAddits, const QString& AValue, TPhoneFormat APhoneFormat, const QString& AValueLabel)
{
    // The kind is stored first because AddItem sets up phone rows according to it.
    FKind = AKind;
    // Lay the form out once, so that the rows see the scroll box's width.
    resizeEvent(nullptr);
    // Caption and value label.
    setWindowTitle(ATitle);
    lb1->setText(AValueLabel);
    lb1->adjustSize();
    // The main value's row.
    TAdditItem& main = AddItem();
    // The main row's format comes from the caller, and a short Russian value is formatted before
    // display.
    if (FKind == fakPhone) {
        main.PhoneFormat = APhoneFormat;
        main.ValueEdit->SetEditMask(PhoneFormatMask(APhoneFormat));
        main.ValueEdit->SetText(APhoneFormat == pfRussiaShort ? FormatPhoneRussiaShort(AValue) : AValue);
    } else {
        main.ValueEdit->SetText(AValue);
    }
    // Only the main value's editor is made read-only here.
    main.ValueEdit->setReadOnly(AReadOnly);
    // A row per stored addition.
    if (!AAddits.isEmpty()) {
        // The root's Notes go to the main row's comment; each child named Item becomes a row, and
        // children with other names are skipped.
        TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Addits"));
        knot->SetAsText(AAddits);
        FItems[0].NotesEdit->setText(knot->ReadStr(u"Notes"));
        for (TKnot* child = knot->FirstKnot(); child; child = child->NextSiblingKnot()) {
            if (child->Name() != QLatin1String("Item"))
                continue;
            const QString value = child->ReadStr(u"Value");
            TAdditItem& item = AddItem();
            if (FKind == fakPhone) {
                // Each stored value's format is detected from the value itself.
                item.PhoneFormat = DetectPhoneFormat(value, true);
                item.ValueEdit->SetEditMask(PhoneFormatMask(item.PhoneFormat));
                item.ValueEdit->SetText(
                    item.PhoneFormat == pfRussiaShort ? FormatPhoneRussiaShort(value) : value);
            } else {
                item.ValueEdit->SetText(value);
            }
            item.NotesEdit->setText(child->ReadStr(u"Notes"));
        }
    }
    // Read-only state.
    btAdd->setEnabled(!AReadOnly);
    // Cleared last, so the dialog starts unchanged whatever filling did.
    FChanged = false;
}

// Creates a row at the end of FItems below the previous row, moves the Add button under it and
// returns the stored row; a phone row starts free until the caller sets its format.
TAdditItem& TFieldAdditsForm::AddItem()
{
    TAdditItem item;
    item.ValueEdit = new TComEdit(sbx1Content);
    IncControlFontSize(item.ValueEdit);
    item.NotesEdit = new TComEdit(sbx1Content);
    item.DeleteButton = new QPushButton(sbx1Content);
    item.DeleteButton->setIcon(ImageIcon(KitGlobals().iml16(), Icon16::Delete));
    item.DeleteButton->setToolTip(GetLocalizedString(SDeleteHint));
    item.PhoneFormat = pfFree;

    TComEdit* value = item.ValueEdit;
    if (FKind == fakPhone) {
        QStringList texts;
        for (TPhoneFormat format : AllPhoneFormats)
            texts.append(PhoneFormatText(format));
        value->SetItems(texts);
        value->SetItemsFilterMethod(ifmNone);
        // The formats drop down from the edit's own button too, so that the
        // choice shows.
        value->SetEditKind(ekDropDownItems);
        value->SetOptions(value->Options() + TComEditOptions { eoDropDownByF4 });
        // The row is found by widget at call time because deletions shift row numbers; the mask
        // changes only when the format does, choosing the free form clears the text the drop-down
        // sets, and any valid choice counts as a change.
        value->OnDropDownItemSelected = [this](TCustomComEdit* ASender, QString& AText, int AIndex) {
            const int row = IndexOfWidget(ASender);
            if (row < 0 || AIndex < 0 || AIndex >= int(std::size(AllPhoneFormats)))
                return;
            const TPhoneFormat format = AllPhoneFormats[AIndex];
            if (FItems[size_t(row)].PhoneFormat != format) {
                FItems[size_t(row)].PhoneFormat = format;
                ASender->SetEditMask(PhoneFormatMask(format));
            }
            if (format == pfFree)
                AText.clear();
            SetChanged();
        };
        // Only phone editors get the form's key filter, so the mask handling in eventFilter
        // applies to phone rows alone.
        value->installEventFilter(this);
        // The format callbacks also look the row up each time; a row no longer found reads as free
        // and is not written.
        InstallPhonePlusTyping(
            value,
            [this, value] {
                const int row = IndexOfWidget(value);
                return row < 0 ? pfFree : FItems[size_t(row)].PhoneFormat;
            },
            [this, value](TPhoneFormat AFormat) {
                if (const int row = IndexOfWidget(value); row >= 0)
                    FItems[size_t(row)].PhoneFormat = AFormat;
            });
    }
    // textEdited fires only for user edits, so texts set by code do not mark the form changed.
    connect(value, &QLineEdit::textEdited, this, [this] { SetChanged(); });
    connect(item.NotesEdit, &QLineEdit::textEdited, this, [this] { SetChanged(); });
    QPushButton* button = item.DeleteButton;
    connect(button, &QPushButton::clicked, this, [this, button] {
        RunGuarded([this, button] {
            const int row = IndexOfWidget(button);
            if (row >= 0)
                DeleteItem(row);
        });
    });

    // The first row sits 3 pixels under lb1, each later row 8 pixels under the row above: with lb1
    // at y 16 and 15 pixels high its bottom is 30, so the first row starts at 34.
    const int top
        = FItems.empty() ? lb1->geometry().bottom() + 1 + FirstRowGap : RowBottom(FItems.back()) + RowGap;
    FItems.push_back(item);
    // The row is placed only once stored, so the geometry is set on the element in FItems.
    PlaceItem(FItems.back(), top);
    // Widgets created in a parent that is already shown stay hidden until shown.
    for (QWidget* w : { static_cast<QWidget*>(item.ValueEdit), static_cast<QWidget*>(item.NotesEdit),
             static_cast<QWidget*>(item.DeleteButton) })
        w->show();
    PlaceAddButton();
    return FItems.back();
}

void TFieldAdditsForm::PlaceItem(TAdditItem& AItem, int ATop)
{
    // With lb1 at x 16, lb2 at x 216 and a 500-pixel scroll box, the value editor is 216 - 8 - 16
    // = 192 wide, the comment editor 500 - 64 - 216 = 220 wide ending at x 435, and the delete
    // button starts at 435 + 1 + 8 = 444.
    const int valueLeft = lb1->x();
    const int valueHeight = AItem.ValueEdit->sizeHint().height();
    AItem.ValueEdit->setGeometry(valueLeft, ATop, lb2->x() - ValueToCommentGap - valueLeft, valueHeight);
    const int notesLeft = lb2->x();
    const int notesHeight = AItem.NotesEdit->sizeHint().height();
    AItem.NotesEdit->setGeometry(
        notesLeft, ATop, sbx1->width() - CommentRightReserve - notesLeft, notesHeight);
    // The delete button is a square as tall as the comment editor.
    AItem.DeleteButton->setGeometry(
        AItem.NotesEdit->geometry().right() + 1 + DeleteButtonGap, ATop, notesHeight, notesHeight);
}

void TFieldAdditsForm::PlaceAddButton()
{
    // With no rows the Add button sits 20 pixels under lb1, otherwise 20 pixels under the last
    // row.
    const int top = FItems.empty() ? lb1->geometry().bottom() + 1 + AddButtonGap
                                   : RowBottom(FItems.back()) + AddButtonGap;
    btAdd->move(lb1->x(), top);
    // After the last delete button in tab order.
    if (!FItems.empty())
        QWidget::setTabOrder(FItems.back().DeleteButton, btAdd);
    // The content reaches 20 pixels below the Add button, which sets how far the box scrolls.
    sbx1Content->resize(sbx1->width(), btAdd->geometry().bottom() + 1 + AddButtonGap);
}

void TFieldAdditsForm::DeleteItem(int AIndex)
{
    // Any row may go, the main one too: after row 0 is deleted the next row becomes the main value
    // in GetResults.
    if (AIndex < 0 || AIndex >= ItemCount())
        return;
    // Each row below takes the place of the row above it.
    for (int i = ItemCount() - 1; i > AIndex; --i)
        PlaceItem(FItems[size_t(i)], FItems[size_t(i - 1)].ValueEdit->y());
    // The pointers are copied before the erase; the widgets are hidden now and destroyed later
    // because the call comes from this row's own delete button.
    TAdditItem item = FItems[size_t(AIndex)];
    FItems.erase(FItems.begin() + AIndex);
    item.ValueEdit->hide();
    item.NotesEdit->hide();
    item.DeleteButton->hide();
    item.ValueEdit->deleteLater();
    item.NotesEdit->deleteLater();
    item.DeleteButton->deleteLater();
    PlaceAddButton();
    SetChanged();
}

void TFieldAdditsForm::AddClick()
{
    TAdditItem& item = AddItem();
    if (FKind == fakPhone) {
        // Rows added by the user start in the short Russian form with its mask.
        item.PhoneFormat = pfRussiaShort;
        item.ValueEdit->SetEditMask(PhoneFormatMask(pfRussiaShort));
    }
    SetChanged();
    item.ValueEdit->setFocus();
    // The Add button is scrolled into view, which also brings the new row above it into view.
    sbx1->ensureWidgetVisible(btAdd);
}

void TFieldAdditsForm::SetItemFormat(int AIndex, TPhoneFormat AFormat)
{
    // at() throws for an index outside the rows.
    TAdditItem& item = FItems.at(size_t(AIndex));
    if (item.PhoneFormat != AFormat) {
        item.PhoneFormat = AFormat;
        item.ValueEdit->SetEditMask(PhoneFormatMask(AFormat));
    }
    // The text becomes the format's pattern text, or empty for the free form.
    item.ValueEdit->SetText(AFormat == pfFree ? QString() : PhoneFormatText(AFormat));
    SetChanged();
}

// Finds the row holding the widget by pointer, checking all three widgets of each row; -1 when
// none holds it.
int TFieldAdditsForm::IndexOfWidget(const QObject* AWidget) const
{
    for (int i = 0; i < ItemCount(); ++i) {
        const TAdditItem& item = FItems[size_t(i)];
        if (item.ValueEdit == AWidget || item.NotesEdit == AWidget || item.DeleteButton == AWidget)
            return i;
    }
    return -1;
}

bool TFieldAdditsForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<TComEdit*>(AWatched);
        const int row = IndexOfWidget(AWatched);
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (edit && row >= 0 && !edit->isReadOnly()) {
            // Backspace or Delete in a masked editor whose text has no digit drops the mask and
            // empties the text, and the key is consumed.
            if ((key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
                && edit->EditMaskInfo().IsMasked() && !HasDigit(edit->Text())) {
                // What is left is the mask alone: the value becomes truly
                // empty.
                edit->SetEditMask(QString());
                edit->setText(QString());
                SetChanged();
                return true;
            }
            // Typing into a row emptied that way brings its mask back.
            if (!edit->EditMaskInfo().IsMasked() && edit->text().isEmpty() && !key->text().isEmpty()
                && key->text().at(0).isPrint())
                edit->SetEditMask(PhoneFormatMask(FItems[size_t(row)].PhoneFormat));
        }
    }
    // Every other event, and the keys not consumed above, go on to the base filter.
    return TBaseForm::eventFilter(AWatched, AEvent);
}

void TFieldAdditsForm::done(int AResult)
{
    // Only leaving with a result other than mrOk, with changes and with OK enabled, asks the
    // question.
    if (AResult != mrOk && FChanged && btOK->isEnabled()) {
        switch (PromptSaveOnExit(GetLocalizedString(SSaveChangesQuestion))) {
        // Cancel keeps the dialog open, Yes turns the result into mrOk, and any other answer
        // closes with the original result.
        case IDCANCEL:
            return;
        case IDYES:
            AResult = mrOk;
            break;
        default:
            break;
        }
    }
    TBaseForm::done(AResult);
}

void TFieldAdditsForm::GetResults(QString& AAddits, QString& AValue, TPhoneFormat& APhoneFormat) const
{
    // The main value's format.
    APhoneFormat = FItems.empty() ? pfFree : FItems[0].PhoneFormat;
    // The main value.
    if (FItems.empty()) {
        AValue.clear();
    } else {
        const QString text = FItems[0].ValueEdit->Text();
        // A short Russian phone value is returned as its phone characters; any other value is kept
        // only if it has a digit, so text that is only a mask comes back empty.
        if (FKind == fakPhone && APhoneFormat == pfRussiaShort)
            AValue = ExtractPhoneChars(text);
        else
            AValue = HasDigit(text) ? text : QString();
    }
    // The additions as a knot.
    TOwnedPtr<TKnot> knot = TKnot::CreateEx(QStringLiteral("Addits"));
    // The main row's comment is written only when non-empty, while every further row is written as
    // an Item with its Value and Notes, empty ones included; an empty knot gives an empty string.
    if (!FItems.empty() && !FItems[0].NotesEdit->text().isEmpty())
        knot->WriteStr(QStringLiteral("Notes"), FItems[0].NotesEdit->text());
    for (size_t i = 1; i < FItems.size(); ++i) {
        TKnot* child = knot->AddKnot(QStringLiteral("Item"));
        child->WriteStr(QStringLiteral("Value"), FItems[i].ValueEdit->Text());
        child->WriteStr(QStringLiteral("Notes"), FItems[i].NotesEdit->text());
    }
    AAddits = knot->IsEmpty() ? QString() : knot->AsText();
}

bool FieldAdditsFormExecute(TFieldAdditsKind AKind, bool AReadOnly, const QString& ATitle, QString& AAddits,
    QString& AValue, TPhoneFormat& APhoneFormat, const QString& AValueLabel)
{
    // The form is parented to the active window and deleted when the function returns.
    std::unique_ptr<TFieldAdditsForm> form(new TFieldAdditsForm(QApplication::activeWindow()));
    form->Fill(AKind, AReadOnly, ATitle, AAddits, AValue, APhoneFormat, AValueLabel);
    CenterOnOwner(form.get(), form->parentWidget());
    // The caller's values change only when the dialog ends with OK.
    if (form->exec() != mrOk)
        return false;
    form->GetResults(AAddits, AValue, APhoneFormat);
    return true;
}
