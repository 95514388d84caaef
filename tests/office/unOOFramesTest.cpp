// Text frames and pictures: appending, loading pictures, re-pointed items,
// the frame's model cursor.
#include "support/OfficeTestSupport.h"
#include "support/TestUtils.h"

#include "office/unOOWriter.h"

#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace css;

namespace {

// Writes a 16×12 PNG of one solid color into the temporary directory and returns its path.
// Different colors give pictures with different content.
QString MakePng(const QTemporaryDir& ADir, const QString& AName, Qt::GlobalColor AColor)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(AColor);
    const QString file = ADir.filePath(AName);
    image.save(file, "PNG");
    return file;
}

// Creates a text frame through the document's service factory, names it, and appends it at the end
// of the body. It goes straight through UNO so the wrappers see a frame they did not make.
void InsertTextFrame(TOOWriter& AWriter, const char* AName)
{
    uno::Reference<lang::XMultiServiceFactory> factory(AWriter.Document(), uno::UNO_QUERY_THROW);
    uno::Reference<text::XTextContent> frame(
        factory->createInstance("com.sun.star.text.TextFrame"), uno::UNO_QUERY_THROW);
    uno::Reference<container::XNamed>(frame, uno::UNO_QUERY_THROW)->setName(OUString::createFromAscii(AName));
    const auto text
        = uno::Reference<text::XTextDocument>(AWriter.Document(), uno::UNO_QUERY_THROW)->getText();
    text->insertTextContent(text->getEnd(), frame, false);
}

// A frame counts as holding a picture when its "Graphic" property yields an object.
bool HasGraphic(TOOGraphicFrame* AFrame)
{
    return OOObject(OOGetProp(AFrame->FFrameObj, "Graphic")).is();
}

} // namespace

TEST(OOFrames, AppendChecksCursorAndName)
{
    auto writer = NewWriterDocument();
    // The existing text frame "Box" lets the test show that graphic names clash with text frame
    // names too.
    InsertTextFrame(*writer, "Box");
    TOOGraphicFrames* graphics = writer->GraphicFrames();
    TOOBaseTextCursor other;
    // Wraps the model's UNO cursor in a base text cursor, whose kind is octOther, so only the
    // cursor kind differs from the accepted case.
    other.SetCursorObj(writer->ModelCursor()->CursorObj());
    struct TCase
    {
        const char* Name;
        TOOBaseCursor* Cursor;
        const char* Error;
    };
    // Each refusal is checked by its exact message: the wrong cursor kind, even with an empty
    // name, and a name already taken by the text frame.
    const TCase refused[] = { { "", &other, "Cursor must be a Writer property." },
        { "Box", writer->ModelCursor(), "Frame with specified name is already exists." } };
    for (const TCase& c : refused) {
        try {
            graphics->Append(QLatin1String(c.Name), c.Cursor);
            ADD_FAILURE() << c.Error;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.Error));
        }
        // A refused Append inserts nothing, and the text frame "Box" is not counted among the
        // graphics.
        EXPECT_EQ(graphics->Count(), 0) << "nothing inserted";
    }
    // An empty name is accepted.
    graphics->Append(QString(), writer->ModelCursor());
    EXPECT_EQ(graphics->Count(), 1);
    graphics->Append(QStringLiteral("Photo"), writer->ModelCursor());
    EXPECT_EQ(graphics->Count(), 2);
    EXPECT_TRUE(graphics->IsExist(QStringLiteral("Photo")));
    try {
        // The name "Photo" now belongs to a graphic, and it is refused the same way as a text
        // frame's name.
        graphics->Append(QStringLiteral("Photo"), writer->ModelCursor());
        ADD_FAILURE() << "a graphic's name is taken too";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QLatin1String("Frame with specified name is already exists."));
    }
    // GetGraphicFrame hands back one item object re-pointed at the requested frame. The pointer
    // kept as first therefore shows the second picture after the next call, and its name changes.
    TOOGraphicFrame* first = graphics->GetGraphicFrame(0);
    const QString firstName = first->Name();
    EXPECT_EQ(graphics->GetGraphicFrame(1), first);
    EXPECT_NE(first->Name(), firstName) << "the one item now shows the second picture";
}

