// Text cursors, text-table cursors and bookmarks of the office bridge. Each
// cursor carries a character and a paragraph wrapper acting on the text
// under it; writes through them are reported to the cursor's owner.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOProperties.h"

#include <memory>

class TOOBaseCursor
{
public:
    TOOBaseCursor();
    virtual ~TOOBaseCursor();
    TOOBaseCursor(const TOOBaseCursor&) = delete;
    TOOBaseCursor& operator=(const TOOBaseCursor&) = delete;

    // Releases the UNO cursor and document, then resets the wrappers.
    virtual void Reset();
    virtual void GotoEnd(bool AExpand);
    void GotoStart(bool AExpand);

    // The wrappers, pointed at the cursor (the same objects every time).
    TOOCharProperties* Font();
    TOOParaProperties* Para();

    TOpenCT CursorType() const { return FCursorType; }
    const TOOVar& CursorObj() const { return FCursorObj; }
    void SetCursorObj(const TOOVar& AValue) { FCursorObj = AValue; }

    TOOVar FDocument;
    TOONotifyEvent FOnFontChange;
    TOONotifyEvent FOnParaChange;

protected:
    void FontChange();
    void ParaChange();

    TOpenCT FCursorType = octOther;
    TOOVar FCursorObj;
    std::unique_ptr<TOOCharProperties> FFont;
    std::unique_ptr<TOOParaProperties> FPara;
};

class TOOBaseTextCursor : public TOOBaseCursor
{
public:
    QString Text() const;
    // Replaces the cursor's selection, then reports the change.
    void SetText(const QString& AValue);
    void CollapseToStart();
    void CollapseToEnd();
    // GotoEnd; without Expand the cursor then collapses to its end.
    void GotoEnd(bool AExpand) override;

    TOONotifyEvent FOnTextChange;
};

class TOOTextTableCursor : public TOOBaseCursor
{
public:
    QString RangeName() const;
};

class TOOTextCursor : public TOOBaseTextCursor
{
public:
    TOOTextCursor() { FCursorType = octWriter; }
    TOpenBT BreakType() const;
    void SetBreakType(TOpenBT AValue);
};

class TOOModelCursor : public TOOTextCursor
{
public:
    // Makes the cursor span the text range: a new cursor on the range's
    // text, to its start, then expanded to its end.
    void SelectRange(const TOOVar& ARange);

    TOpenWH FWriterHFType = owhNone;
};

class TOOBookmark
{
public:
    virtual ~TOOBookmark() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FBookmarkObj.clear();
    }
    QString Name() const;
    void SetName(const QString& AValue);

    TOOVar FDocument;
    TOOVar FBookmarkObj;
};

class TOOBookmarks
{
public:
    TOOBookmarks()
        : FBookmark(std::make_unique<TOOBookmark>())
    {
    }
    virtual ~TOOBookmarks() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FBookmark->Reset();
    }
    int Count() const;
    // The one bookmark object, pointed at the bookmark of that index.
    TOOBookmark* GetBookmark(int AIndex);

    TOOVar FDocument;

private:
    std::unique_ptr<TOOBookmark> FBookmark;
};

// The document's view cursor.
class TOOViewCursor : public TOOTextCursor
{
public:
    int PageNumber() const;
    // Reads "PageStyleName", writes "PageDescName".
    QString PageStyleName() const;
    void SetPageStyleName(const QString& AValue);
};
