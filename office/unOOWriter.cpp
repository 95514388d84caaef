/*
 * Drives a Writer text document. Opening a document builds a model cursor on the document text and
 * a view cursor from the current controller, and moves both to the end. Search, replace, page
 * counting and table auto-fit call the document through the UNO helpers. Each accessor hands back
 * one long-lived sub-object after pointing its FDocument at the current document, and Reset clears
 * the search results and every sub-object.
 */
#include "office/unOOWriter.h"

#include "common/cuLog.h"
#include "office/unOOConnection.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/text/XPageCursor.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <com/sun/star/view/XViewCursor.hpp>

#include <QThread>

using namespace css;
using uno::Any;

namespace {
// The pause is shared by every TOOWriter in the process; SetAutoFitPause changes it for all of
// them.
int GAutoFitPause = 500;
}

TOOWriter::TOOWriter()
    : FTables(std::make_unique<TOOTables>())
    , FModelCursor(std::make_unique<TOOModelCursor>())
    , FViewCursor(std::make_unique<TOOViewCursor>())
    , FPageStyles(std::make_unique<TOOWriterPageStyles>())
    , FBookmarks(std::make_unique<TOOBookmarks>())
    , FTextFrames(std::make_unique<TOOTextFrames>())
    , FGraphicFrames(std::make_unique<TOOGraphicFrames>())
    , FPrinter(std::make_unique<TOOWriterPrinter>())
{
    // The URL that makes the office create a new Writer document; FProgType names the application
    // kind.
    FNewName = QStringLiteral("private:factory/swriter");
    FProgType = QStringLiteral("writer");
}

TOOWriter::~TOOWriter()
{
    // Sub-objects are released one by one in the reverse of the order the constructor creates
    // them.
    FPrinter.reset();
    FGraphicFrames.reset();
    FTextFrames.reset();
    FBookmarks.reset();
    FPageStyles.reset();
    FViewCursor.reset();
    FModelCursor.reset();
    FTables.reset();
}

void TOOWriter::Reset()
{
    // The base reset runs first, then the search descriptor and result are dropped so that none
    // outlives the document.
    TOpenOffice::Reset();
    FSD.clear();
    FSF.clear();
    FTables->Reset();
    FModelCursor->Reset();
    FViewCursor->Reset();
    FPageStyles->Reset();
    FBookmarks->Reset();
    FTextFrames->Reset();
    FGraphicFrames->Reset();
    FPrinter->Reset();
}

void TOOWriter::SaveDocument(const QString& AFileName, const QString& AFileType)
{
    // Three known types; each entry pairs a type name and its upper-case extensions with an office
    // filter and extension, and writer8 with .odt comes first as the pair for the call.
    SaveWithFilter(AFileName, AFileType, "writer8", ".odt",
        { { "Word97", { QStringLiteral(".DOC") }, "MS Word 97", ".doc" },
            { "Writer", { QStringLiteral(".ODT") }, "writer8", ".odt" },
            { "HTML", { QStringLiteral(".HTM"), QStringLiteral(".HTML") }, "HTML (StarWriter)", ".html" } });
}

void TOOWriter::OpenDocument(const QString& AFileName, TOpenOM AOpenMode, TOpenMM AMacro)
{
    TOpenOffice::OpenDocument(AFileName, AOpenMode, AMacro);
    // A result from the previous document must not be reused, so the search state is cleared right
    // after opening.
    FSD.clear();
    FSF.clear();
    const auto doc = OOQuery<text::XTextDocument>(FDocument, "XTextDocument");
    const auto text = OOCall([&] { return doc->getText(); });
    FModelCursor->SetCursorObj(OOCall([&] { return text->createTextCursor(); }));
    const auto model = OOQuery<frame::XModel>(FDocument, "XModel");
    const auto supplier = OOQuery<text::XTextViewCursorSupplier>(
        OOCall([&] { return model->getCurrentController(); }), "XTextViewCursorSupplier");
    FViewCursor->SetCursorObj(OOCall([&] { return supplier->getViewCursor(); }));
    // Both cursors end up at the end of the text with nothing selected, so later inserts append.
    FViewCursor->GotoEnd(false);
    FModelCursor->GotoEnd(false);
}

bool TOOWriter::FindFirst(const QString& ASearchString, TOpenSP AParam)
{
    // Clearing first means that a failed call below leaves no stale descriptor or match behind.
    FSD.clear();
    FSF.clear();
    const auto searchable = OOQuery<util::XSearchable>(FDocument, "XSearchable");
    const auto descriptor = OOCall([&] { return searchable->createSearchDescriptor(); });
    FSD = descriptor;
    OOCall([&] { descriptor->setSearchString(OOStr(ASearchString)); });
    OOSetProp(FSD, "SearchBackwards", Any(AParam.Contains(ospBackwards)));
    OOSetProp(FSD, "SearchCaseSensitive", Any(AParam.Contains(ospCaseSensitive)));
    OOSetProp(FSD, "SearchWords", Any(AParam.Contains(ospWholeWords)));
    OOSetProp(FSD, "SearchRegularExpression", Any(AParam.Contains(ospRegExp)));
    // findFirst returns an empty reference when nothing matches, and that becomes false.
    FSF = OOCall([&] { return searchable->findFirst(descriptor); });
    if (!FSF.is())
        return false;
    // A match is still reported as found even if selecting it with the model cursor fails; the
    // failure is only logged.
    try {
        FModelCursor->SelectRange(FSF);
    } catch (const std::exception& e) {
        WriteLogException(QStringLiteral("OpenOffice.FindFirst"), e);
    }
    return true;
}

