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

const TLocalizedText SMainPage { u"Main", u"Основное" };
const QString DefaultPrintFont = QStringLiteral("Times New Roman");

TSettingsChangeProc& SettingsChangeHook()
{
    static TSettingsChangeProc hook;
    return hook;
}

QGroupBox* Group(const QString& ACaption, QVBoxLayout* APage)
{
    auto* group = new QGroupBox(ACaption);
    group->setLayout(new QVBoxLayout);
    APage->addWidget(group);
    return group;
}

QVBoxLayout* PageLayout(QWidget* APage)
{
    auto* layout = new QVBoxLayout(APage);
    return layout;
}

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

template <int N> void CheckRadio(QRadioButton* (&AButtons)[N], int AIndex)
{
    if (AIndex >= 0 && AIndex < N)
        AButtons[AIndex]->setChecked(true);
}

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
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(TColorToQColor(FColor), this);
        if (chosen.isValid())
            ChooseColor(TColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16)));
    });
}

void TSettingsColorBox::SetColor(TColor AValue)
{
    FColor = AValue;
    QPixmap swatch(24, 14);
    swatch.fill(TColorToQColor(AValue));
    QPainter(&swatch).drawRect(0, 0, 23, 13);
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

void TSettingsColorBox::ChooseColor(TColor AValue)
{
    SetColor(AValue);
    if (OnChange)
        OnChange(this);
}

TSettingsCtrlsForm::TSettingsCtrlsForm(QWidget* AParent)
    : QWidget(AParent)
{
    setWindowTitle(QStringLiteral("Дополнительно"));
}

TSettingsForm::TSettingsForm(QWidget* AParent)
    : TBaseForm(AParent)
{
    setWindowTitle(GetLocalizedString(SSettings));
    setWindowIcon(ImageListIcon(KitGlobals().iml16(), Icon16::Administration));
    auto* root = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    root->addWidget(Pages);

    // Main
    tsMain = new QWidget;
    QVBoxLayout* page = PageLayout(tsMain);
    cbFormImage = new QCheckBox(QStringLiteral("Показывать снимок экрана предыдущего сеанса работы"));
    Group(QStringLiteral("Запуск программы"), page)->layout()->addWidget(cbFormImage);
    cbExitConfirm = new QCheckBox(QStringLiteral("Подтверждение при выходе"));
    Group(QStringLiteral("Завершение работы программы"), page)->layout()->addWidget(cbExitConfirm);
    page->addStretch();
    Pages->addTab(tsMain, GetLocalizedString(SMainPage));

    // Tables
    tsTables = new QWidget;
    page = PageLayout(tsTables);
    QGroupBox* look = Group(QStringLiteral("Оформление"), page);
    auto* themeRow = new QHBoxLayout;
    themeRow->addWidget(new QLabel(QStringLiteral("Стиль оформления")));
    rbGridThemeStandard = new QRadioButton(QStringLiteral("Стандартный"));
    rbGridThemeCustom = new QRadioButton(QStringLiteral("Особый"));
    auto* themes = new QButtonGroup(look);
    themes->addButton(rbGridThemeStandard, 0);
    themes->addButton(rbGridThemeCustom, 1);
    themeRow->addWidget(rbGridThemeStandard);
    themeRow->addWidget(rbGridThemeCustom);
    themeRow->addStretch();
    static_cast<QVBoxLayout*>(look->layout())->addLayout(themeRow);
    cbReadOnlyColor = new TSettingsColorBox(QStringLiteral("Ячейка только для чтения"));
    cbImportantColor = new TSettingsColorBox(QStringLiteral("Записи, требующие внимания"));
    cbBackColor = new TSettingsColorBox(QStringLiteral("Расход, списание, возврат"));
    for (TSettingsColorBox* box : { cbReadOnlyColor, cbImportantColor, cbBackColor }) {
        look->layout()->addWidget(box);
        // a colour of the user's selects the custom scheme
        box->OnChange = [this](TSettingsColorBox*) { rbGridThemeCustom->setChecked(true); };
    }
    // the standard scheme puts the three colours back (the boxes tell nobody)
    connect(rbGridThemeStandard, &QRadioButton::clicked, this, [this] {
        cbReadOnlyColor->SetColor(DefaultReadOnlyColor);
        cbImportantColor->SetColor(DefaultImportantColor);
        cbBackColor->SetColor(DefaultBackColor);
    });
    cbGridDarkSort = new QCheckBox(QStringLiteral("Затемнять фон у сортируемых столбцов"));
    cbGridHorzGroupedLines = new QCheckBox(
        QStringLiteral("Группировать записи по сортируемым значениям, отделять эти группы линиями"));
    cbSettingsGridDateWeeks = new QCheckBox(QStringLiteral("Показывать дни недели для дат"));
    for (QCheckBox* box : { cbGridDarkSort, cbGridHorzGroupedLines, cbSettingsGridDateWeeks })
        look->layout()->addWidget(box);
    cbGridFiltersResetConfirm = new QCheckBox(QStringLiteral("Подтверждение при сбросе всех фильтров"));
    Group(QStringLiteral("Фильтрация"), page)->layout()->addWidget(cbGridFiltersResetConfirm);
    page->addStretch();
    Pages->addTab(tsTables, QStringLiteral("Таблицы"));

    // Print
    tsPrint = new QWidget;
    page = PageLayout(tsPrint);
    RadioGroup(rbPrintEngine, QStringLiteral("Способ печати"),
        { QStringLiteral("Автоопределение"), QStringLiteral("Экспорт в MS Office"),
            QStringLiteral("Экспорт в LibreOffice или OpenOffice") },
        page);
    RadioGroup(rbPrintView, QStringLiteral("Предпочтение"),
        { QStringLiteral("Текст (MS Word или Libre/Open Writer)"),
            QStringLiteral("Таблица (MS Excel или Libre/Open Calc)") },
        page);
    QGroupBox* fontGroup = Group(QStringLiteral("Шрифт"), page);
    auto* fontRow = new QHBoxLayout;
    rbPrintFontDefault = new QRadioButton(QStringLiteral("По умолчанию"));
    rbPrintFontNamed = new QRadioButton(QStringLiteral("Указанный"));
    auto* fontChoice = new QButtonGroup(fontGroup);
    fontChoice->addButton(rbPrintFontDefault, 0);
    fontChoice->addButton(rbPrintFontNamed, 1);
    cbxPrintFontName = new QComboBox;
    QStringList families = QFontDatabase::families();
    families.removeAll(QStringLiteral("Default"));
    cbxPrintFontName->addItems(families);
    fontRow->addWidget(rbPrintFontDefault);
    fontRow->addWidget(rbPrintFontNamed);
    fontRow->addWidget(cbxPrintFontName, 1);
    static_cast<QVBoxLayout*>(fontGroup->layout())->addLayout(fontRow);
    connect(rbPrintFontNamed, &QRadioButton::toggled, this, [this] { UpdateFontEnabled(); });
    RadioGroup(rbPrintFontSize, QStringLiteral("Размер шрифта"),
        { QStringLiteral("Мелкий"), QStringLiteral("Средний"), QStringLiteral("Крупный") }, page);
    RadioGroup(rbPrintCurrencyMode, QStringLiteral("Вывод денежных и числовых значений"),
        { QStringLiteral("Автоматически"),
            QStringLiteral("С форматированием как текст (например: 200 р., 1 500)"),
            QStringLiteral("Как число (например: 200, 1500)") },
        page);
    RadioGroup(rbPrintConfirm, QStringLiteral("Подтверждение"),
        { QStringLiteral("Экспорт без подтверждения"), QStringLiteral("Предлагать вывод на принтер") }, page);
    RadioGroup(rbPrintExcelFastMode, QStringLiteral("Способ вывода в MS Excel"),
        { QStringLiteral("Обычный"), QStringLiteral("Ускоренный (возможна нестабильная работа)") }, page);
    page->addStretch();
    Pages->addTab(tsPrint, QStringLiteral("Печать"));

    // Invoices
    tsInvoices = new QWidget;
    page = PageLayout(tsInvoices);
    cbPrintInvoiceItemsDetailed = new QCheckBox(QStringLiteral("Подробности по позициям"));
    cbPrintInvoiceCents = new QCheckBox(QStringLiteral("Всегда выводить копейки"));
    page->addWidget(cbPrintInvoiceItemsDetailed);
    page->addWidget(cbPrintInvoiceCents);
    RadioGroup(rbPrintInvoicePriceMode, QStringLiteral("Сумма в счете"),
        { QStringLiteral("Неоплаченная часть"), QStringLiteral("Вся стоимость") }, page);
    page->addStretch();
    Pages->addTab(tsInvoices, QStringLiteral("Счета"));

    // Files
    tsFiles = new QWidget;
    page = PageLayout(tsFiles);
    cbFilesFromScanner = new QCheckBox(QStringLiteral("Добавление файлов со сканера"));
    page->addWidget(cbFilesFromScanner);
    page->addStretch();
    Pages->addTab(tsFiles, QStringLiteral("Файлы"));

    Extra = new TSettingsCtrlsForm(this);
    Extra->hide();

    lbInfo = new QLabel(QStringLiteral("Данные настройки хранятся локально только на этом компьютере."));
    root->addWidget(lbInfo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = new QPushButton(GetLocalizedString(SOK));
    btCancel = new QPushButton(GetLocalizedString(SCancel));
    btApply = new QPushButton(GetLocalizedString(SApply));
    btOK->setDefault(true);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    buttons->addWidget(btApply);
    root->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            Apply();
            accept();
        });
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btApply, &QPushButton::clicked, this, [this] { RunGuarded([this] { Apply(); }); });
}

