/*
 * Decides between the Microsoft and the LibreOffice engine from the PrintEngine reader and the
 * office program's presence, builds the user's messages about a missing office or an unshown
 * document, and parses cell-rule names. TOfficeWriter creates its TOfficeWriterMacros set lazily.
 * In immediate mode it hooks the set's add event to ReplaceMacro, so each added macro replaces its
 * placeholders at once; otherwise ReplaceMacros replaces all of them in two passes. ReplaceMacro
 * dispatches on the macro's value object to the derived writer's text, picture and row-set
 * operations, which are pure virtual here.
 */
#include "office/unOfficeWriter.h"

#include "common/cuFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuLog.h"
#include "common/cuProgress.h"
#include "common/cuUtils.h"
#include "engine/unQelTableHooks.h"
#include "office/unOOConnection.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
// "%1" is filled with the shown path of the office program the connection starts.
inline constexpr TLocalizedText SLibreOfficeNotInstalled {
    u"LibreOffice, with which the documents are made, is not installed: \"%1\" is missing or cannot be run. "
    u"Ask the administrator to install the packages libreoffice-writer and libreoffice-calc.",
    u"LibreOffice, с помощью которого составляются документы, не установлен: \"%1\" отсутствует или не "
    u"запускается. Попросите администратора установить пакеты libreoffice-writer и libreoffice-calc."
};
inline constexpr TLocalizedText SLibreOfficeNotStarted { u"LibreOffice could not be started. %1",
    u"Не удалось запустить LibreOffice. %1" };
inline constexpr TLocalizedText SDocumentNotShown {
    u"The document could not be shown. It was saved as \"%1\".",
    u"Документ не удалось показать. Он сохранен как \"%1\"."
};
inline constexpr TLocalizedText SDocumentNotPrinted {
    u"The document did not reach the printer. It was saved as \"%1\".",
    u"Документ не\u00A0удалось отправить на\u00A0принтер. Он сохранен как \"%1\"."
};

// Null until SetPrintEngineSource installs a reader; every read below treats null as the setting 0
// (automatic).
TPrintEngineSource PrintEngineSource = nullptr;
} // namespace

void SetPrintEngineSource(TPrintEngineSource ASource)
{
    PrintEngineSource = ASource;
}

bool ProgIDExists(const QString& AProgID)
{
    // Any other name, Microsoft ProgIDs included, reads as not installed.
    if (AProgID != QLatin1String("com.sun.star.ServiceManager"))
        return false;
    // Both tests are needed: a file that exists but cannot be executed counts as missing.
    const QFileInfo program(TOfficeConnection::Instance().ProgramPath());
    return program.isFile() && program.isExecutable();
}

namespace {
bool OfficeProgramExists()
{
    return ProgIDExists(QStringLiteral("com.sun.star.ServiceManager"));
}
} // namespace

bool ChooseMicrosoftEngine(const QString& AProgID)
{
    // Example: with the setting 0 and AProgID "Word.Application", ProgIDExists is false, so the
    // Microsoft engine is chosen only when the office program is missing or cannot be run.
    switch (PrintEngineSource ? PrintEngineSource() : 0) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        if (ProgIDExists(AProgID))
            return true;
        return !OfficeProgramExists();
    }
}

QString LibreOfficeNotInstalledText()
{
    return FormatLocalizedString(
        SLibreOfficeNotInstalled, { ShownPath(TOfficeConnection::Instance().ProgramPath()) });
}

QString LibreOfficeNotConnectedText(const QString& AReason)
{
    // Order matters: a missing program is reported first, whatever AReason says; a taken-pipe
    // reason is already a user text, so it passes unchanged.
    if (!OfficeProgramExists())
        return LibreOfficeNotInstalledText();
    if (IsOfficePipeTakenText(AReason))
        return AReason;
    return FormatLocalizedString(SLibreOfficeNotStarted, { AReason });
}

QString MicrosoftEngineNotInstalledText(const QString& AMicrosoftText)
{
    const int setting = PrintEngineSource ? PrintEngineSource() : 0;
    // Only setting 1 keeps the Microsoft text; under any other setting a missing office is
    // reported instead.
    if (setting != 1 && !OfficeProgramExists())
        return LibreOfficeNotInstalledText();
    return AMicrosoftText;
}

QString DocumentNotShownText(const QString& AFileName)
{
    return FormatLocalizedString(SDocumentNotShown, { AFileName });
}

QString DocumentNotPrintedText(const QString& AFileName)
{
    return FormatLocalizedString(SDocumentNotPrinted, { AFileName });
}