void TOOWriter::ReplaceAll(const QString& ASearchString, const QString& AReplaceString, TOpenRP AParam)
{
    const auto replaceable = OOQuery<util::XReplaceable>(FDocument, "XReplaceable");
    const auto descriptor = OOCall([&] { return replaceable->createReplaceDescriptor(); });
    OOCall([&] { descriptor->setSearchString(OOStr(ASearchString)); });
    OOCall([&] { descriptor->setReplaceString(OOStr(AReplaceString)); });
    OOSetProp(descriptor, "SearchWords", Any(AParam.Contains(orpWholeWords)));
    OOSetProp(descriptor, "SearchCaseSensitive", Any(AParam.Contains(orpCaseSensitive)));
    // An XReplaceDescriptor is also an XSearchDescriptor, so its pointer is taken as the interface
    // replaceAll expects.
    const uno::Reference<util::XSearchDescriptor> search(descriptor.get());
    OOCall([&] { replaceable->replaceAll(search); });
}

void TOOWriter::SetAutoFitPause(int AMilliseconds)
{
    // Takes no check: a negative or zero value is stored as given.
    GAutoFitPause = AMilliseconds;
}

void TOOWriter::AutoFitTable(TOOTable* ATable)
{
    const auto model = OOQuery<frame::XModel>(FDocument, "XModel");
    const auto controller = OOCall([&] { return model->getCurrentController(); });
    const auto selection = OOQuery<view::XSelectionSupplier>(controller, "XSelectionSupplier");
    // Selecting the table object puts the view cursor into the table before the cursor extends its
    // selection.
    OOCall([&] { selection->select(Any(ATable->FTableObj)); });
    FViewCursor->GotoEnd(true);
    FViewCursor->GotoEnd(true);

    auto& connection = TOfficeConnection::Instance();
    const auto ctx = connection.Context();
    const auto manager = connection.ServiceManager();
    const auto helper = OOQuery<frame::XDispatchHelper>(
        OOCall([&] { return manager->createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx); }),
        "XDispatchHelper");
    const auto frame = OOQuery<frame::XDispatchProvider>(
        OOCall([&] { return controller->getFrame(); }), "XDispatchProvider");
    // The single element is a default PropertyValue: the dispatch gets one empty argument.
    uno::Sequence<beans::PropertyValue> args(1);
    OOCall([&] { return helper->executeDispatch(frame, ".uno:SetOptimalColumnWidth", OUString(), 0, args); });
    // Sleeps on the calling thread for the pause, 500 ms unless changed, giving the office time
    // after the dispatch before the cursor is moved.
    QThread::msleep(GAutoFitPause);

    // The view cursor leaves the table downwards. A table at the very end
    // of the document has nothing below it: stop when the cursor does not
    // move, and after at most the table's rows + 1 moves.
    const auto cursor = OOQuery<view::XViewCursor>(FViewCursor->CursorObj(), "XViewCursor");
    // Worked example: a table of 3 rows allows at most 4 downward moves; the loop stops sooner
    // once the cursor's TextTable property is empty.
    const int bound = ATable->Rows()->Count() + 1;
    for (int moves = 0; moves < bound; ++moves) {
        const Any inTable = OOGetProp(FViewCursor->CursorObj(), "TextTable");
        if (!OOObject(inTable).is())
            break;
        // goDown returns false when the cursor cannot move, which ends the loop for a table at the
        // document's end.
        if (!OOCall([&] { return cursor->goDown(1, false); }))
            break;
    }
}

int TOOWriter::PageCount() const
{
    const auto refreshable = OOQuery<util::XRefreshable>(FDocument, "XRefreshable");
    // The document is refreshed first so that the controller's PageCount reflects the current
    // layout.
    OOCall([&] { refreshable->refresh(); });
    const auto model = OOQuery<frame::XModel>(FDocument, "XModel");
    const TOOVar controller = OOCall([&] { return model->getCurrentController(); });
    return static_cast<int>(OOAnyToInt(OOGetProp(controller, "PageCount")));
}

TOOTables* TOOWriter::Tables()
{
    // Each accessor re-points its single sub-object at the current document on every call, so a
    // pointer taken earlier follows a later OpenDocument.
    FTables->FDocument = FDocument;
    return FTables.get();
}

TOOModelCursor* TOOWriter::ModelCursor()
{
    FModelCursor->FDocument = FDocument;
    return FModelCursor.get();
}

TOOViewCursor* TOOWriter::ViewCursor()
{
    FViewCursor->FDocument = FDocument;
    return FViewCursor.get();
}

TOOWriterPageStyles* TOOWriter::PageStyles()
{
    FPageStyles->FDocument = FDocument;
    return FPageStyles.get();
}

TOOBookmarks* TOOWriter::Bookmarks()
{
    FBookmarks->FDocument = FDocument;
    return FBookmarks.get();
}

TOOTextFrames* TOOWriter::TextFrames()
{
    FTextFrames->FDocument = FDocument;
    return FTextFrames.get();
}

TOOGraphicFrames* TOOWriter::GraphicFrames()
{
    FGraphicFrames->FDocument = FDocument;
    return FGraphicFrames.get();
}

TOOWriterPrinter* TOOWriter::Printer()
{
    FPrinter->FDocument = FDocument;
    return FPrinter.get();
}
