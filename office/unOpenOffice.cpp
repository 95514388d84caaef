/*
 * Drives a LibreOffice document over UNO for TOpenOffice: connecting gets the desktop from the
 * shared TOfficeConnection, opening re-uses a component already loaded from the same file or loads
 * a new one, and saving, PDF export and showing store through XStorable. FDocument is the shared
 * state: the number formats and locale objects are re-pointed at it on each access, and Reset,
 * called by CloseDocument and SetConnect(false), clears it. Helper functions turn file names into
 * file URLs and zero-based column and row numbers into cell names.
 */
#include "office/unOpenOffice.h"

#include "common/cuLog.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "office/unOOConnection.h"
#include "office/unOfficeWriter.h"

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace css;
using uno::Any;

// ---------------------------------------------------------------------------
// Utility functions

Any MakePropertyValue(const TOOVar&, const QString& AName, const Any& AValue)
{
    return OOPropertyValue(AName, AValue);
}

QString FileNameToURL(const QString& AFileName)
{
    return QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath()))
                                   .toEncoded(QUrl::FullyEncoded));
}

TOpenBorderLine MakeBorderLine(TColor AColor, int AInnerLineWidth, int AOuterLineWidth, int ALineDistance)
{
    return TOpenBorderLine { AColor, AInnerLineWidth, AOuterLineWidth, ALineDistance };
}

