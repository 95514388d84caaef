/*
 * Builds the settings dialog: tabbed pages of check boxes, radio groups and colour buttons that
 * Fill loads from the process-wide AppSettings and Apply writes back. After writing, Apply calls
 * the extra page's Apply and the hook set by SetSettingsChangeHook. SettingsFormExecuteEx makes
 * the dialog on the stack, fills it under a busy cursor, shows either only the print page or every
 * page plus the extra page, and runs it modally. OK applies and accepts, Apply applies and stays
 * open, and Cancel rejects. Each radio group is a fixed array whose button index equals the stored
 * integer.
 */
#include "shell/base/unSettingsForm.h"

#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuStdRES.h"
#include "common/cuUtils.h"
#include "common/ui/cuQtTypes.h"
#include "controls/baKitGlobals.h"
#include "generated/cuIconNames.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Each text holds two wordings, English first. Pages and controls read them through
// GetLocalizedString when the dialog is built.
const TLocalizedText SMainPage { u"Main", u"Основное" };
const TLocalizedText SProgramStart { u"Program start", u"Запуск программы" };
const TLocalizedText SFormImage { u"Show a picture of the previous session's screen",
    u"Показывать снимок экрана предыдущего сеанса работы" };
const TLocalizedText SProgramExit { u"Program exit", u"Завершение работы программы" };
const TLocalizedText SExitConfirm { u"Confirm exit", u"Подтверждение при выходе" };
const TLocalizedText STablesPage { u"Tables", u"Таблицы" };
const TLocalizedText SLook { u"Look", u"Оформление" };
const TLocalizedText SGridTheme { u"Colour scheme", u"Стиль оформления" };
const TLocalizedText SThemeStandard { u"Standard", u"Стандартный" };
const TLocalizedText SThemeCustom { u"Custom", u"Особый" };
const TLocalizedText SReadOnlyColor { u"Read-only cell", u"Ячейка только для чтения" };
const TLocalizedText SImportantColor { u"Records that need attention", u"Записи, требующие внимания" };
const TLocalizedText SBackColor { u"Expense, write-off, refund", u"Расход, списание, возврат" };
const TLocalizedText SGridDarkSort { u"Darken the background of sorted columns",
    u"Затемнять фон у сортируемых столбцов" };
const TLocalizedText SGridHorzGroupedLines {
    u"Group records by the sorted values and separate the groups with lines",
    u"Группировать записи по сортируемым значениям, отделять эти группы линиями"
};
const TLocalizedText SGridDateWeeks { u"Show the week day of dates", u"Показывать дни недели для дат" };
const TLocalizedText SFiltering { u"Filtering", u"Фильтрация" };
const TLocalizedText SFiltersResetConfirm { u"Confirm resetting all filters",
    u"Подтверждение при сбросе всех фильтров" };
const TLocalizedText SPrintEngine { u"Print method", u"Способ печати" };
const TLocalizedText SPrintEngineAuto { u"Automatic", u"Автоопределение" };
const TLocalizedText SPrintEngineMSOffice { u"Export to MS Office", u"Экспорт в MS Office" };
const TLocalizedText SPrintEngineLibreOffice { u"Export to LibreOffice or OpenOffice",
    u"Экспорт в LibreOffice или OpenOffice" };
const TLocalizedText SPrintView { u"Preferred", u"Предпочтение" };
const TLocalizedText SPrintViewText { u"Text (MS Word or Libre/Open Writer)",
    u"Текст (MS Word или Libre/Open Writer)" };
const TLocalizedText SPrintViewTable { u"Spreadsheet (MS Excel or Libre/Open Calc)",
    u"Таблица (MS Excel или Libre/Open Calc)" };
const TLocalizedText SPrintFont { u"Font", u"Шрифт" };
const TLocalizedText SPrintFontDefault { u"Default", u"По умолчанию" };
const TLocalizedText SPrintFontNamed { u"This one", u"Указанный" };
const TLocalizedText SPrintFontSize { u"Font size", u"Размер шрифта" };
const TLocalizedText SPrintFontSmall { u"Small", u"Мелкий" };
const TLocalizedText SPrintFontMedium { u"Medium", u"Средний" };
const TLocalizedText SPrintFontLarge { u"Large", u"Крупный" };
const TLocalizedText SPrintCurrencyMode { u"Money and numbers", u"Вывод денежных и числовых значений" };
const TLocalizedText SPrintCurrencyAuto { u"Automatic", u"Автоматически" };
const TLocalizedText SPrintCurrencyText { u"Formatted as text (for example: 200 RUB, 1,500)",
    u"С форматированием как текст (например: 200 р., 1 500)" };
