// A spreadsheet document of the office bridge: its sheets, one sheet, one
// cell, page styles and printer. Sub-objects are created once, owned and
// re-pointed at each access: a caller never frees them, and a kept pointer
// follows the latest request.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCells.h"
#include "office/unOOCharts.h"
#include "office/unOOCursors.h"
#include "office/unOOPageStyles.h"
#include "office/unOpenOffice.h"

class TOOCalcCell : public TOOCalcBaseCell
{
public:
    TOOCalcCell();
    ~TOOCalcCell() override;
    void Reset() override;

    TOpenDT DataType() const;
    QString AsText() const;
    void SetAsText(const QString& AValue);
    QString AsFormula() const;
    void SetAsFormula(const QString& AValue);
    double AsNumber() const;
    void SetAsNumber(double AValue);
    // The date's floating value, unchanged (days since 30 December 1899).
    TDateTime AsDate() const;
    void SetAsDate(TDateTime AValue);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // The cell's text cursor, rebuilt when the cell is new or it holds none.
    TOOBaseTextCursor* TextCursor();
    // The note's text, "null" when the cell has none.
    QString Annotation() const;
    void SetAnnotation(const QString& AValue);

private:
    std::unique_ptr<TOOBaseTextCursor> FTextCursor;
};

class TOOCalcSheet
{
public:
    TOOCalcSheet();
    virtual ~TOOCalcSheet();
    TOOCalcSheet(const TOOCalcSheet&) = delete;
    TOOCalcSheet& operator=(const TOOCalcSheet&) = delete;
    virtual void Reset();

    // The one cell object pointed at the zero-based cell.
    TOOCalcCell* GetCell(int ACol, int ARow);
    TOOCalcCellRange* GetCellRangeByName(const QString& AName);
    TOOCalcRows* Rows();
    TOOCalcColumns* Columns();
    // The used cells, zero-based; an empty sheet gives 0..0.
    TOpenRangeAddress UsedArea() const;

    QString Name() const;
    void SetName(const QString& AValue);
    QString PageStyle() const;
    void SetPageStyle(const QString& AValue);
    bool RepeatTitleColumns() const;
    void SetRepeatTitleColumns(bool AValue);
    bool RepeatTitleRows() const;
    void SetRepeatTitleRows(bool AValue);
    bool Visible() const;
    void SetVisible(bool AValue);
    // The index among the document's sheets, -1 when none has its name.
    int SheetIndex() const;
    // The selected range; Sheet -1 when it cannot be read.
    TOpenRangeAddress SelectedCellRange() const;
    // The shape collections pointed at the sheet's draw page, the chart
    // collections at the sheet.
    TOOTextShapes* TextShapes();
    TOOLineShapes* LineShapes();
    TOOGraphicShapes* GraphicShapes();
    TOOEllipseShapes* EllipseShapes();
    TOORectangleShapes* RectangleShapes();
    TOOMeasureShapes* MeasureShapes();
    TOOBarCharts* BarCharts();
    TOOLineCharts* LineCharts();
    TOOPieCharts* PieCharts();
    TOOAreaCharts* AreaCharts();

    TOOVar FSD;
    TOOVar FSF;
    TOOVar FSheetObj;
    TOOVar FDocument;

private:
    std::unique_ptr<TOOCalcColumns> FColumns;
    std::unique_ptr<TOOCalcRows> FRows;
    std::unique_ptr<TOOCalcCell> FCell;
    std::unique_ptr<TOOCalcCellRange> FCellRange;
    std::unique_ptr<TOOTextShapes> FTextShapes;
    std::unique_ptr<TOOLineShapes> FLineShapes;
    std::unique_ptr<TOOGraphicShapes> FGraphicShapes;
    std::unique_ptr<TOOEllipseShapes> FEllipseShapes;
    std::unique_ptr<TOORectangleShapes> FRectangleShapes;
    std::unique_ptr<TOOMeasureShapes> FMeasureShapes;
    std::unique_ptr<TOOBarCharts> FBarCharts;
    std::unique_ptr<TOOLineCharts> FLineCharts;
    std::unique_ptr<TOOPieCharts> FPieCharts;
    std::unique_ptr<TOOAreaCharts> FAreaCharts;

    template <typename T> T* OnDrawPage(T* AShapes);
    template <typename T> T* OnSheet(T* ACharts);
};

class TOOCalcSheets
{
public:
    TOOCalcSheets();
    virtual ~TOOCalcSheets();
    virtual void Reset();

    int Count() const;
    // The one sheet object pointed at the sheet of that index (re-pointed
    // only when the names differ).
    TOOCalcSheet* GetSheet(int AIndex);
    TOOCalcSheet* Items(int AIndex) { return GetSheet(AIndex); }
    TOOCalcSheet* Active();
    int ActiveByIndex() const;
    void SetActiveByIndex(int AValue);
    QString ActiveByName() const;
    void SetActiveByName(const QString& AValue);

    TOOVar FDocument;

private:
    void PointAt(const TOOVar& ASheet);
    std::unique_ptr<TOOCalcSheet> FSheet;
};

class TOOCalc : public TOpenOffice
{
public:
    TOOCalc();
    ~TOOCalc() override;
    void Reset() override;
    // Filters: "calc8" .ods by default; "Excel97" or .XLS, "Calc" or .ODS,
    // "CSV" or .CSV.
    void SaveDocument(const QString& AFileName, const QString& AFileType) override;

    TOOCalcSheets* Sheets();
    TOOCalcPageStyles* PageStyles();
    TOOCalcPrinter* Printer();
    bool ScreenUpdating() const { return FScreenUpdating; }
    // False locks the controllers and adds an action lock; True undoes both.
    void SetScreenUpdating(bool AValue);
    bool ExpandReferences() const;
    void SetExpandReferences(bool AValue);
    bool ExtendFormat() const;
    void SetExtendFormat(bool AValue);

    QString FSearchString;
    TOpenSP FSearchParam;

protected:
    const char* NativeFilter() const override { return "calc8"; }
    const char* NativeExtension() const override { return ".ods"; }

private:
    std::unique_ptr<TOOCalcCell> FCell;
    std::unique_ptr<TOOCalcSheets> FSheets;
    bool FScreenUpdating = true;
    std::unique_ptr<TOOCalcPageStyles> FPageStyles;
    std::unique_ptr<TOOCalcPrinter> FPrinter;
};
