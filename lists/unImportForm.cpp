/*
 * Runs a three-page wizard dialog that imports records into a destination table. The first page's
 * Next reads a CSV or workbook file, converting workbooks to CSV, and shows the text on the second
 * page. That page's Next parses the text into a temporary table, which the third page shows in an
 * editable grid. The last step adds the remaining records to the destination. Parameter hooks can
 * replace reading, parsing or adding. FNeedLoadRecords ties ReadFile to ReadRecords, and the
 * dialog places pages and buttons by hand on each resize, offset from the positions the wizard
 * first gave the buttons.
 */
#include "lists/unImportForm.h"

#include "common/cuCsv.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuCanvas.h"
#include "common/ui/cuDialogUtils.h"
#include "common/unApplicationSession.h"
#include "controls/baAppCmpns.h"
#include "controls/baWizard.h"
#include "engine/unQelTable.h"
#include "engine/unQelTableDescriptors.h"
#include "generated/cuIconNames.h"
#include "lists/unGridSubForm.h"
#include "shell/base/unGlobal.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Index into the 40-pixel image list, drawn as the wizard's head image.
constexpr int HeadImageIndex = Icon40::Import;
constexpr int HeadCaptionPoints = 14;
// Sheet count passed to both workbook converters in ReadFile.
constexpr int WorkbookSheets = 1;

// Thrown by ReadFile when neither converter produced a CSV file.
constexpr TLocalizedText SNoOffice {
    u"COM error. Microsoft Excel, OpenOffice or LibreOffice is not installed.",
    u"Ошибка COM. Не установлен Microsoft Excel, OpenOffice или LibreOffice, либо с ним невозможно работать "
    u"через "
    u"COM. Сохраните файл в формате CSV с разделителем \"запятая\" вручную и повторите импорт."
};
// %1 takes the destination table's caption; thrown by CreateTempTable.
constexpr TLocalizedText SNoTableClass { u"Records cannot be imported into the table \"%1\".",
    u"В таблицу \"%1\" нельзя импортировать записи." };
// Heads the warning that lists the records ImportAddRecords refused.
constexpr TLocalizedText SRefused { u"Some records were not added: ", u"Некоторые записи не добавлены: " };

// %1 takes the table caption and %2 the sentence from ImportRequiredSentence; used only when the
// parameters give no description of their own.
constexpr TLocalizedText SDescription {
    u"The wizard helps you add records to the table from an MS Excel file or a text file *.csv.\n\n"
    u"The file must have a certain structure:\n\n"
    u"The first line of the file names the imported fields. The names must match the names of the fields "
    u"in the table %1 exactly. %2\n"
    u"The records' data follow from the second line on.",
    u"Мастер поможет вам добавить в таблицу записи из файла MS Excel или файла текстового формата *.csv.\n\n"
    u"Файл должен иметь определенную структуру:\n\n"
    u"Первая строка в файле определяет названия импортируемых полей. Названия должны точно соответствовать "
    u"названиям полей в таблице %1. %2\n"
    u"Начиная со второй строки идут данные самих записей."
};
constexpr TLocalizedText SImportCaption { u"Import", u"Импорт" };
constexpr TLocalizedText SImportSubCaption { u"Import records from a file.", u"Импорт записей из файла." };
constexpr TLocalizedText SPressNextToChoose { u"Press Next to choose the file.",
    u"Нажмите Далее для выбора файла." };
constexpr TLocalizedText SExample { u"As an example you can download a sample of such a file:",
    u"В качестве примера вы можете скачать образец такого файла:" };
constexpr TLocalizedText SDownloadExample { u"Download a sample", u"Скачать образец" };
constexpr TLocalizedText SMore { u"More", u"Подробнее" };
constexpr TLocalizedText SFileContent { u"File content", u"Содержимое файла" };
constexpr TLocalizedText SFileContentSub { u"Here you can look through the content of the chosen file.",
    u"Здесь можно просмотреть содержимое выбранного файла." };