void TSettingsForm::UpdateFontEnabled()
{
    cbxPrintFontName->setEnabled(rbPrintFontNamed->isChecked());
}

void TSettingsForm::Fill()
{
    const TAppSettings& s = AppSettings();
    Pages->setCurrentIndex(0);
    cbFormImage->setChecked(s.FormImage);
    cbExitConfirm->setChecked(s.ExitConfirm);
    (s.GridTheme == 0 ? rbGridThemeStandard : rbGridThemeCustom)->setChecked(true);
    cbReadOnlyColor->SetColor(s.ReadOnlyColor);
    cbImportantColor->SetColor(s.ImportantColor);
    cbBackColor->SetColor(s.BackColor);
    cbGridDarkSort->setChecked(s.GridDarkSort);
    cbGridHorzGroupedLines->setChecked(s.GridHorzGroupedLines);
    cbSettingsGridDateWeeks->setChecked(s.SettingsGridDateWeeks);
    cbGridFiltersResetConfirm->setChecked(s.GridFiltersResetConfirm);
    CheckRadio(rbPrintEngine, s.PrintEngine);
    CheckRadio(rbPrintView, s.PrintView);
    const QString font = s.PrintFontName.isEmpty() ? DefaultPrintFont : s.PrintFontName;
    if (cbxPrintFontName->findText(font) < 0)
        cbxPrintFontName->addItem(font);
    cbxPrintFontName->setCurrentText(font);
    (s.PrintFontName.isEmpty() ? rbPrintFontDefault : rbPrintFontNamed)->setChecked(true);
    UpdateFontEnabled();
    CheckRadio(rbPrintFontSize, s.PrintFontSize);
    CheckRadio(rbPrintCurrencyMode, s.PrintCurrencyMode);
    CheckRadio(rbPrintConfirm, s.PrintConfirm);
    CheckRadio(rbPrintExcelFastMode, s.PrintExcelFastMode ? 1 : 0);
    cbPrintInvoiceItemsDetailed->setChecked(s.PrintInvoiceItemsDetailed);
    cbPrintInvoiceCents->setChecked(s.PrintInvoiceCents);
    CheckRadio(rbPrintInvoicePriceMode, s.PrintInvoicePriceMode);
    cbFilesFromScanner->setChecked(s.FilesFromScanner);
}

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
    s.PrintFontName = rbPrintFontDefault->isChecked() ? QString() : cbxPrintFontName->currentText();
    s.PrintFontSize = CheckedRadio(rbPrintFontSize, s.PrintFontSize);
    s.PrintCurrencyMode = CheckedRadio(rbPrintCurrencyMode, s.PrintCurrencyMode);
    s.PrintConfirm = CheckedRadio(rbPrintConfirm, s.PrintConfirm);
    s.PrintExcelFastMode = rbPrintExcelFastMode[1]->isChecked();
    s.PrintInvoiceItemsDetailed = cbPrintInvoiceItemsDetailed->isChecked();
    s.PrintInvoiceCents = cbPrintInvoiceCents->isChecked();
    s.PrintInvoicePriceMode = CheckedRadio(rbPrintInvoicePriceMode, s.PrintInvoicePriceMode);
    s.FilesFromScanner = cbFilesFromScanner->isChecked();
    Extra->Apply();
    if (const TSettingsChangeProc& hook = SettingsChangeHook())
        hook();
}

void TSettingsForm::ShowPrintPageOnly()
{
    for (int i = 0; i < Pages->count(); ++i)
        Pages->setTabVisible(i, Pages->widget(i) == tsPrint);
    Pages->setCurrentWidget(tsPrint);
}

void TSettingsForm::AddExtraPages()
{
    if (Pages->indexOf(Extra) < 0)
        Pages->addTab(Extra, Extra->windowTitle());
}

void SetSettingsChangeHook(TSettingsChangeProc AProc)
{
    SettingsChangeHook() = std::move(AProc);
}

bool SettingsFormExecuteEx(bool APrintOnly)
{
    WriteLog(QStringLiteral("SettingsFormExecuteEx"));
    TSettingsForm form(QApplication::activeWindow());
    BeginBusyCursor();
    try {
        form.Fill();
        if (APrintOnly)
            form.ShowPrintPageOnly();
        else
            form.AddExtraPages();
    } catch (...) {
        EndBusyCursor();
        throw;
    }
    EndBusyCursor();
    return form.exec() == QDialog::Accepted;
}

bool PrintSettingsFormExecute()
{
    return SettingsFormExecuteEx(true);
}
