// Text tables of the office bridge: the document's table collection, one
// table with its rows, columns, one cell and one range, each re-pointed at
// the one asked for.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCells.h"
#include "office/unOOCursors.h"

#include <memory>
#include <vector>

class TOOWriterCell : public TOOWriterBaseCell
{
public:
    TOpenDT DataType() const;
    QString AsText() const;
    void SetAsText(const QString& AValue);
    QString AsFormula() const;
    void SetAsFormula(const QString& AValue);
    double AsNumber() const;
    void SetAsNumber(double AValue);
    TDateTime Value() const { return AsNumber(); }
    void SetValue(TDateTime AValue) { SetAsNumber(AValue); }
};

class TOOWriterTableRow
{
public:
    virtual ~TOOWriterTableRow() = default;
    virtual void Reset() { FRowObj.clear(); }
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    bool BackColorTransparent() const;
    void SetBackColorTransparent(bool AValue);
    int Height() const;
    void SetHeight(int AValue);
    bool AutoHeight() const;
    void SetAutoHeight(bool AValue);
    // Separators + 1: the number of cells of the row.
    int ColumnCount() const;

    TOOVar FRowObj;
};

class TOOWriterTableRows
{
public:
    TOOWriterTableRows()
        : FRow(std::make_unique<TOOWriterTableRow>())
    {
    }
    virtual ~TOOWriterTableRows() = default;
    virtual void Reset()
    {
        FParentTableObj.clear();
        FRow->Reset();
    }
    int Count() const;
    // Nothing when Count is not positive.
    void Insert(int AIndex, int ACount);
    void Delete(int AIndex, int ACount);
    // The one row object, pointed at the row of that index.
    TOOWriterTableRow* GetRow(int AIndex);

    TOOVar FParentTableObj;

private:
    std::unique_ptr<TOOWriterTableRow> FRow;
};

class TOOWriterTableColumns
{
public:
    virtual ~TOOWriterTableColumns() = default;
    virtual void Reset() { FParentTableObj.clear(); }
    int Count() const;
    TOOVar FParentTableObj;
};

class TOOTable
{
public:
    TOOTable();
    virtual ~TOOTable();
    TOOTable(const TOOTable&) = delete;
    TOOTable& operator=(const TOOTable&) = delete;
    virtual void Reset();

    // The cell object pointed at the zero-based cell, with a table cursor on it.
    TOOWriterCell* GetCell(int ACol, int ARow);
    // The range object with a table cursor spanning it.
    TOOWriterCellRange* GetCellRange(int AStartCol, int AStartRow, int AEndCol, int AEndRow);
    TOOWriterTableRows* Rows();
    TOOWriterTableColumns* Columns();
    TOOTableBorder* TableBorder();
    TOOMargin* Margin();
    // A cursor from "A1", rebuilt when the table's name changed.
    TOOTextTableCursor* TextTableCursor();

    QString Name() const;
    void SetName(const QString& AValue);
#define OO_TB_BOOL(Name)                                                                                     \
    bool Name() const;                                                                                       \
    void Set##Name(bool AValue);
    OO_TB_BOOL(RepeatHeadline)
    OO_TB_BOOL(KeepTogether)
    OO_TB_BOOL(Split)
    OO_TB_BOOL(IsWidthRelative)
    OO_TB_BOOL(BackColorTransparent)
#undef OO_TB_BOOL
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    // Read with one property read per field.
    TOpenShadowFormat ShadowFormat() const;
    void SetShadowFormat(const TOpenShadowFormat& AValue);
    TOpenBT BreakType() const;
    void SetBreakType(TOpenBT AValue);
    TOpenFHO HoriOrient() const;
    void SetHoriOrient(TOpenFHO AValue);
    int PageNumberOffset() const;
    void SetPageNumberOffset(int AValue);
    int HeaderRowCount() const;
    void SetHeaderRowCount(int AValue);
    int Width() const;
    void SetWidth(int AValue);
    int RelativeWidth() const;
    void SetRelativeWidth(int AValue);
    QString PageDescName() const;
    void SetPageDescName(const QString& AValue);
    // The columns' widths (1/100 mm) by the table's width and its column
    // separators; empty when its rows are not split alike.
    std::vector<int> ColumnWidths() const;
    // Shares the table's width among its columns in the proportions of
    // AWidths (one per column, their sum positive); the table's width
    // itself stays. Nothing for a count that is not the table's columns.
    void SetColumnWidths(const std::vector<int>& AWidths);
    // The space (1/100 mm) between each cell's left and right borders and
    // its text, for every cell of the table ("TableBorderDistances"; the
    // top and bottom ones stay).
    void SetCellSideDistance(int AValue);

    TOOVar FTableObj;
    QString FOldName;

private:
    std::unique_ptr<TOOWriterTableRows> FRows;
    std::unique_ptr<TOOWriterTableColumns> FColumns;
    std::unique_ptr<TOOWriterCell> FCell;
    std::unique_ptr<TOOWriterCellRange> FCellRange;
    std::unique_ptr<TOOTableBorder> FTableBorder;
    std::unique_ptr<TOOTextTableCursor> FTextTableCursor;
    std::unique_ptr<TOOMargin> FMargin;
};

class TOOTables
{
public:
    TOOTables()
        : FTable(std::make_unique<TOOTable>())
    {
    }
    virtual ~TOOTables() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FTable->Reset();
    }
    int Count() const;
    // The one table object pointed at the table of that index.
    TOOTable* GetTable(int AIndex);
    TOOTable* Items(int AIndex) { return GetTable(AIndex); }
    // A new table of Rows x Cols at the cursor ("Cursor must be a Writer
    // property." for another kind of cursor), named when a name is given.
    void Insert(int ACols, int ARows, const QString& ATableName, TOOBaseCursor* ACursor);

    TOOVar FDocument;

private:
    std::unique_ptr<TOOTable> FTable;
};