constexpr TLocalizedText SPressNextToGoOn { u"Press Next to go on.", u"Для продолжения нажмите Далее." };
constexpr TLocalizedText SFoundRecords { u"Found records", u"Обнаруженные записи" };
constexpr TLocalizedText SFoundRecordsSub {
    u"The file holds the following records. Edit them if needed and delete the ones not wanted.",
    u"В файле обнаружены следующие записи. При необходимости отредактируйте их, удалите лишние."
};
constexpr TLocalizedText SPressDone { u"Press Done to add the records to the table.",
    u"Нажмите Готово для добавления записей в таблицу." };
constexpr TLocalizedText SRemarks { u"Remarks", u"Замечания" };
// %1 takes the table caption, giving the suggested file name for the sample.
constexpr TLocalizedText SSampleName { u"Import %1", u"Импорт %1" };
constexpr TLocalizedText SPreparingFile { u"Preparing the file", u"Подготовка файла" };
constexpr TLocalizedText SConvertingToCsv { u"Converting to CSV...", u"Конвертация в формат CSV..." };

// Plain text format shows captions and descriptions literally, with no rich-text interpretation;
// word wrap lets long descriptions fill the page width.
QLabel* NewLabel(QWidget* AParent, const QString& AText)
{
    auto* label = new QLabel(AText, AParent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The viewer has no wrapping and both scroll bars are always shown, so each file line stays one
// screen line and long CSV rows scroll sideways.
QPlainTextEdit* NewMemo(QWidget* AParent, const char* AName)
{
    auto* memo = new QPlainTextEdit(AParent);
    memo->setObjectName(QString::fromLatin1(AName));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

} // namespace

// Asks for the file to import. Each of xls, xlsx and csv is added under the same caption. It
// returns false on cancel and leaves AFileName untouched.
bool TCSVTableLoader::AskFileName(QString& AFileName)
{
    TOpenSaveDialog dialog;
    dialog.Options = TOpenSaveOptions { osoOpenNoAllFiles };
    dialog.FileName = AFileName;
    for (const char* ext : { "xls", "xlsx", "csv" })
        dialog.FileFilters().AddFilter(QString::fromLatin1(ext),
            GetLocalizedString({ u"All supported formats", u"Все поддерживаемые форматы" }));
    if (!dialog.ExecuteOpen())
        return false;
    AFileName = dialog.FileName;
    return true;
}

// The temporary table is made before the pages, because CreatePages initializes the records grid
// on FTempTable.
TImportForm::TImportForm(const TImportFormParams& AParams, QWidget* AOwner)
    : QDialog(AOwner)
    , FParams(AParams)
{
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(GetLocalizedString(SImportCaption));
    setFont(QApplication::font());
    setWindowFlags(
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    TQelTable* dest = FParams.DestTable;
    if (Global())
        setWindowIcon(ImageIcon(Global()->iml16(), dest->ImageIndex()));
    CreateTempTable();
    CreatePages();
}

// The grid is deleted before the owned temporary table is released, since the grid was initialized
// on that table.
TImportForm::~TImportForm()
{
    delete FTempGridSubForm;
    FTempGridSubForm = nullptr;
    FOwnTempTable.reset();
}

// A caller-given temporary table is used as is and not owned. Otherwise an independent table of
// the destination's class is created and owned here. It takes the records-owning option, the marks
// table, the caption and the description from the destination. A class that cannot build
// independent tables makes this throw, so the form is never built.
void TImportForm::CreateTempTable()
{
    if (FParams.TempTable) {
        FTempTable = FParams.TempTable;
        return;
    }
    TQelTable* dest = FParams.DestTable;
    const TQelTableClass* cls = TQelTableClass::OfTable(dest);
    if (!cls || !cls->ConstructIndependent)
        throw Exception(GetLocalizedString(SNoTableClass).arg(dest->TableCaption()));
    TQelTableOptions options;
    if (dest->Options().Contains(qtoRecordsOwning))
        options.Include(qtoRecordsOwning);
    FOwnTempTable = cls->CreateIndependent(options, dest->MarksTable());
    FTempTable = FOwnTempTable.get();
    FTempTable->SetTableCaption(dest->TableCaption());
    FTempTable->SetTableDescription(dest->TableDescription());
}

void TImportForm::CreatePages()
{
    Wizard = new TWizard(this);
    Wizard->HeadCaptionFont().SetSize(HeadCaptionPoints);
    if (Global())
        Wizard->HeadImage().SetImage(ImageIcon(Global()->iml40(), HeadImageIndex).pixmap(40, 40).toImage());
    // Makes a headed page of this wizard with the given object name, caption, subtitle and note.
    auto newPage
        = [this](const char* AName, const QString& ACaption, const QString& ASub, const QString& ANote) {
              auto* page = new TWizardPage(this);
              page->setObjectName(QString::fromLatin1(AName));
              page->SetWizard(Wizard);
              page->SetPageKind(pkHeaded);
              page->SetCaption(ACaption);
              page->SetSubCaption(ASub);
              page->SetNoteText(ANote);
              return page;
          };
    TQelTable* dest = FParams.DestTable;
    // The first page
    wp1 = newPage("wp1",
        FParams.WizardCaption.isEmpty() ? GetLocalizedString(SImportCaption) : FParams.WizardCaption,
        FParams.WizardSubCaption.isEmpty() ? GetLocalizedString(SImportSubCaption) : FParams.WizardSubCaption,
        GetLocalizedString(SPressNextToChoose));
    // Each page lays its parts out in its content rectangle, so that they
    // follow the page when the window is resized.
    auto contentLayout = [](TWizardPage* APage, int ALeftOutset = 0, int ARightOutset = 0) {
        const TRect area = APage->ContentRect();
        auto* layout = new QVBoxLayout(APage);
        // Outsets shrink the side margins and so widen the content. Example: a content rectangle
        // starting at x=50 with an outset of 36 leaves a left margin of 14.
        layout->setContentsMargins(area.Left - ALeftOutset, area.Top,
            APage->width() - area.Right - ARightOutset, APage->height() - area.Bottom);
        layout->setSpacing(0);
        return layout;
    };
    QVBoxLayout* first = contentLayout(wp1);
    lb1 = NewLabel(wp1,
        FParams.WizardDescription.isEmpty()
            ? GetLocalizedString(SDescription).arg(dest->TableCaption(), ImportRequiredSentence(dest))
            : FParams.WizardDescription);
    lb1->setObjectName(QStringLiteral("lb1"));
    lb1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Keeps room for the multi-line description above the example link.
    lb1->setMinimumHeight(170);
    first->addWidget(lb1);
    first->addSpacing(10);
    lbExample = NewLabel(wp1, GetLocalizedString(SExample));
    first->addWidget(lbExample);
    first->addSpacing(2);
    btSaveExample = new QPushButton(GetLocalizedString(SDownloadExample), wp1);
    btSaveExample->setObjectName(QStringLiteral("btSaveExample"));
    btSaveExample->setFlat(true);
    btSaveExample->setCursor(Qt::PointingHandCursor);
    btSaveExample->setStyleSheet(
        QStringLiteral("color: #0066cc; text-decoration: underline; text-align: left;"));
    btSaveExample->setMinimumSize(160, 22);
    first->addWidget(btSaveExample, 0, Qt::AlignLeft);
    // An EAbort from saving the sample ends the click quietly; any other exception is shown.
    connect(btSaveExample, &QPushButton::clicked, this, [this] {
        try {
            SaveExample();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            HandleException(e);
        }
    });
    // Both the example label and its button follow HideSaveExample.
    lbExample->setVisible(!FParams.HideSaveExample);
    btSaveExample->setVisible(!FParams.HideSaveExample);
    first->addStretch(1);
    btHelp = new QPushButton(wp1);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btHelp->setFlat(true);
    btHelp->setMinimumSize(160, 22);
    first->addWidget(btHelp, 0, Qt::AlignLeft);
    first->addSpacing(2);
    // The help link needs an application session that allows web links; otherwise the button is
    // hidden.
    const bool webLinks = ApplicationSession() && ApplicationSession()->ShowWebLinks();
    if (webLinks)
        SetupHelpButton(btHelp, QStringLiteral("gridimport"), GetLocalizedString(SMore));
    else
        btHelp->hide();
    // The file's text
    wpFileContent = newPage("wpFileContent", GetLocalizedString(SFileContent),
        GetLocalizedString(SFileContentSub), GetLocalizedString(SPressNextToGoOn));
    mmFileContent = NewMemo(wpFileContent, "mmFileContent");
    mmFileContent->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The text takes 36 pixels more on either side than the content.
    contentLayout(wpFileContent, 36, 36)->addWidget(mmFileContent);
    // The records
    wpRecords = newPage("wpRecords", GetLocalizedString(SFoundRecords), GetLocalizedString(SFoundRecordsSub),
        GetLocalizedString(SPressDone));
    pn1 = new QWidget(wpRecords);
    pn1->setObjectName(QStringLiteral("pn1"));
    pnErrors = new QWidget(wpRecords);
    pnErrors->setObjectName(QStringLiteral("pnErrors"));
    lbErrors = new QLabel(GetLocalizedString(SRemarks), pnErrors);
    mmErrors = NewMemo(pnErrors, "mmErrors");
    // Hidden until ReadRecords finds remarks to show.
    pnErrors->hide();
    // The records fill the page from 12 pixels of either edge; the remarks,
    // when there are any, take 90 pixels under them.
    {
        // Example: a content rectangle starting at x=50 gives an outset of 38 and a left margin of
        // 50-38=12.
        const int outset = wpRecords->ContentRect().Left - 12;
        QVBoxLayout* records = contentLayout(wpRecords, outset, outset);
        records->setSpacing(4);
        records->addWidget(pn1, 1);
        records->addWidget(pnErrors);
        constexpr int ErrorsHeight = 90;
        pnErrors->setFixedHeight(ErrorsHeight);
        auto* errors = new QVBoxLayout(pnErrors);
        errors->setContentsMargins(0, 0, 0, 0);
        errors->setSpacing(0);
        lbErrors->setFixedHeight(18);
        errors->addWidget(lbErrors);
        errors->addWidget(mmErrors, 1);
    }
    FTempGridSubForm = new TGridSubForm(pn1);
    FTempGridSubForm->setObjectName(QStringLiteral("TempGridSubForm"));
    // The grid only reviews the found records. Adding, copying, importing, archives, search,
    // filters and the footer are hidden, and rows are deleted without confirmation.
    TGridFormOptions options { gfoHideAddButton, gfoHideLoadArchivesButton, gfoHideAddCopyButton,
        gfoHideImportButton, gfoHideSearchBox, gfoHideFastFilters, gfoHideHeaderFilters, gfoHideFooter,
        gfoNoHorzLinesForGroupedSort, gfoDeleteWithoutConfirm };
    // For an owned temporary table the minor-fields button is hidden, since OnShow turns minor
    // fields on there.
    if (FOwnTempTable)
        options.Include(gfoHideShowMinorFieldsButton);
    FTempGridSubForm->Initialize(FTempTable, options);
    QPalette palette = FTempGridSubForm->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    FTempGridSubForm->setPalette(palette);
    // Done depends on the record count, so the buttons are refreshed whenever the grid's count
    // changes, for example after a row is deleted.
    FTempGridSubForm->OnRecordCountChange = [this](TGridSubForm*) { Wizard->UpdateButtons(); };
    auto* grid = new QVBoxLayout(pn1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(FTempGridSubForm);

    wp1->SetNextPage(wpFileContent);
    wpFileContent->SetNextPage(wpRecords);
    // Each step runs when leaving its page: wp1 reads the file, wpFileContent parses the records,
    // and wpRecords adds them.
    wp1->OnBeforeNext = [this](TWizardPage*) { ReadFile(); };
    wpFileContent->OnBeforeNext = [this](TWizardPage*) { ReadRecords(); };
    wpRecords->OnBeforeNext = [this](TWizardPage*) { Finish(); };
    // The grid is shown and told it is showing only when the records page appears.
    wpRecords->OnShow = [this](TWizardPage*) {
        FTempGridSubForm->show();
        FTempGridSubForm->SetFormShowing(true);
        if (FOwnTempTable)
            FTempGridSubForm->SetShowMinorFields(true);
    };
    Wizard->OnGetButtonsState = [this](TWizard* AWizard, TWizardButtonState&, TWizardButtonState&,
                                    TWizardButtonState& ADone, TWizardButtonState&) {
        // Done on the records page is enabled only while the temporary table holds at least one
        // record.
        if (AWizard->ActivePage() == wpRecords)
            ADone.Enabled = FTempTable->RecordCount() > 0;
    };
    Wizard->SetOptions(TWizardOptions { woNoAutoExecute });
    Wizard->SetStartPage(wp1);
    // Execute runs here so the buttons exist. Their positions right after it are stored as
    // designedPos, the base that LayoutPages offsets from on every resize.
    Wizard->Execute();
    for (QPushButton* button :
        { Wizard->BackButton(), Wizard->NextButton(), Wizard->DoneButton(), Wizard->CancelButton() })
        if (button)
            button->setProperty("designedPos", button->pos());
    // Never smaller than designed, nor than every page's subtitle needs.
    int wanted = width();
    // Example: a 600-pixel window whose longest subtitle needs 640 is widened to 640.
    for (TWizardPage* page : { wp1, wpFileContent, wpRecords })
        wanted = std::max(wanted, SubCaptionWidth(page));
    if (wanted > width())
        resize(wanted, height());
    // The grown size becomes the minimum, so LayoutPages never squeezes pages below the designed
    // area.
    setMinimumSize(size());
    LayoutPages();
    // The steps' silent aborts stay silent; other errors are shown.
    for (auto [button, step] : { std::pair { Wizard->NextButton(), &TWizard::NextButtonClick },
             std::pair { Wizard->DoneButton(), &TWizard::DoneButtonClick } }) {
        // Every existing connection of the button is dropped first, so each click runs its step
        // once and only through RunStep.
        disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        connect(button, &QPushButton::clicked, this, [this, step] { RunStep(step); });
    }
}

// Example: with no head image, unscaled values and a 300-pixel subtitle, the page needs
// 48+300+24=372 pixels.
int TImportForm::SubCaptionWidth(TWizardPage* APage) const
{
    // The subtitle starts 48 pixels in; it ends a gap short of the head
    // image at the right (of the right edge without one).
    const QFontMetrics metrics(Wizard->HeadSubCaptionFont().ToQFont());
    const TRect image = APage->HeadImageRect();
    // With a head image, the clearance is the image's distance from the page's right edge plus 12.
    const int clear = image.IsEmpty() ? Wizard->Scale(24) : APage->width() - image.Left + Wizard->Scale(12);
    return Wizard->Scale(48) + metrics.horizontalAdvance(APage->SubCaption()) + clear;
}

// Next and Done share this, so an Abort raised in ReadFile, ReadRecords or Finish cancels the
// click without a message, while other std::exception errors go to HandleException.
void TImportForm::RunStep(void (TWizard::*AStep)())
{
    try {
        (Wizard->*AStep)();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

// Applies the layout at once, so a remarks panel that ReadRecords just showed or hid takes or
// frees its space before the grid is filled.
void TImportForm::LayoutRecordsPage()
{
    if (QLayout* layout = wpRecords->layout())
        layout->activate();
}

void TImportForm::LayoutPages()
{
    // Returns until the wizard has made its buttons; resizes before that have nothing to place.
    if (!Wizard || !Wizard->CancelButton())
        return;
    // The pages take the window above the buttons' band; the buttons keep
    // their distance from the right and bottom edges.
    const int pagesWidth = Wizard->Scale(Wizard->PagesWidth());
    const int pagesHeight = Wizard->Scale(Wizard->PagesHeight());
    // The button band is the scaled pages height plus 43, less the scaled pages height; unscaled,
    // that is 43 pixels.
    const int band = Wizard->Scale(Wizard->PagesHeight() + 43) - pagesHeight;
    const QRect pages(0, 0, width(), std::max(0, height() - band));
    for (TWizardPage* page : { wp1, wpFileContent, wpRecords })
        page->setGeometry(pages);
    for (QPushButton* button :
        { Wizard->BackButton(), Wizard->NextButton(), Wizard->DoneButton(), Wizard->CancelButton() }) {
        // Where the designed layout put it (known once the wizard made
        // the buttons), measured from the pages' corner.
        const QVariant designedPos = button ? button->property("designedPos") : QVariant();
        if (!designedPos.isValid())
            continue;
        const QPoint designed = designedPos.toPoint();
        // Example: a button designed at (400, 320) for pages 500 by 300, in a window 600 wide
        // whose pages are 350 high, moves to (500, 370).
        button->move(designed.x() + width() - pagesWidth, designed.y() + pages.height() - pagesHeight);
    }
}

void TImportForm::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    LayoutPages();
}

void TImportForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Suggests a name from the table caption and appends .csv when the chosen name has no extension;
// cancelling the dialog writes nothing.
void TImportForm::SaveExample()
{
    TQelTable* dest = FParams.DestTable;
    TOpenSaveDialog dialog;
    dialog.Options = TOpenSaveOptions { osoSaveNoAllFiles };
    dialog.FileName = GetLocalizedString(SSampleName).arg(dest->TableCaption());
    dialog.FileFilters().AddFilter(QStringLiteral("csv"), QStringLiteral("CSV"));
    if (!dialog.ExecuteSave())
        return;
    QString name = dialog.FileName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    SaveImportSample(dest, name);
}

// Fills FText, and FLines where kept, from the hook or from a chosen file, then shows a preview.
// Write access is checked first, and every earlier read is cleared, so a failed read leaves no
// stale text.
void TImportForm::ReadFile()
{
    WriteLog(QStringLiteral("ImportForm.ReadFile"));
    FParams.DestTable->CheckWriteAccess(true);
    mmFileContent->clear();
    FLines.clear();
    FText.clear();
    if (FParams.GetFileContentProc) {
        FParams.GetFileContentProc(FLines);
        // Hook lines are also joined with CR LF into FText.
        FText = FLines.join(QStringLiteral("\r\n"));
    } else {
        QString fileName;
        // Cancelling the file dialog aborts the step, keeping the wizard's Next quiet through
        // RunStep.
        if (!TCSVTableLoader::AskFileName(fileName))
            Abort();
        QStringList csvFiles;
        // Removes every converted CSV file when ReadFile leaves, whether normally, by Abort or by
        // exception, and only after its text has been read.
        struct TRemoveFiles
        {
            QStringList& Files;
            ~TRemoveFiles()
            {
                for (const QString& file : Files)
                    QFile::remove(file);
            }
        } removeFiles { csvFiles };
        if (QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0) {
            bool converted = false;
            {
                TProgressRun progress(GetLocalizedString(SPreparingFile), TProgressOptions { poAllowCancel });
                TProgress::SetProgress(GetLocalizedString(SConvertingToCsv));
                // The Excel converter is tried first; Calc is tried only if Excel failed and the
                // user has not cancelled.
                converted = ConvertWorkbookWithExcel(fileName, WorkbookSheets, csvFiles);
                if (!converted && !TProgress::Cancelled())
                    converted = ConvertWorkbookWithCalc(fileName, WorkbookSheets, csvFiles);
                // Abort is raised inside the block, so the progress display closes as it unwinds.
                if (TProgress::Cancelled())
                    Abort();
            }
            // A failed conversion and a conversion that yielded no file are both reported as
            // SNoOffice.
            if (!converted || csvFiles.isEmpty())
                throw Exception(GetLocalizedString(SNoOffice));
            // Only the first converted CSV file is read.
            fileName = csvFiles.first();
        }
        FText = ReadImportFileText(fileName);
        // The lines of a large file are not kept unless a hook reads them.
        if (FParams.GetRecordsProc)
            FLines = TCSVTable::TextLines(FText);
    }
    mmFileContent->setPlainText(FLines.isEmpty() ? ImportPreviewText(FText) : ImportPreviewText(FLines));
    // A new read always forces parsing on the next step, while going back to the second page
    // without reading again keeps the edited records.
    FNeedLoadRecords = true;
}

void TImportForm::ReadRecords()
{
    // Runs only after a new file read; otherwise the temporary table and the user's edits stay as
    // they are.
    if (!FNeedLoadRecords)
        return;
    WriteLog(QStringLiteral("ImportForm.ReadRecords"));
    mmErrors->clear();
    QStringList remarks;
    if (FParams.GetRecordsProc) {
        FParams.GetRecordsProc(FLines, remarks);
    } else {
        FParams.DestTable->CheckWriteAccess(true);
        // A false return aborts before FNeedLoadRecords is cleared, so pressing Next again parses
        // once more.
        if (!ImportReadRecords(FParams.DestTable, FTempTable, FText, FParams.NoCheckDuplicatedRecords,
                remarks, &FReadResult))
            Abort();
    }
    FNeedLoadRecords = false;
    // Remarks are one per line, and the panel shows only when there are any.
    mmErrors->setPlainText(remarks.join(u'\n'));
    pnErrors->setVisible(!remarks.isEmpty());
    LayoutRecordsPage();
    FTempGridSubForm->Fill(false);
    // All record IDs are collected inside a read bracket, which is ended before the grid is
    // touched again; the first ID is then selected.
    TReadBracket read(FTempTable);
    const TIDs all = FTempTable->CollectAll();
    read.End();
    if (!all.isEmpty())
        FTempGridSubForm->SetSelectedIDs({ all.first() });
}

// The grid is posted first so pending edits reach the temporary table before anything is added.
void TImportForm::Finish()
{
    WriteLog(QStringLiteral("ImportForm.Finish"));
    FTempGridSubForm->Post();
    // An AddRecordsProc hook replaces the whole add step and fills FAddedRecords itself.
    if (FParams.AddRecordsProc) {
        FParams.AddRecordsProc(FAddedRecords);
        return;
    }
    QStringList refused;
    bool complete = false;
    try {
        complete = ImportAddRecords(FParams.DestTable, FTempTable, FAddedRecords, refused, &FReadResult);
    } catch (...) {
        FTempGridSubForm->Fill(false);
        Wizard->UpdateButtons();
        throw;
    }
    if (!refused.isEmpty())
        ShowMessageBox(
            GetLocalizedString(SRefused) + u'\n' + refused.join(u'\n'), QString(), MB_OK | MB_ICONWARNING);
    // Cancelled: what was added stays added; the page shows the rest.
    if (!complete) {
        FTempGridSubForm->Fill(false);
        Wizard->UpdateButtons();
        Abort();
    }
}

// Runs the dialog modally and returns whether it was accepted. AddedRecords is copied back either
// way, so records added before a cancel are still reported; an exception from the constructor
// leaves AAdded empty.
bool ImportFormExecute(const TImportFormParams& AParams, TIDs& AAdded)
{
    WriteLog(QStringLiteral("ImportFormExecute"));
    AAdded.clear();
    TImportForm form(AParams, QApplication::activeWindow());
    const bool result = form.exec() == QDialog::Accepted;
    AAdded = form.AddedRecords();
    return result;
}