const TLocalizedText SPrintCurrencyNumber { u"As numbers (for example: 200, 1500)",
    u"Как число (например: 200, 1500)" };
const TLocalizedText SPrintConfirm { u"Confirmation", u"Подтверждение" };
const TLocalizedText SPrintConfirmNone { u"Export without asking", u"Экспорт без подтверждения" };
const TLocalizedText SPrintConfirmOffer { u"Offer to send to the printer", u"Предлагать вывод на принтер" };
const TLocalizedText SPrintExcelMode { u"Output to MS Excel", u"Способ вывода в MS Excel" };
const TLocalizedText SPrintExcelNormal { u"Normal", u"Обычный" };
const TLocalizedText SPrintExcelFast { u"Fast (may be unstable)",
    u"Ускоренный (возможна нестабильная работа)" };
const TLocalizedText SPrintPage { u"Print", u"Печать" };
const TLocalizedText SInvoiceItemsDetailed { u"Details of the items", u"Подробности по позициям" };
const TLocalizedText SInvoiceCents { u"Always print the cents", u"Всегда выводить копейки" };
const TLocalizedText SInvoicePriceMode { u"Amount of the invoice", u"Сумма в счете" };
const TLocalizedText SInvoiceUnpaid { u"Unpaid part", u"Неоплаченная часть" };
const TLocalizedText SInvoiceFull { u"Full amount", u"Вся стоимость" };
const TLocalizedText SInvoicesPage { u"Invoices", u"Счета" };
const TLocalizedText SFilesFromScanner { u"Add files from a scanner", u"Добавление файлов со сканера" };
const TLocalizedText SFilesPage { u"Files", u"Файлы" };
const TLocalizedText SExtraPage { u"More", u"Дополнительно" };
const TLocalizedText SLocalInfo { u"These settings are kept on this computer only.",
    u"Данные настройки хранятся локально только на этом компьютере." };
// When PrintFontName is empty, this font is the one shown in the combo. Apply never stores it,
// because the default radio saves an empty name.
const QString DefaultPrintFont = QStringLiteral("Times New Roman");

// A function-local static, so the hook exists on first use. It is empty until
// SetSettingsChangeHook, and Apply calls it only when it is set.
TSettingsChangeProc& SettingsChangeHook()
{
    static TSettingsChangeProc hook;
    return hook;
}

// The box gets its parent when the page layout takes it. It is returned so callers can add
// controls into its vertical layout.
QGroupBox* Group(const QString& ACaption, QVBoxLayout* APage)
{
    auto* group = new QGroupBox(ACaption);
    group->setLayout(new QVBoxLayout);
    APage->addWidget(group);
    return group;
}

// The constructor installs the layout on APage, so the page owns it.
QVBoxLayout* PageLayout(QWidget* APage)
{
    auto* layout = new QVBoxLayout(APage);
    return layout;
}

// N comes from the array size, and button ids equal indexes, so the checked index is the stored
// value. The QButtonGroup makes the buttons exclusive. A missing text gives an empty caption.
// Example: rbPrintEngine with three texts gets ids 0, 1, 2, matching PrintEngine.
template <int N>
void RadioGroup(
    QRadioButton* (&AButtons)[N], const QString& ACaption, const QStringList& ATexts, QVBoxLayout* APage)
{
    QGroupBox* group = Group(ACaption, APage);
    auto* buttons = new QButtonGroup(group);
    for (int i = 0; i < N; ++i) {
        AButtons[i] = new QRadioButton(ATexts.value(i), group);
        buttons->addButton(AButtons[i], i);
        group->layout()->addWidget(AButtons[i]);
    }
}

// An index outside the array checks nothing and leaves the buttons as they were. Example: a
// PrintInvoicePriceMode of 5, which is read unclamped, checks neither of its two buttons on a
// fresh dialog.
template <int N> void CheckRadio(QRadioButton* (&AButtons)[N], int AIndex)
{
    if (AIndex >= 0 && AIndex < N)
        AButtons[AIndex]->setChecked(true);
}

// Returns the first checked index. When none is checked it returns ADefault; Apply passes the
// current value there, so a group left with no button checked keeps the stored setting, for
// example 5 stays 5.
template <int N> int CheckedRadio(QRadioButton* (&AButtons)[N], int ADefault)
{
    for (int i = 0; i < N; ++i)
        if (AButtons[i]->isChecked())
            return i;
    return ADefault;
}

} // namespace