// Zero-based input, spreadsheet letters in base 26 without a zero digit: column 27, row 0 gives c
// = 28, last letter 'B', then c = 1 gives 'A', so "AB1".
QString OOCellName(int ACol, int ARow)
{
    QString letters;
    for (int c = ACol + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(ARow + 1);
}

// Text tables count columns in base 52, A to Z then a to z: column 26 gives "a1"; column 52 gives
// c = 53, then 'A' and 'A', so "AA1".
QString OOTextTableCellName(int ACol, int ARow)
{
    QString letters;
    for (int c = ACol + 1; c > 0; c = (c - 1) / 52) {
        const int letter = (c - 1) % 52;
        letters.prepend(QChar(letter < 26 ? u'A' + letter : u'a' + (letter - 26)));
    }
    return letters + QString::number(ARow + 1);
}

namespace {

// Builds a property sequence in the order given; the names are read as ASCII by createFromAscii.
uno::Sequence<beans::PropertyValue> Props(std::initializer_list<std::pair<const char*, Any>> AItems)
{
    uno::Sequence<beans::PropertyValue> r(static_cast<sal_Int32>(AItems.size()));
    int i = 0;
    for (const auto& [name, value] : AItems) {
        r.getArray()[i].Name = OUString::createFromAscii(name);
        r.getArray()[i].Value = value;
        ++i;
    }
    return r;
}

// The local path a file URL points at, upper-cased (the office may encode
// other characters than Qt).
QString UrlKey(const QString& AUrl)
{
    return QUrl::fromEncoded(AUrl.toUtf8()).toLocalFile().toUpper();
}

// Walks model, current controller, frame and container window; each missing link raises a
// no-interface error naming it instead of returning null.
uno::Reference<awt::XWindow> ContainerWindow(const TOOVar& ADocument)
{
    const auto model = OOQuery<frame::XModel>(ADocument, "XModel");
    const auto controller = OOCall([&] { return model->getCurrentController(); });
    if (!controller.is())
        OORaiseNoInterface("XController");
    const auto frame = OOCall([&] { return controller->getFrame(); });
    if (!frame.is())
        OORaiseNoInterface("XFrame");
    const auto window = OOCall([&] { return frame->getContainerWindow(); });
    if (!window.is())
        OORaiseNoInterface("XWindow");
    return window;
}

} // namespace

// ---------------------------------------------------------------------------
// TOpenOffice

TOpenOffice::TOpenOffice()
    : FNumberFormats(std::make_unique<TOONumberFormats>())
    , FLocale(std::make_unique<TOOGlobalLocale>())
{
}

TOpenOffice::~TOpenOffice()
{
    FLocale.reset();
    FNumberFormats.reset();
}

// Only the document link and the two helper objects are reset; the desktop reference stays.
void TOpenOffice::Reset()
{
    FDocument.clear();
    FLocale->Reset();
    FNumberFormats->Reset();
}

bool TOpenOffice::Connect() const
{
    return FDesktop.is();
}

// False only runs Reset; true asks the connection's service manager for a desktop, and a failure
// is logged, leaves Connect() false and keeps the message in FConnectError instead of throwing.
void TOpenOffice::SetConnect(bool AValue)
{
    if (!AValue) {
        Reset();
        return;
    }
    try {
        auto& connection = TOfficeConnection::Instance();
        const auto ctx = connection.Context();
        const auto manager = connection.ServiceManager();
        FDesktop
            = OOCall([&] { return manager->createInstanceWithContext("com.sun.star.frame.Desktop", ctx); });
        FConnectError.clear();
    } catch (const std::exception& e) {
        WriteLogException(QStringLiteral("OpenOffice.Connect"), e);
        FDesktop.clear();
        FConnectError = ExceptionMessage(e);
    }
}

void TOpenOffice::SetVisible(bool AValue)
{
    const auto window = ContainerWindow(FDocument);
    OOCall([&] { window->setVisible(AValue); });
}

bool TOpenOffice::Modified() const
{
    const auto m = OOQuery<util::XModifiable>(FDocument, "XModifiable");
    return OOCall([&] { return m->isModified(); });
}

void TOpenOffice::SetModified(bool AValue)
{
    const auto m = OOQuery<util::XModifiable>(FDocument, "XModifiable");
    OOCall([&] { m->setModified(AValue); });
}

// Re-pointed at the current document on each access, so the object follows documents opened after
// it was first taken.
TOONumberFormats* TOpenOffice::NumberFormats()
{
    FNumberFormats->FDocument = FDocument;
    return FNumberFormats.get();
}

TOOGlobalLocale* TOpenOffice::GlobalLocale()
{
    FLocale->FDocument = FDocument;
    return FLocale.get();
}

TOpenLocale TOpenOffice::DocLocale() const
{
    auto read = [&] {
        lang::Locale l;
        // A CharLocale of another type raises; the lambda re-reads the property for each of the
        // three parts.
        if (!(OOGetProp(FDocument, "CharLocale") >>= l))
            throw EOleException(QStringLiteral("Type mismatch: CharLocale is not a Locale."));
        return l;
    };
    TOpenLocale r;
    r.Language = OOQStr(read().Language);
    r.Country = OOQStr(read().Country);
    r.Variant = OOQStr(read().Variant);
    return r;
}

void TOpenOffice::SetDocLocale(const TOpenLocale& AValue)
{
    lang::Locale l(OOStr(AValue.Language), OOStr(AValue.Country), OOStr(AValue.Variant));
    OOSetProp(FDocument, "CharLocale", Any(l));
}

// Only "writer" and "calc" set a service; for any other FProgType every component is skipped and
// the result is false.
bool TOpenOffice::ConnectTo(const QString& AFileName)
{
    const auto desktop = OOQuery<frame::XDesktop>(FDesktop, "XDesktop");
    const auto components = OOCall([&] { return desktop->getComponents(); });
    const auto list = OOCall([&] { return components->createEnumeration(); });
    const char* service = nullptr;
    if (FProgType == QLatin1String("writer"))
        service = "com.sun.star.text.TextDocument";
    else if (FProgType == QLatin1String("calc"))
        service = "com.sun.star.sheet.SpreadsheetDocument";
    // Compares upper-cased local paths, so case and URL-encoding differences between Qt and the
    // office do not prevent a match.
    const QString key = UrlKey(FileNameToURL(AFileName));
    while (OOCall([&] { return list->hasMoreElements(); })) {
        const TOOVar component = OOObject(OOCall([&] { return list->nextElement(); }));
        const uno::Reference<lang::XServiceInfo> info(component, uno::UNO_QUERY);
        if (!service || !info.is()
            || !OOCall([&] { return info->supportsService(OUString::createFromAscii(service)); }))
            continue;
        const uno::Reference<frame::XModel> model(component, uno::UNO_QUERY);
        if (!model.is())
            continue;
        const QString url = OOQStr(OOCall([&] { return model->getURL(); }));
        // Never-saved components have an empty URL and never match.
        if (!url.isEmpty() && UrlKey(url) == key) {
            FDocument = component;
            return true;
        }
    }
    return false;
}

void TOpenOffice::OpenDocument(const QString& AFileName, TOpenOM AOpenMode, TOpenMM AMacro)
{
    // A document already open from that file is taken over as it is: the open mode is not applied
    // to it.
    if (!AFileName.isEmpty() && ConnectTo(AFileName))
        return;
    // An empty name loads FNewName, the new-document URL, and skips the search.
    const QString url = AFileName.isEmpty() ? FNewName : FileNameToURL(AFileName);
    // Documents never run their macros, whatever the caller asks.
    if (AMacro != ommNever)
        WriteLog(QStringLiteral("OpenOffice.OpenDocument macro mode %1 asked, 0 used").arg(int(AMacro)));
    // Nor do they follow their links (to other files, to the web) while
    // they load: templates and converted attachments come from users.
    const auto props = Props({ { "Hidden", Any(AOpenMode.Contains(oomHidden)) },
        { "AsTemplate", Any(AOpenMode.Contains(oomAsTemplate)) },
        { "ReadOnly", Any(AOpenMode.Contains(oomReadOnly)) }, { "MacroExecutionMode", Any(sal_Int16(0)) },
        { "UpdateDocMode", Any(sal_Int16(document::UpdateDocMode::NO_UPDATE)) } });
    // "_blank" loads into a new frame; a null result raises below.
    const auto loader = OOQuery<frame::XComponentLoader>(FDesktop, "XComponentLoader");
    FDocument = OOCall([&] { return loader->loadComponentFromURL(OOStr(url), "_blank", 0, props); });
    if (!FDocument.is())
        throw EOleException(QStringLiteral("The office could not open \"%1\".").arg(url));
    // Every loaded document, template or existing file alike, gets the title "New Document".
    const auto title = OOQuery<frame::XTitle>(FDocument, "XTitle");
    OOCall([&] { title->setTitle("New Document"); });
}

void TOpenOffice::ExportToPDF(const QString& AFileName)
{
    // The filter name follows the program type, "writer" giving "writer_pdf_Export".
    const QString filter = FProgType + QStringLiteral("_pdf_Export");
    QString name = AFileName;
    // ".pdf" is appended unless the suffix is PDF in any case: "a.Pdf" stays, "a.odt" becomes
    // "a.odt.pdf"; storeToURL writes a copy, and the document keeps its own location.
    if (QFileInfo(name).suffix().toUpper() != QLatin1String("PDF"))
        name += QStringLiteral(".pdf");
    const auto props = Props({ { "FilterName", Any(OOStr(filter)) }, { "Overwrite", Any(true) } });
    const auto storable = OOQuery<frame::XStorable>(FDocument, "XStorable");
    OOCall([&] { storable->storeToURL(OOStr(FileNameToURL(name)), props); });
}

void TOpenOffice::SaveWithFilter(const QString& AFileName, const QString& AFileType,
    const char* ADefaultFilter, const char* ADefaultExtension, const std::vector<TFilterRule>& ARules)
{
    const QString suffix = QFileInfo(AFileName).suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
    QString filter = QString::fromLatin1(ADefaultFilter);
    QString extension = QString::fromLatin1(ADefaultExtension);
    // No break: when several rules match, by type or by upper-cased extension, the last one wins.
    for (const TFilterRule& rule : ARules)
        if (AFileType == QLatin1String(rule.FileType) || rule.Extensions.contains(ext)) {
            filter = QString::fromLatin1(rule.Filter);
            extension = QString::fromLatin1(rule.Extension);
        }
    QString name = AFileName;
    // The chosen extension is appended unless the name already ends in it, case aside: with the
    // default ".odt", "a.txt" becomes "a.txt.odt" and "a" becomes "a.odt"; storeAsURL makes the
    // new file the document's location.
    if (ext != extension.toUpper())
        name += extension;
    const auto props = Props({ { "FilterName", Any(OOStr(filter)) }, { "Overwrite", Any(true) } });
    const auto storable = OOQuery<frame::XStorable>(FDocument, "XStorable");
    OOCall([&] { storable->storeAsURL(OOStr(FileNameToURL(name)), props); });
}

void TOpenOffice::CloseDocument()
{
    const auto closeable = OOQuery<util::XCloseable>(FDocument, "XCloseable");
    // Passing true hands the ownership of closing to the office; Reset then drops the link, so
    // further work needs a new OpenDocument.
    OOCall([&] { closeable->close(true); });
    Reset();
    // The office is the program's own, not the user's: it stays for the
    // next document however many windows are left (a new start costs
    // seconds), and ends with the program.
}

QString TOpenOffice::ShowDocument()
{
    QString fileName;
    {
        // The stream only reserves a unique name; it is closed at the end of this block, before
        // the office writes the file.
        std::unique_ptr<QFile> stream;
        // The native extension is passed without its dot.
        CreateUniqueTempFile(
            QStringLiteral("Document%s"), QString::fromLatin1(NativeExtension()).mid(1), fileName, stream);
    }
    const auto props = Props(
        { { "FilterName", Any(OUString::createFromAscii(NativeFilter())) }, { "Overwrite", Any(true) } });
    const auto storable = OOQuery<frame::XStorable>(FDocument, "XStorable");
    OOCall([&] { storable->storeToURL(OOStr(FileNameToURL(fileName)), props); });
    // The document is closed before the desktop program opens the copy, and stays closed when
    // showing fails.
    CloseDocument();
    try {
        ShellOpen(fileName);
    } catch (const Exception& E) {
        WriteLog(QStringLiteral("OpenOffice.ShowDocument ") + E.Message());
        // The caller gets the saved file's name in the exception and in the message; the shell's
        // own error only reaches the log.
        throw EDocumentNotShown(DocumentNotShownText(fileName), fileName);
    }
    return fileName;
}