TEST(OOFrames, LoadFromFileKeepsThePictureOnErrors)
{
    QTemporaryDir dir;
    const QString red = MakePng(dir, QStringLiteral("red.png"), Qt::red);
    const QString blue = MakePng(dir, QStringLiteral("blue.png"), Qt::blue);
    // The file has a picture's extension but holds plain text, so only reading its contents can
    // reject it.
    const QString fake = dir.filePath(QStringLiteral("notes.png"));
    WriteWholeFile(fake, "just some text, not a picture\n");
    auto writer = NewWriterDocument();
    TOOGraphicFrames* graphics = writer->GraphicFrames();
    graphics->Append(QString(), writer->ModelCursor());
    TOOGraphicFrame* frame = graphics->GetGraphicFrame(graphics->Count() - 1);

    // Both failures must raise a plain Exception carrying the bridge's own message, not an
    // EOleException from the office.
    const struct
    {
        QString File;
        const char* Error;
    } errors[] = { { dir.filePath(QStringLiteral("missing.png")), "File not found." },
        { fake, "File format not support." } };
    for (const auto& e : errors) {
        try {
            frame->LoadFromFile(e.File);
            ADD_FAILURE() << e.Error;
        } catch (const EOleException& x) {
            ADD_FAILURE() << x.what();
        } catch (const Exception& x) {
            EXPECT_EQ(x.Message(), QLatin1String(e.Error));
        }
        // After each failed load the frame still has no picture.
        EXPECT_FALSE(HasGraphic(frame)) << "the picture is unchanged";
    }
    frame->LoadFromFile(red);
    EXPECT_TRUE(HasGraphic(frame));
    // Loading the same file twice still leaves one picture in place.
    frame->LoadFromFile(red);
    EXPECT_TRUE(HasGraphic(frame)) << "a second load replaces the first";
    // A bad file after a good load raises, which is ignored here, and the red picture stays.
    try {
        frame->LoadFromFile(fake);
    } catch (const Exception&) {
    }
    EXPECT_TRUE(HasGraphic(frame)) << "a bad file leaves the picture";

    // The cursor is collapsed at the end before the second Append, and that frame gets the blue
    // picture.
    writer->ModelCursor()->GotoEnd(false);
    graphics->Append(QString(), writer->ModelCursor());
    graphics->GetGraphicFrame(graphics->Count() - 1)->LoadFromFile(blue);
    const QString odt = dir.filePath(QStringLiteral("pictures.odt"));
    writer->SaveDocument(odt, QString());
    const QByteArray manifest = UnzipMember(odt, QStringLiteral("META-INF/manifest.xml"));
    // The saved manifest lists one Pictures/ entry for each stored picture, so red and blue give
    // exactly two.
    EXPECT_EQ(manifest.count("manifest:full-path=\"Pictures/"), 2) << "two pictures in the saved file";

    // Re-points the shared item at the first frame before the property round trips.
    frame = graphics->GetGraphicFrame(0);
    frame->SetCrop(TOpenGraphicCrop { 127, 254, 381, 508 });
    // Each set value must read back unchanged.
    EXPECT_EQ(frame->Crop(), (TOpenGraphicCrop { 127, 254, 381, 508 }));
    frame->SetGamma(1.5);
    EXPECT_DOUBLE_EQ(frame->Gamma(), 1.5);
    frame->SetColorMode(ocrGreys);
    EXPECT_EQ(frame->ColorMode(), ocrGreys);
    frame->SetAdjustRed(20);
    EXPECT_EQ(frame->AdjustRed(), 20);
    frame->SetVertMirrored(true);
    EXPECT_TRUE(frame->VertMirrored());
    frame->SetWidth(2540);
    EXPECT_EQ(frame->Width(), 2540);
}

TEST(OOFrames, TextFrameCursorKeptUntilRenamed)
{
    auto writer = NewWriterDocument();
    InsertTextFrame(*writer, "Note");
    TOOTextFrames* frames = writer->TextFrames();
    EXPECT_EQ(frames->Count(), 1);
    TOOTextFrame* frame = frames->GetTextFrame(0);
    TOOModelCursor* cursor = frame->ModelCursor();
    // ModelCursor keeps the same UNO cursor across calls while the frame keeps its name.
    const TOOVar first = cursor->CursorObj();
    EXPECT_TRUE(frame->ModelCursor()->CursorObj() == first);
    cursor->SetText(QStringLiteral("Inside the frame"));
    // Renaming drops the kept cursor, so the next ModelCursor call builds a new UNO cursor.
    frame->SetName(QStringLiteral("Renamed"));
    EXPECT_FALSE(frame->ModelCursor()->CursorObj() == first) << "SetName forces a new cursor";
    EXPECT_EQ(frame->Name(), QLatin1String("Renamed"));
    frame->SetAutoHeight(false);
    EXPECT_FALSE(frame->AutoHeight());
    frame->SetHoriOrient(ofhoCenter);
    EXPECT_EQ(frame->HoriOrient(), ofhoCenter);
    frame->SetSurround(owmParallel);
    EXPECT_EQ(frame->Surround(), owmParallel);
    frame->SetBackColor(0x00FF00);
    EXPECT_EQ(frame->BackColor(), TColor(0x00FF00));
    // The left border line is built with color 0xFF0000, and that color must read back.
    frame->Border()->SetLeft(MakeBorderLine(0xFF0000, 0, 35, 0));
    EXPECT_EQ(frame->Border()->Left().Color, TColor(0xFF0000));
}