// ---------------------------------------------------------------------------

TSettingsColorBox::TSettingsColorBox(const QString& ACaption, QWidget* AParent)
    : QPushButton(ACaption, AParent)
{
    // The dialog opens at the current colour, and a cancelled dialog returns an invalid colour,
    // which changes nothing. The TColor keeps red in the low byte, then green, then blue. Example:
    // pure red (255, 0, 0) gives 0xFF, and pure blue gives 0xFF0000.
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(TColorToQColor(FColor), this);
        if (chosen.isValid())
            ChooseColor(TColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)));
    });
}

// Stores the colour and redraws the icon swatch. It does not call OnChange, so colours set by Fill
// or by the standard scheme do not check the custom scheme.
void TSettingsColorBox::SetColor(TColor AValue)
{
    FColor = AValue;
    QPixmap swatch(24, 14);
    swatch.fill(TColorToQColor(AValue));
    // The temporary painter draws a one-pixel outline inside the 24x14 swatch. It ends with this
    // statement, before the pixmap becomes the icon.
    QPainter(&swatch).drawRect(0, 0, 23, 13);
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

// The user's path: the colour is set, then OnChange is told.
void TSettingsColorBox::ChooseColor(TColor AValue)
{
    SetColor(AValue);
    if (OnChange)
        OnChange(this);
}

// The title becomes the tab caption when AddExtraPages adds this page.
TSettingsCtrlsForm::TSettingsCtrlsForm(QWidget* AParent)
    : QWidget(AParent)
{
    setWindowTitle(GetLocalizedString(SExtraPage));
}

TSettingsForm::TSettingsForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setWindowTitle(GetLocalizedString(SSettings));
    setWindowIcon(ImageListIcon(KitGlobals().iml16(), Icon16::Administration));
    auto* root = new QVBoxLayout(this);
    // The tabs in the order below: Main, Tables, Print, Invoices, Files, and the extra page when
    // it is added.
    Pages = new QTabWidget(this);
    root->addWidget(Pages);

    // Main
    tsMain = new QWidget;
    QVBoxLayout* page = PageLayout(tsMain);
    cbFormImage = new QCheckBox(GetLocalizedString(SFormImage));
    // Each group is added to the page and returned, and its check box goes into the group's
    // layout.
    Group(GetLocalizedString(SProgramStart), page)->layout()->addWidget(cbFormImage);
    cbExitConfirm = new QCheckBox(GetLocalizedString(SExitConfirm));
    Group(GetLocalizedString(SProgramExit), page)->layout()->addWidget(cbExitConfirm);
    // The stretch keeps the groups at the top of a tall page.
    page->addStretch();
    Pages->addTab(tsMain, GetLocalizedString(SMainPage));

    // Tables
    tsTables = new QWidget;
    page = PageLayout(tsTables);
    QGroupBox* look = Group(GetLocalizedString(SLook), page);
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(new QLabel(GetLocalizedString(SGridTheme)));
    rbGridThemeStandard = new QRadioButton(GetLocalizedString(SThemeStandard));
    rbGridThemeCustom = new QRadioButton(GetLocalizedString(SThemeCustom));
    // Owned by the group box, this makes the two scheme radios exclusive. Their ids match
    // GridTheme, although Apply reads the custom radio directly.
    auto* themes = new QButtonGroup(look);
    themes->addButton(rbGridThemeStandard, 0);
    themes->addButton(rbGridThemeCustom, 1);
    themeRow->addWidget(rbGridThemeStandard);
    themeRow->addWidget(rbGridThemeCustom);
    themeRow->addStretch();
    // Group always installs a QVBoxLayout, so this cast holds.
    static_cast<QVBoxLayout*>(look->layout())->addLayout(themeRow);
    cbReadOnlyColor = new TSettingsColorBox(GetLocalizedString(SReadOnlyColor));
    cbImportantColor = new TSettingsColorBox(GetLocalizedString(SImportantColor));
    cbBackColor = new TSettingsColorBox(GetLocalizedString(SBackColor));
    // All three colour boxes sit in the look group and share the same OnChange handler.
    for (TSettingsColorBox* box : { cbReadOnlyColor, cbImportantColor, cbBackColor }) {
        look->layout()->addWidget(box);
        // a colour of the user's selects the custom scheme
        box->OnChange = [this](TSettingsColorBox*) { rbGridThemeCustom->setChecked(true); };
    }
    // the standard scheme puts the three colours back (the boxes tell nobody)
    connect(rbGridThemeStandard, &QRadioButton::clicked, this, [this] {
        // clicked fires only on a user click, not on setChecked in Fill, so filling a standard
        // scheme keeps the stored colours.
        cbReadOnlyColor->SetColor(DefaultReadOnlyColor);
        cbImportantColor->SetColor(DefaultImportantColor);
        cbBackColor->SetColor(DefaultBackColor);
    });
    cbGridDarkSort = new QCheckBox(GetLocalizedString(SGridDarkSort));
    cbGridHorzGroupedLines = new QCheckBox(GetLocalizedString(SGridHorzGroupedLines));
    cbSettingsGridDateWeeks = new QCheckBox(GetLocalizedString(SGridDateWeeks));
    for (QCheckBox* box : { cbGridDarkSort, cbGridHorzGroupedLines, cbSettingsGridDateWeeks })
        look->layout()->addWidget(box);
    cbGridFiltersResetConfirm = new QCheckBox(GetLocalizedString(SFiltersResetConfirm));
    Group(GetLocalizedString(SFiltering), page)->layout()->addWidget(cbGridFiltersResetConfirm);
    page->addStretch();
    Pages->addTab(tsTables, GetLocalizedString(STablesPage));

    // Print
    tsPrint = new QWidget;
    page = PageLayout(tsPrint);
    RadioGroup(rbPrintEngine, GetLocalizedString(SPrintEngine),
        { GetLocalizedString(SPrintEngineAuto), GetLocalizedString(SPrintEngineMSOffice),
            GetLocalizedString(SPrintEngineLibreOffice) },
        page);
    RadioGroup(rbPrintView, GetLocalizedString(SPrintView),
        { GetLocalizedString(SPrintViewText), GetLocalizedString(SPrintViewTable) }, page);
    QGroupBox* fontGroup = Group(GetLocalizedString(SPrintFont), page);
    auto* fontRow = new QHBoxLayout;
    rbPrintFontDefault = new QRadioButton(GetLocalizedString(SPrintFontDefault));
    rbPrintFontNamed = new QRadioButton(GetLocalizedString(SPrintFontNamed));
    auto* fontChoice = new QButtonGroup(fontGroup);
    fontChoice->addButton(rbPrintFontDefault, 0);
    fontChoice->addButton(rbPrintFontNamed, 1);
    cbxPrintFontName = new QComboBox;
    // The installed font families fill the combo.
    QStringList families = QFontDatabase::families();
    // The family named "Default" is taken out of the list.
    families.removeAll(QStringLiteral("Default"));
    cbxPrintFontName->addItems(families);
    fontRow->addWidget(rbPrintFontDefault);
    fontRow->addWidget(rbPrintFontNamed);
    fontRow->addWidget(cbxPrintFontName, 1);
    static_cast<QVBoxLayout*>(fontGroup->layout())->addLayout(fontRow);
    // toggled fires both on and off, so the combo is enabled exactly while the named radio is
    // checked.
    connect(rbPrintFontNamed, &QRadioButton::toggled, this, [this] { UpdateFontEnabled(); });
    RadioGroup(rbPrintFontSize, GetLocalizedString(SPrintFontSize),
        { GetLocalizedString(SPrintFontSmall), GetLocalizedString(SPrintFontMedium),
            GetLocalizedString(SPrintFontLarge) },
        page);
    RadioGroup(rbPrintCurrencyMode, GetLocalizedString(SPrintCurrencyMode),
        { GetLocalizedString(SPrintCurrencyAuto), GetLocalizedString(SPrintCurrencyText),
            GetLocalizedString(SPrintCurrencyNumber) },
        page);
    RadioGroup(rbPrintConfirm, GetLocalizedString(SPrintConfirm),
        { GetLocalizedString(SPrintConfirmNone), GetLocalizedString(SPrintConfirmOffer) }, page);
    // Index 0 is normal and 1 is fast. Fill and Apply map this index to and from the
    // PrintExcelFastMode bool.
    RadioGroup(rbPrintExcelFastMode, GetLocalizedString(SPrintExcelMode),
        { GetLocalizedString(SPrintExcelNormal), GetLocalizedString(SPrintExcelFast) }, page);
    page->addStretch();
    Pages->addTab(tsPrint, GetLocalizedString(SPrintPage));

    // Invoices
    tsInvoices = new QWidget;
    page = PageLayout(tsInvoices);
    cbPrintInvoiceItemsDetailed = new QCheckBox(GetLocalizedString(SInvoiceItemsDetailed));
    cbPrintInvoiceCents = new QCheckBox(GetLocalizedString(SInvoiceCents));
    page->addWidget(cbPrintInvoiceItemsDetailed);
    page->addWidget(cbPrintInvoiceCents);
    RadioGroup(rbPrintInvoicePriceMode, GetLocalizedString(SInvoicePriceMode),
        { GetLocalizedString(SInvoiceUnpaid), GetLocalizedString(SInvoiceFull) }, page);
    page->addStretch();
    Pages->addTab(tsInvoices, GetLocalizedString(SInvoicesPage));

    // Files
    tsFiles = new QWidget;
    page = PageLayout(tsFiles);
    cbFilesFromScanner = new QCheckBox(GetLocalizedString(SFilesFromScanner));
    page->addWidget(cbFilesFromScanner);
    page->addStretch();
    Pages->addTab(tsFiles, GetLocalizedString(SFilesPage));

    // The extra page is owned by the form and starts hidden. It becomes a tab only in
    // AddExtraPages, yet Apply always applies it.
    Extra = new TSettingsCtrlsForm(this);
    Extra->hide();

    lbInfo = new QLabel(GetLocalizedString(SLocalInfo));
    root->addWidget(lbInfo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = new QPushButton(GetLocalizedString(SOK));
    btCancel = new QPushButton(GetLocalizedString(SCancel));
    btApply = new QPushButton(GetLocalizedString(SApply));
    // Enter in the dialog presses OK.
    btOK->setDefault(true);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btApply);
    root->addLayout(buttons);
    // Apply runs before accept, so an exception from Apply skips accept.
    connect(btOK, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            Apply();
            accept();
        });
    });
    // Cancel writes nothing, but values that an earlier Apply press stored stay in force.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { Apply(); }); });
}