void TOfficeWriter::TellShownDocument(const QString& AFileName, bool AShown) const
{
    // The printing failure wins: with NotPrinted set the user hears only that, even when the
    // document was shown; nothing is said when it was shown and printed.
    if (FNotPrinted)
        ShowMessageBox(DocumentNotPrintedText(AFileName), QString(), MB_OK | MB_ICONERROR);
    else if (!AShown)
        ShowMessageBox(DocumentNotShownText(AFileName), QString(), MB_OK | MB_ICONERROR);
}

bool ParseMacroCellName(const QString& AName, int& ACol, int& ARow)
{
    // One or two capital letters then digits, so columns run from A (1) to ZZ (702); a
    // three-letter name fails.
    static const QRegularExpression re(QStringLiteral("^([A-Z]{1,2})([0-9]+)$"));
    // Leading and trailing blanks are dropped and lower case is accepted: " b3" matches as B3.
    const auto m = re.match(AName.trimmed().toUpper());
    if (!m.hasMatch())
        return false;
    int col = 0;
    // Letters count in base 26 with A as 1: "AB12" gives 1, then 1 * 26 + 2 = 28, so column 28,
    // row 12.
    for (const QChar ch : m.captured(1))
        col = col * 26 + (ch.unicode() - 'A' + 1);
    ACol = col;
    ARow = m.captured(2).toInt();
    // A row of 0 ("A0") returns false, though ACol and ARow were already written.
    return ARow > 0;
}

QString MergedRuleText(TMacroCellMergeMode AMode, const QString& AFarText, const QString& AThisText)
{
    // Any mode other than these two keeps the far cell's text. Union example: "x" and "y" give "x,
    // y"; "" and "y" give "y".
    if (AMode == mcrmmUseThisText)
        return AThisText;
    if (AMode == mcrmmUnionTexts)
        return AFarText.isEmpty() ? AThisText
            : AThisText.isEmpty() ? AFarText
                                  : AFarText + QStringLiteral(", ") + AThisText;
    return AFarText;
}

// ---------------------------------------------------------------------------
// TOfficeWriterMacros

TMacro* TOfficeWriterMacros::AddPicture(const QString& AName, const QString& AFileName)
{
    // The set takes ownership of the picture value object.
    return AddObject(AName, std::make_unique<TMacroPicture>(AFileName));
}

void TOfficeWriterMacros::SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub)
{
    // The base bookkeeping runs first, so the handler sees the macro already in the set; a removal
    // alone raises no event.
    TMacros::SubLocationChanged(AAddedSub, ARemovedSub);
    if (FOnAdd && AAddedSub)
        FOnAdd(this, static_cast<TMacro*>(AAddedSub));
}

// ---------------------------------------------------------------------------
// TOfficeWriter

TOfficeWriter::~TOfficeWriter() = default;

TMacros* TOfficeWriter::Macros()
{
    // Created on first read from the session's database and the target the derived writer
    // supplies; the hook goes on only when the mode already is owmmReplaceImmediately.
    if (!FMacros) {
        FMacros = TMacros::CreateExOf<TOfficeWriterMacros>(
            CurrentUserSession().DataBase(), GetMacrosTarget(), mfmAll, TID());
        if (FMacroMode == owmmReplaceImmediately)
            FMacros->SetOnAdd([this](TMacros* ASender, TMacro* AMacro) { MacroAdded(ASender, AMacro); });
    }
    return FMacros.get();
}

void TOfficeWriter::MacroAdded(TMacros* /*ASender*/, TMacro* AMacro)
{
    ReplaceMacro(AMacro);
}

void TOfficeWriter::SetMacroMode(TOfficeWriterMacroMode AValue)
{
    if (AValue == FMacroMode)
        return;
    // The mode is stored before ReplaceMacros so that, when that call creates the set through
    // Macros(), the hook goes on at creation; the test below covers a set that already existed.
    FMacroMode = AValue;
    if (AValue == owmmReplaceImmediately) {
        // Switching to immediate mode first replaces every macro already present, without
        // progress, so placeholders of macros added earlier are not left behind.
        ReplaceMacros(false, QString(), 0, 0);
        if (FMacros)
            FMacros->SetOnAdd([this](TMacros* ASender, TMacro* AMacro) { MacroAdded(ASender, AMacro); });
    } else if (FMacros) {
        FMacros->SetOnAdd(nullptr);
    }
}

namespace {
// Begins a row set's cell-rule collection and ends it (rules discarded),
// also when the replacing in between fails.
class TSummRulesScope
{
public:
    // Calls BeforeGetSumm on construction and AfterGetSumm with a fresh, empty rules collection on
    // destruction, so the pair stays matched even when GetSumm or the replacing throws.
    explicit TSummRulesScope(TMacroRows* ARows)
        : FRows(ARows)
    {
        FRows->BeforeGetSumm();
    }
    ~TSummRulesScope()
    {
        TMacroCellRules rules;
        FRows->AfterGetSumm(rules);
    }
    TSummRulesScope(const TSummRulesScope&) = delete;
    TSummRulesScope& operator=(const TSummRulesScope&) = delete;

private:
    TMacroRows* FRows;
};
} // namespace

