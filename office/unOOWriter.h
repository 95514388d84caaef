// A text document of the office bridge: search and replace, the optimal
// width of tables, and its owned tables, cursors, page styles, bookmarks,
// frames and printer (created once, re-pointed at the document on access).
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCursors.h"
#include "office/unOOFrames.h"
#include "office/unOOPageStyles.h"
#include "office/unOOTables.h"
#include "office/unOpenOffice.h"

class TOOWriter : public TOpenOffice
{
public:
    TOOWriter();
    ~TOOWriter() override;
    void Reset() override;
    // Also sets the model cursor (on the text) and the view cursor (the
    // controller's), both at the end.
    void OpenDocument(const QString& AFileName, TOpenOM AOpenMode = {}, TOpenMM AMacro = ommNever) override;
    // Filters: "writer8" .odt by default; "Word97" or .DOC, "Writer" or
    // .ODT, "HTML" or .HTM or .HTML.
    void SaveDocument(const QString& AFileName, const QString& AFileType) override;

    // Finds the first match; the model cursor then spans it.
    bool FindFirst(const QString& ASearchString, TOpenSP AParam);
    void ReplaceAll(const QString& ASearchString, const QString& AReplaceString, TOpenRP AParam);
    // Optimal column widths for the table, then the view cursor leaves it.
    void AutoFitTable(TOOTable* ATable);
    // How long AutoFitTable waits for the dispatched command (500 ms).
    static void SetAutoFitPause(int AMilliseconds);
    int PageCount() const;

    TOOTables* Tables();
    TOOModelCursor* ModelCursor();
    TOOViewCursor* ViewCursor();
    TOOWriterPageStyles* PageStyles();
    TOOBookmarks* Bookmarks();
    TOOTextFrames* TextFrames();
    TOOGraphicFrames* GraphicFrames();
    TOOWriterPrinter* Printer();

    TOOVar FSD;
    TOOVar FSF;

protected:
    const char* NativeFilter() const override { return "writer8"; }
    const char* NativeExtension() const override { return ".odt"; }

private:
    std::unique_ptr<TOOTables> FTables;
    std::unique_ptr<TOOModelCursor> FModelCursor;
    std::unique_ptr<TOOViewCursor> FViewCursor;
    std::unique_ptr<TOOWriterPageStyles> FPageStyles;
    std::unique_ptr<TOOBookmarks> FBookmarks;
    std::unique_ptr<TOOTextFrames> FTextFrames;
    std::unique_ptr<TOOGraphicFrames> FGraphicFrames;
    std::unique_ptr<TOOWriterPrinter> FPrinter;
};