// The font name combo is usable only while a named font is chosen.
void TSettingsForm::UpdateFontEnabled()
{
    cbxPrintFontName->setEnabled(rbPrintFontNamed->isChecked());
}

// Loads every control from the settings in force and opens the first tab.
void TSettingsForm::Fill()
{
    const TAppSettings& s = AppSettings();
    Pages->setCurrentIndex(0);
    cbFormImage->setChecked(s.FormImage);
    cbExitConfirm->setChecked(s.ExitConfirm);
    (s.GridTheme == 0 ? rbGridThemeStandard : rbGridThemeCustom)->setChecked(true);
    // SetColor does not raise OnChange, so these colours leave the scheme radio as just set.
    cbReadOnlyColor->SetColor(s.ReadOnlyColor);
    cbImportantColor->SetColor(s.ImportantColor);
    cbBackColor->SetColor(s.BackColor);
    cbGridDarkSort->setChecked(s.GridDarkSort);
    cbGridHorzGroupedLines->setChecked(s.GridHorzGroupedLines);
    cbSettingsGridDateWeeks->setChecked(s.SettingsGridDateWeeks);
    cbGridFiltersResetConfirm->setChecked(s.GridFiltersResetConfirm);
    CheckRadio(rbPrintEngine, s.PrintEngine);
    CheckRadio(rbPrintView, s.PrintView);
    // A saved font name that is not installed is added to the list so it can be shown and saved
    // again. Example: a stored name missing from the system becomes a new last item.
    const QString font = s.PrintFontName.isEmpty() ? DefaultPrintFont : s.PrintFontName;
    if (cbxPrintFontName->findText(font) < 0)
        cbxPrintFontName->addItem(font);
    cbxPrintFontName->setCurrentText(font);
    (s.PrintFontName.isEmpty() ? rbPrintFontDefault : rbPrintFontNamed)->setChecked(true);
    // The radio change above may not fire toggled, for example when the radio was already checked,
    // so the combo state is set directly.
    UpdateFontEnabled();
    CheckRadio(rbPrintFontSize, s.PrintFontSize);
    CheckRadio(rbPrintCurrencyMode, s.PrintCurrencyMode);
    CheckRadio(rbPrintConfirm, s.PrintConfirm);
    // The bool becomes index 1 for fast or 0 for normal.
    CheckRadio(rbPrintExcelFastMode, s.PrintExcelFastMode ? 1 : 0);
    cbPrintInvoiceItemsDetailed->setChecked(s.PrintInvoiceItemsDetailed);
    cbPrintInvoiceCents->setChecked(s.PrintInvoiceCents);
    CheckRadio(rbPrintInvoicePriceMode, s.PrintInvoicePriceMode);
    cbFilesFromScanner->setChecked(s.FilesFromScanner);
}

