// The document writers' shared parts: showing the document at the end, the
// template macros and the replacing of a template's placeholders, and the
// test for an installed automation server. Qt Core only: no UNO type here.
//
// Placeholders (case-sensitive): "{NAME}" a macro's value (a picture macro:
// the picture); "{NAME.FIELD}" in a template row, repeated per data row of a
// row-set macro; "{COUNT(NAME)}"; "{SUMM(NAME.FIELD)}"; condition blocks
// "{ЕСЛИ(...)}" ... "{ИНАЧЕ}" ... "{КОНЕЦЕСЛИ}"; and in a spreadsheet's first
// column "{СТРОКАЕСЛИ(...)}" keeping or deleting the row.
//
// Ownership: a writer owns its macro set.
// Thread-safety: the user interface thread only.
#pragma once

#include "engine/unMacros.h"

#include <QString>
#include <QStringList>
#include <functional>

// True when an automation server of that name is installed. There is no
// automation registry here: only "com.sun.star.ServiceManager" exists, and
// only while the office program the bridge starts exists and is executable.
bool ProgIDExists(const QString& AProgID);
// The engine choice by the setting PrintEngine: True for the Microsoft
// program of that ProgID (1, or any value but 2 while it is installed or
// the office is not), False for LibreOffice (2, or the office installed).
bool ChooseMicrosoftEngine(const QString& AProgID);
// Where the setting PrintEngine is read (0 automatic, 1 the Microsoft
// program, 2 LibreOffice): the program's settings live above this library,
// so the start-up installs a reader; without one (or with nullptr) the
// setting reads 0. User interface thread only.
using TPrintEngineSource = int (*)();
void SetPrintEngineSource(TPrintEngineSource ASource);
// The text of an office program that is missing or cannot be run: that
// LibreOffice, which makes the documents, is not installed (naming the
// program) and which packages to ask the administrator for; in the language
// of the user interface.
QString LibreOfficeNotInstalledText();
// The text of an office that could not be reached, AReason being why (the
// connection's message): LibreOfficeNotInstalledText when its program is
// missing or cannot be run, the reason alone when it is that another user
// held the name of the office's connection (IsOfficePipeTakenText), else
// that LibreOffice could not be started and why.
QString LibreOfficeNotConnectedText(const QString& AReason);
// The text of a Microsoft engine, which this system never has, given its
// own "not installed" text: LibreOfficeNotInstalledText when the automatic
// choice (a setting PrintEngine other than 1) fell to it for want of the
// office, else AMicrosoftText.
QString MicrosoftEngineNotInstalledText(const QString& AMicrosoftText);
// The message that no program of the desktop showed the document, naming
// the file it was saved as; in the language of the user interface.
QString DocumentNotShownText(const QString& AFileName);
// The message that the document did not reach the printer, naming the file
// it was saved as; in the language of the user interface.
QString DocumentNotPrintedText(const QString& AFileName);

// A cell rule's cell name: "B3" -> (2, 3), one-based; False when it is no
// cell name.
bool ParseMacroCellName(const QString& AName, int& ACol, int& ARow);
// The text of cells a rule merged: the far cell's, the rule cell's, or both
// joined by ", " (an empty one left out).
QString MergedRuleText(TMacroCellMergeMode AMode, const QString& AFarText, const QString& AThisText);

enum TOfficeWriterMacroMode {
    owmmReplaceByCommand, // placeholders are replaced when ReplaceMacros runs
    owmmReplaceImmediately, // every macro added replaces its placeholders at once
};

// The font of a placeholder GoToMacro found.
struct TOfficeWriterTextFormatting
{
    QString FontName;
    float FontSize = 0;
};
using POfficeWriterTextFormatting = TOfficeWriterTextFormatting*;

using TMacrosAddEvent = std::function<void(TMacros* ASender, TMacro* AMacro)>;

// A macro set that tells about every macro added (or moved within it).
class TOfficeWriterMacros : public TMacros
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TOfficeWriterMacros"); }

    const TMacrosAddEvent& OnAdd() const { return FOnAdd; }
    void SetOnAdd(TMacrosAddEvent AValue) { FOnAdd = std::move(AValue); }
    // A picture macro: AFileName is the picture file (empty: the
    // placeholder is removed).
    TMacro* AddPicture(const QString& AName, const QString& AFileName);

protected:
    TOfficeWriterMacros() = default;
    void SubLocationChanged(TNode* AAddedSub, TNode* ARemovedSub) override;

private:
    TMacrosAddEvent FOnAdd;
};

// The base of the spreadsheet and the text document writer.
class TOfficeWriter
{
public:
    TOfficeWriter() = default;
    virtual ~TOfficeWriter();
    TOfficeWriter(const TOfficeWriter&) = delete;
    TOfficeWriter& operator=(const TOfficeWriter&) = delete;

    // True: freeing the writer leaves the document open and shows it;
    // False: freeing closes it without saving.
    bool ShowAtFinish() const { return FShowAtFinish; }
    void SetShowAtFinish(bool AValue) { FShowAtFinish = AValue; }
    // True: the document was sent to the printer and did not reach it (the
    // caller logged why). Freeing the writer with ShowAtFinish then tells
    // the user that first, naming the file the document was saved as
    // (also when no program of the desktop shows it).
    bool NotPrinted() const { return FNotPrinted; }
    void SetNotPrinted(bool AValue) { FNotPrinted = AValue; }

    TOfficeWriterMacroMode MacroMode() const { return FMacroMode; }
    void SetMacroMode(TOfficeWriterMacroMode AValue);
    // The template macros, made with the standard macros on first read.
    TMacros* Macros();

    // Replaces every placeholder of the document by the macros' values:
    // the conditions first, then the row-set and picture macros, then the
    // plain ones. With AUseProgress the progress shows APosPrefix + n of
    // APosPrefix + count + APosSuffix every 4 macros; a cancellation
    // (polled every 4 macros either way) ends the current pass.
    void ReplaceMacros(
        bool AUseProgress, const QString& AProgressText, int AProgressPosPrefix, int AProgressPosSuffix);
    // Replaces the placeholders of one macro; an error is logged and passes on.
    void ReplaceMacro(TMacro* AMacro);

    // The document operations each writer supplies.
    virtual bool ContainsText(const QString& AText) = 0;
    virtual TMacrosTarget GetMacrosTarget() = 0;
    // Resolves the condition blocks of the document; nothing here.
    virtual void ProcessConditions() { }
    virtual void ReplaceMacroByPicture(const QString& AMacro, const QString& AFileName) = 0;
    virtual void ReplaceRowsMacro(TMacro* AMacro, TMacroRows* ARows, const QStringList& AFieldNames) = 0;
    virtual void ReplaceMacroText(const QString& AFind, const QString& AReplace) = 0;
    // Finds the placeholder, clears it and makes it the insertion point;
    // ATextFormatting (when given) gets its font.
    virtual bool GoToMacro(const QString& AMacro, POfficeWriterTextFormatting ATextFormatting) = 0;
    // Prints the document; nothing here.
    virtual void SendToPrinter() { }

protected:
    // Tells the user about the document freeing showed (AShown) or could not
    // show, saved as AFileName: that it did not reach the printer
    // (NotPrinted), else, when it was not shown, that no program showed it.
    void TellShownDocument(const QString& AFileName, bool AShown) const;

private:
    void MacroAdded(TMacros* ASender, TMacro* AMacro);

    bool FShowAtFinish = true;
    bool FNotPrinted = false;
    TOfficeWriterMacroMode FMacroMode = owmmReplaceByCommand;
    TOwnedPtr<TOfficeWriterMacros> FMacros;
};
