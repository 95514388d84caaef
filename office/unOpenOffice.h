// The office bridge's documents: connecting to the private office, opening
// or reusing a document, showing, exporting, saving and closing it, and the
// utility functions every bridge class uses.
//
// Thread-safety: the user interface thread only. Every call crosses to the
// office's process; its failures arrive as EOleException.
#pragma once

#include "office/unOOProperties.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A "com.sun.star.beans.PropertyValue" with the name and value (the
// service manager is the connection's own; it may be empty).
css::uno::Any MakePropertyValue(
    const TOOVar& AServiceManager, const QString& AName, const css::uno::Any& AValue);
// The absolute file name as a fully percent-encoded file URL (a relative
// name is taken from the current folder).
QString FileNameToURL(const QString& AFileName);
TOpenBorderLine MakeBorderLine(TColor AColor, int AInnerLineWidth, int AOuterLineWidth, int ALineDistance);
// The A1-style name of a zero-based spreadsheet cell: 0, 0 is "A1", 26, 0
// "AA1".
QString OOCellName(int ACol, int ARow);
// The name of a zero-based cell of a text document's table, whose columns
// run A-Z, then a-z, then AA, AB and on, 52 letters a place: 0, 0 is "A1",
// 26, 0 "a1", 52, 0 "AA1". From the 27th column on it is not the
// spreadsheet's name, and a table takes no other.
QString OOTextTableCellName(int ACol, int ARow);

// A document saved for showing that no program of the desktop opened; the
// message names the saved file, FileName() is that file.
class EDocumentNotShown : public EOleException
{
public:
    EDocumentNotShown(const QString& AMessage, const QString& AFileName)
        : EOleException(AMessage)
        , FFileName(AFileName)
    {
    }
    QString ClassName() const override { return QStringLiteral("EDocumentNotShown"); }
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};

class TOpenOffice
{
public:
    TOpenOffice();
    virtual ~TOpenOffice();
    TOpenOffice(const TOpenOffice&) = delete;
    TOpenOffice& operator=(const TOpenOffice&) = delete;

    // Drops the document and resets the owned objects.
    virtual void Reset();
    // Reuses the open document of that file, or loads the file (a new
    // document when the name is empty) and titles it "New Document".
    virtual void OpenDocument(const QString& AFileName, TOpenOM AOpenMode = {}, TOpenMM AMacro = ommNever);
    // Stores the document with the filter its type or extension chooses.
    virtual void SaveDocument(const QString& AFileName, const QString& AFileType) = 0;
    // Stores a PDF copy; ".pdf" is appended unless the name has it.
    virtual void ExportToPDF(const QString& AFileName);

    // True while the desktop is held. Setting True starts or reaches the
    // office (a failure is logged, leaves it False and is kept as
    // ConnectError); False resets.
    bool Connect() const;
    void SetConnect(bool AValue);
    // Why the last SetConnect(True) failed (the message of the office's
    // start or connection); empty after one that succeeded.
    const QString& ConnectError() const { return FConnectError; }
    void SetVisible(bool AValue);
    bool Modified() const;
    void SetModified(bool AValue);
    TOONumberFormats* NumberFormats();
    TOOGlobalLocale* GlobalLocale();
    TOpenLocale DocLocale() const;
    void SetDocLocale(const TOpenLocale& AValue);

    // Makes the open component of that file the document; False when none.
    bool ConnectTo(const QString& AFileName);
    // Closes the document. The private office keeps running for the next
    // document (it ends with the program).
    void CloseDocument();
    // A headless office shows nothing: stores a copy in a new file of the
    // temporary folder, closes the document and opens the copy on the
    // desktop. Returns the copy's name; when the desktop does not open it,
    // raises EDocumentNotShown naming the copy (which stays).
    QString ShowDocument();

    const TOOVar& Document() const { return FDocument; }
    const TOOVar& Desktop() const { return FDesktop; }
    const QString& ProgType() const { return FProgType; }
    const QString& NewName() const { return FNewName; }

protected:
    struct TFilterRule
    {
        const char* FileType;
        QStringList Extensions;
        const char* Filter;
        const char* Extension;
    };
    // The save steps with a class's default and rules (the last match wins).
    void SaveWithFilter(const QString& AFileName, const QString& AFileType, const char* ADefaultFilter,
        const char* ADefaultExtension, const std::vector<TFilterRule>& ARules);
    // The filter and extension of a plain copy: "calc8", ".ods" or
    // "writer8", ".odt".
    virtual const char* NativeFilter() const = 0;
    virtual const char* NativeExtension() const = 0;

    QString FNewName;
    QString FProgType;
    QString FConnectError;
    std::unique_ptr<TOONumberFormats> FNumberFormats;
    std::unique_ptr<TOOGlobalLocale> FLocale;
    TOOVar FDesktop;
    TOOVar FDocument;
};