void TOfficeWriter::ReplaceMacro(TMacro* AMacro)
{
    try {
        const QString placeholder = AMacro->MacroName();
        TMacroValueObject* object = AMacro->ValueObject();
        // A plain macro: its value replaces the placeholder, only when the document contains it.
        if (!object) {
            if (ContainsText(placeholder))
                ReplaceMacroText(placeholder, AMacro->Value());
            return;
        }
        if (auto* picture = dynamic_cast<TMacroPicture*>(object)) {
            if (ContainsText(placeholder)) {
                // An empty file name removes the placeholder text instead of inserting a picture.
                if (!picture->FileName().isEmpty())
                    ReplaceMacroByPicture(placeholder, picture->FileName());
                else
                    ReplaceMacroText(placeholder, QString());
            }
            return;
        }
        // A value object that is neither a picture nor a row set replaces nothing.
        auto* rows = dynamic_cast<TMacroRows*>(object);
        if (!rows)
            return;
        const QString name = AMacro->Name();
        const QString count = QStringLiteral("{COUNT(") + name + QStringLiteral(")}");
        const QString summPrefix = QStringLiteral("{SUMM(") + name + QStringLiteral(".");
        // Presence test: when none of "{NAME.", "{COUNT(NAME)}" or "{SUMM(NAME." occurs, the field
        // names are never read and nothing is replaced.
        if (!ContainsText(QStringLiteral("{") + name + QStringLiteral(".")) && !ContainsText(count)
            && !ContainsText(summPrefix))
            return;
        QStringList fieldNames;
        rows->GetFieldNames(fieldNames, nullptr);
        // Row placeholders are expanded first, then the count and the sums; the count is replaced
        // without its own presence test.
        ReplaceRowsMacro(AMacro, rows, fieldNames);
        ReplaceMacroText(count, QString::number(rows->GetRowCount()));
        for (const QString& field : fieldNames) {
            const QString summ = summPrefix + field + QStringLiteral(")}");
            // Only summable fields whose exact placeholder exists get a sum, each inside its own
            // rule-collection scope.
            if (rows->CanSumm(field) && ContainsText(summ)) {
                TSummRulesScope scope(rows);
                ReplaceMacroText(summ, rows->GetSumm(field));
            }
        }
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("ReplaceMacro ") + AMacro->Name(), E);
        // The log names the macro; rethrowing lets the failure end a ReplaceMacros run at that
        // macro.
        throw;
    }
}

void TOfficeWriter::ReplaceMacros(
    bool AUseProgress, const QString& AProgressText, int AProgressPosPrefix, int AProgressPosSuffix)
{
    WriteLog(QStringLiteral("OfficeWriter.ReplaceMacros.Begin"));
    // Condition blocks are resolved before any placeholder, so replacing touches only the kept
    // text.
    ProcessConditions();
    TMacros* macros = Macros();
    int counter = 0;
    // Without progress the total stays 0 and is never used.
    const int total = AUseProgress ? macros->Count() : 0;
    // Pass 1: row-set and picture macros; pass 2: the plain ones.
    for (const bool withObject : { true, false }) {
        if (!withObject)
            WriteLog(QStringLiteral("OfficeWriter.ReplaceMacros.Ind"));
        for (int i = 0; i < macros->Count(); ++i) {
            TMacro* macro = macros->Items(i);
            // A macro is handled in exactly one pass: the first takes those with a value object,
            // the second those without.
            if ((macro->ValueObject() != nullptr) != withObject)
                continue;
            ++counter;
            // counter runs over both passes. Example: 10 macros, prefix 5, suffix 2: the 4th macro
            // shows 9 of 17, the 8th 13 of 17, each before that macro is replaced.
            if (counter % 4 == 0) {
                if (AUseProgress)
                    TProgress::SetProgress(AProgressText, AProgressPosPrefix + counter,
                        AProgressPosPrefix + total + AProgressPosSuffix);
                // A cancellation breaks only the current pass; after a break in the first pass the
                // plain macros are still replaced, polling again.
                if (!TProgress::Ping())
                    break;
            }
            // An exception thrown here ends the whole run, and the end entry is not logged.
            ReplaceMacro(macro);
        }
    }
    WriteLog(QStringLiteral("OfficeWriter.ReplaceMacros.End"));
}
