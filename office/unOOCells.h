// Cells and cell ranges of spreadsheets and text tables, and the row and
// column collections of a sheet. The sheet and the text table own one cell
// and one range object each and point them at the cell or range asked for.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "common/cuVariant.h"
#include "office/unOOProperties.h"

#include <memory>

class TOOBaseCell
{
public:
    TOOBaseCell();
    virtual ~TOOBaseCell();
    TOOBaseCell(const TOOBaseCell&) = delete;
    TOOBaseCell& operator=(const TOOBaseCell&) = delete;

    virtual void Reset();
    // The wrappers, pointed at the cell (a text-table cell: at its cursor).
    TOOCharProperties* Font() { return GetFont(); }
    TOOParaProperties* Para() { return GetPara(); }
    TOOBorder* Border();
    // "NumberFormat" (a number-format key).
    int Format() const;
    void SetFormat(int AValue);

    TOOVar FCellObj;
    bool FIsNewCell = true;

protected:
    virtual TOOCharProperties* GetFont();
    virtual TOOParaProperties* GetPara();

    std::unique_ptr<TOOCharProperties> FFont;
    std::unique_ptr<TOOParaProperties> FPara;
    std::unique_ptr<TOOBorder> FBorder;
};

// A spreadsheet cell or range.
class TOOCalcBaseCell : public TOOBaseCell
{
public:
    void Reset() override;

    // Defines a named range over the cell or range (write only).
    void SetCellName(const QString& AName);
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    bool BackColorTransparent() const;
    void SetBackColorTransparent(bool AValue);
    int Rotate() const;
    void SetRotate(int AValue);
    TOpenHA HoriAlignment() const;
    void SetHoriAlignment(TOpenHA AValue);
    TOpenVA VertAlignment() const;
    void SetVertAlignment(TOpenVA AValue);
    bool TextWrap() const;
    void SetTextWrap(bool AValue);
    // True merges the range, False splits it.
    bool Merge() const;
    void SetMerge(bool AValue);
    TOpenRangeAddress Address() const;

    TOOVar FDocument;
    TOOVar FParentSheetObj;
};

class TOOCalcCellRange : public TOOCalcBaseCell
{
public:
    TOOCalcCellRange();
    ~TOOCalcCellRange() override;
    void Reset() override;

    TOOTableBorder* TableBorder();
    // An array of rows, each an array of values: numbers, texts, Empty.
    Variant AsArray() const;
    void SetAsArray(const Variant& AValue);
    Variant AsFormulaArray() const;
    void SetAsFormulaArray(const Variant& AValue);
    // "MaxFieldCount" of a new sort descriptor, 0 when it has none.
    int MaxSortFieldsCount() const;

private:
    std::unique_ptr<TOOTableBorder> FTableBorder;
};

// A text-table cell or range; its text is reached through FTTCursor.
class TOOWriterBaseCell : public TOOBaseCell
{
public:
    void Reset() override;

    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    bool BackColorTransparent() const;
    void SetBackColorTransparent(bool AValue);
    QString RangeName() const;
    TOpenFVO VertAlignment() const;
    void SetVertAlignment(TOpenFVO AValue);
    // Merges the cells the table cursor spans; the office's answer.
    bool Merge();

    TOOVar FTTCursor;

protected:
    TOOCharProperties* GetFont() override;
    TOOParaProperties* GetPara() override;
};

class TOOWriterCellRange : public TOOWriterBaseCell
{
public:
    Variant AsArray() const;
    void SetAsArray(const Variant& AValue);
};

// A row or column of a sheet.
class TOOCalcRowCol
{
public:
    virtual ~TOOCalcRowCol() = default;
    virtual void Reset() { FRowColObj.clear(); }
    bool IsVisible() const;
    void SetIsVisible(bool AValue);
    bool IsStartOfNewPage() const;
    void SetIsStartOfNewPage(bool AValue);

    TOOVar FRowColObj;
};

class TOOCalcColumn : public TOOCalcRowCol
{
public:
    int Width() const;
    void SetWidth(int AValue);
    bool OptimalWidth() const;
    void SetOptimalWidth(bool AValue);
};

class TOOCalcRow : public TOOCalcRowCol
{
public:
    int Height() const;
    void SetHeight(int AValue);
    bool OptimalHeight() const;
    void SetOptimalHeight(bool AValue);
};

class TOOCalcColumns
{
public:
    TOOCalcColumns()
        : FColumn(std::make_unique<TOOCalcColumn>())
    {
    }
    virtual ~TOOCalcColumns() = default;
    virtual void Reset()
    {
        FParentSheetObj.clear();
        FColumn->Reset();
    }
    // The one column object, pointed at the sheet's column of that index.
    TOOCalcColumn* GetColumn(int AIndex);

    TOOVar FParentSheetObj;

private:
    std::unique_ptr<TOOCalcColumn> FColumn;
};

class TOOCalcRows
{
public:
    TOOCalcRows()
        : FRow(std::make_unique<TOOCalcRow>())
    {
    }
    virtual ~TOOCalcRows() = default;
    virtual void Reset()
    {
        FParentSheetObj.clear();
        FRow->Reset();
    }
    // Inserts or removes Count rows at the zero-based Index; nothing when
    // Count is not positive.
    void Insert(int AIndex, int ACount);
    void Delete(int AIndex, int ACount);
    // The one row object, pointed at the sheet's row of that index.
    TOOCalcRow* GetRow(int AIndex);

    TOOVar FParentSheetObj;

private:
    std::unique_ptr<TOOCalcRow> FRow;
};

// Variant arrays of rows <-> the office's sequences of sequences.
css::uno::Sequence<css::uno::Sequence<css::uno::Any>> OOArrayToUno(const Variant& AValue);
Variant OOArrayFromUno(const css::uno::Sequence<css::uno::Sequence<css::uno::Any>>& AValue);