// Writes each control back into the settings in force. Each radio group defaults to the stored
// value when no button is checked.
void TSettingsForm::Apply()
{
    TAppSettings& s = AppSettings();
    s.FormImage = cbFormImage->isChecked();
    s.ExitConfirm = cbExitConfirm->isChecked();
    s.GridTheme = rbGridThemeCustom->isChecked() ? 1 : 0;
    s.ReadOnlyColor = cbReadOnlyColor->Color();
    s.ImportantColor = cbImportantColor->Color();
    s.BackColor = cbBackColor->Color();
    s.GridDarkSort = cbGridDarkSort->isChecked();
    s.GridHorzGroupedLines = cbGridHorzGroupedLines->isChecked();
    s.SettingsGridDateWeeks = cbSettingsGridDateWeeks->isChecked();
    s.GridFiltersResetConfirm = cbGridFiltersResetConfirm->isChecked();
    s.PrintEngine = CheckedRadio(rbPrintEngine, s.PrintEngine);
    s.PrintView = CheckedRadio(rbPrintView, s.PrintView);
    // An empty name means the document's default font, whatever the combo shows.
    s.PrintFontName = rbPrintFontDefault->isChecked() ? QString() : cbxPrintFontName->currentText();
    s.PrintFontSize = CheckedRadio(rbPrintFontSize, s.PrintFontSize);
    s.PrintCurrencyMode = CheckedRadio(rbPrintCurrencyMode, s.PrintCurrencyMode);
    s.PrintConfirm = CheckedRadio(rbPrintConfirm, s.PrintConfirm);
    // Fast mode is on only when the second button is checked.
    s.PrintExcelFastMode = rbPrintExcelFastMode[1]->isChecked();
    s.PrintInvoiceItemsDetailed = cbPrintInvoiceItemsDetailed->isChecked();
    s.PrintInvoiceCents = cbPrintInvoiceCents->isChecked();
    s.PrintInvoicePriceMode = CheckedRadio(rbPrintInvoicePriceMode, s.PrintInvoicePriceMode);
    s.FilesFromScanner = cbFilesFromScanner->isChecked();
    // Runs even when the extra page was never added as a tab.
    Extra->Apply();
    // The hook runs last, after every value and the extra page are stored.
    if (const TSettingsChangeProc& hook = SettingsChangeHook())
        hook();
}

void TSettingsForm::ShowPrintPageOnly()
{
    // Hides every other tab but keeps it in the widget, so Fill and Apply still reach all
    // controls.
    for (int i = 0; i < Pages->count(); ++i)
        Pages->setTabVisible(i, Pages->widget(i) == tsPrint);
    Pages->setCurrentWidget(tsPrint);
}

void TSettingsForm::AddExtraPages()
{
    // The check keeps a second call from adding the page twice.
    if (Pages->indexOf(Extra) < 0)
        Pages->addTab(Extra, Extra->windowTitle());
}

void SetSettingsChangeHook(TSettingsChangeProc AProc)
{
    SettingsChangeHook() = std::move(AProc);
}

// Returns true only when the dialog ended with OK. Apply presses before a Cancel still change the
// settings.
bool SettingsFormExecuteEx(bool APrintOnly)
{
    WriteLog(QStringLiteral("SettingsFormExecuteEx"));
    // The parent is the active window, which may be null. The dialog lives on the stack and is
    // freed on return.
    TSettingsForm form(QApplication::activeWindow());
    BeginBusyCursor();
    try {
        form.Fill();
        if (APrintOnly)
            form.ShowPrintPageOnly();
        else
            form.AddExtraPages();
    } catch (...) {
        // The busy cursor is ended before the rethrow, so every BeginBusyCursor gets a matching
        // end.
        EndBusyCursor();
        throw;
    }
    // The cursor is ended before exec, so the modal dialog does not show it as busy.
    EndBusyCursor();
    return form.exec() == QDialog::Accepted;
}

bool PrintSettingsFormExecute()
{
    // Opens the dialog with only the print page visible.
    return SettingsFormExecuteEx(true);
}
