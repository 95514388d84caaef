/*
 * Tests the picture editor TImageSubForm, both alone and bound to a field of a card. The fixture
 * makes a standalone editor with 512x512 limits and counts its change callbacks. Feed passes bytes
 * through a buffer and checks that the stream position comes back. PhotoTable adds a name and a
 * 64x64 image field, and PhotoCard builds an edit card with the editor bound to that field. The
 * tests cover scaling and the choice of output format, undecodable input, menu state, click
 * behaviour, placeholders and layout, a stored picture that fails to load, and saving through a
 * card into the transaction file.
 */
#include "card/unImageSubForm.h"
#include "card/CardTestSupport.h"
#include "card/ImageTestSupport.h"
#include "card/unImageForm.h"
#include "common/cuLocalization.h"
#include "common/ui/cuBaseForm.h"
#include "controls/baBorderedControl.h"
#include "controls/umGDIPlus.h"
#include "engine/unQelBlobFields.h"
#include "support/TestLog.h"
#include "support/TestPictures.h"

#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

QImage Decode(const QByteArray& ABytes)
{
    // Gives a null image when the bytes do not decode.
    return QImage::fromData(ABytes);
}

bool IsJpeg(const QByteArray& ABytes)
{
    // Checks only the leading signature bytes, not the rest of the data.
    return ABytes.startsWith("\xFF\xD8");
}

bool IsPng(const QByteArray& ABytes)
{
    return ABytes.startsWith("\x89PNG");
}

class PhotoTable : public TQelTable
{
    // The constructor is protected, so instances come only through the factory, as CreateTable
    // does.
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TPhotoTestTable"); }
    TQelStringField* Name = nullptr;
    TQelImageField* Photo = nullptr;

protected:
    PhotoTable() = default;
    void CreateFields() override
    {
        // The name is shown in the edit card's caption.
        Name = AddStringField(QStringLiteral("Name"), QStringLiteral("Name"), { foShowInEditFormCaption });
        // The 64x64 maximum is what PhotoCard passes to the editor's Initialize.
        Photo = AddImageField(QStringLiteral("Photo"), QStringLiteral("Photo"), 64, 64);
    }
};

class unImageSubForm : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        Form = std::make_unique<TImageSubForm>();
        // The first argument selects the person placeholder, as PlaceholdersAndShownSize shows.
        Form->Initialize(true, 512, 512);
        // Each reported change raises Changes.
        Form->SetOnChange([this] { ++Changes; });
    }
    void TearDown() override
    {
        // The editor goes before the fixture's tear-down; Photos is only cleared, not freed here.
        Form.reset();
        Photos = nullptr;
        CardFixture::TearDown();
    }

    // Feeds the bytes from position 0 and tells whether the stream's
    // position came back.
    void Feed(const QByteArray& ABytes, bool AInform = true, int AWidth = 0, int AHeight = 0)
    {
        // A copy, because QBuffer needs a writable array.
        QByteArray bytes = ABytes;
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        Form->SetFromStream(stream, AInform, AWidth, AHeight);
        EXPECT_EQ(stream.pos(), 0);
    }

    void OpenPhotos()
    {
        // The extra reference keeps the table alive for the test.
        DataBase = Open();
        Photos = DataBase->CreateTable<PhotoTable>(QStringLiteral("P"), QStringLiteral("PhotoTest"), {});
        Photos->IncRefCount();
    }

    // A card of the photo table with the image editor bound to the photo.
    TEditForm* PhotoCard(TImageSubForm*& AEditor, TFieldControlOptions AOptions = {})
    {
        // The card is created with new and freed by closing it (OK or ForceClose, then Settle);
        // tests hold it through QPointer.
        auto* card = new TEditForm();
        card->Initialize(nullptr, Photos, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        card->AddWrapper(QStringLiteral("Main"));
        card->Wrapper()->AddEdit(Photos->Name);
        // Parented to the first tab's panel, so the card owns the editor.
        AEditor = new TImageSubForm(card->Tabs(0)->Panel());
        AEditor->Initialize(true, Photos->Photo->ImageMaxWidth(), Photos->Photo->ImageMaxHeight());
        // Binds the photo field to the editor; AOptions such as fcoForceRequired change how the
        // field is checked on apply.
        dynamic_cast<TCardFieldControls*>(card->FieldControls())
            ->Assoc(Photos->Photo, AEditor, nullptr, AOptions);
        return card;
    }

    // Returns an empty array when the record is not found or the field is empty.
    QByteArray StoredPhoto(const TID& AID)
    {
        TReadBracket read(Photos);
        QByteArray bytes;
        if (Photos->Locate(AID))
            bytes = Photos->Photo->GetAsStream();
        read.End();
        return bytes;
    }

    std::unique_ptr<TImageSubForm> Form;
    int Changes = 0;
    PhotoTable* Photos = nullptr;
};

TEST_F(unImageSubForm, SetFromStreamReducesOnlyWhatIsTooLarge)
{
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        int MaxWidth, MaxHeight; // given to the call (0: the form's 512 x 512)
        QSize Stored; // empty: the bytes kept as given
        bool Cropped;
        const char* Format; // "jpeg", "png" or "" (either)
    };
    // A picture exactly at the limits must come back untouched.
    const QByteArray exact = EncodeImage(TestPhoto(512, 512), "JPEG");
    const QByteArray photo = EncodeImage(TestPhoto(1024, 1024), "PNG");
    // Scaling keeps proportions: 400x100 with limit 200x100 halves to 200x50, and 3000x4 at 512
    // wide gives a height under one pixel, stored as 1. The output format follows the content
    // rather than the input: the photo given as PNG comes back as JPEG, and the flat picture given
    // as JPEG comes back as PNG.
    const Case cases[] = {
        { "exactly the limits", exact, 0, 0, QSize(), false, "" },
        { "twice as wide", EncodeImage(TestFlat(400, 100), "PNG"), 200, 100, QSize(200, 50), true, "" },
        { "very thin", EncodeImage(TestFlat(3000, 4), "PNG"), 0, 0, QSize(512, 1), true, "" },
        { "a photo keeps JPEG", photo, 0, 0, QSize(512, 512), true, "jpeg" },
        { "a flat picture keeps PNG", EncodeImage(TestFlat(1024, 1024), "JPEG"), 0, 0, QSize(512, 512), true,
            "png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh capture per case, so the counts below belong to this case alone.
        TTestLog log;
        MessageBox.Texts.clear();
        Changes = 0;
        Feed(c.Bytes, true, c.MaxWidth, c.MaxHeight);
        EXPECT_EQ(Changes, 1);
        const QStringList lines = log.Lines();
        // The Begin line carries the input's byte count.
        EXPECT_EQ(
            lines.filter(QStringLiteral("ImageSubForm.SetFromStream.Begin %1").arg(c.Bytes.size())).size(),
            1);
        EXPECT_EQ(lines.filter(QStringLiteral("ImageSubForm.SetFromStream.End")).size(), 1);
        EXPECT_EQ(lines.filter(QStringLiteral("ImageSubForm.SetFromStream.CropImageSize")).size(),
            c.Cropped ? 1 : 0);
        // An image that is not reduced keeps its exact bytes and shows no message.
        if (!c.Cropped) {
            EXPECT_EQ(Form->Stream(), c.Bytes);
            EXPECT_TRUE(MessageBox.Texts.empty());
            continue;
        }
        EXPECT_EQ(Decode(Form->Stream()).size(), c.Stored);
        // The NewSize line carries the stored byte count.
        EXPECT_EQ(
            lines.filter(QStringLiteral("ImageSubForm.SetFromStream.NewSize %1").arg(Form->Stream().size()))
                .size(),
            1);
        ASSERT_EQ(MessageBox.Texts.size(), 1u);
        // The message shows the call's limits where they are positive, otherwise the form's 512.
        const int limitW = c.MaxWidth > 0 ? c.MaxWidth : 512, limitH = c.MaxHeight > 0 ? c.MaxHeight : 512;
        EXPECT_EQ(MessageBox.Texts[0],
            MessageBoxText(QStringLiteral(
                "The picture is larger than the allowed size of %1x%2. It is scaled down proportionally to "
                "fit the allowed size")
                               .arg(limitW)
                               .arg(limitH)));
        if (QByteArray(c.Format) == "jpeg") {
            EXPECT_TRUE(IsJpeg(Form->Stream()));
        }
        if (QByteArray(c.Format) == "png") {
            EXPECT_TRUE(IsPng(Form->Stream()));
        }
    }
    // Without the message flag nothing is shown.
    MessageBox.Texts.clear();
    // The photo is still reduced, but no message is shown.
    Feed(photo, false);
    EXPECT_TRUE(MessageBox.Texts.empty());
}

TEST_F(unImageSubForm, LimitsNotPositiveMeanNoLimit)
{
    // Zero limits: a 3000x2000 picture is kept as given and no message is shown.
    Form->Initialize(false, 0, 0);
    const QByteArray big = EncodeImage(TestFlat(3000, 2000), "PNG");
    Feed(big);
    EXPECT_EQ(Form->Stream(), big);
    EXPECT_TRUE(MessageBox.Texts.empty());
    // One side bounded only.
    Feed(EncodeImage(TestFlat(400, 100), "PNG"), false, 200, 0);
    EXPECT_EQ(Decode(Form->Stream()).size(), QSize(200, 50));
}

TEST_F(unImageSubForm, NothingDecodableChangesNothing)
{
    const QByteArray good = EncodeImage(TestFlat(50, 40), "PNG");
    Feed(good);
    Changes = 0;
    // A PNG header alone, declaring 60000 x 60000, which the form refuses.
    const QByteArray refused = PngHeaderOnly(60000, 60000);
    for (const QByteArray& bytes :
        { QByteArray("no picture here"), QByteArray(), refused, good.left(good.size() / 3) }) {
        Feed(bytes);
        EXPECT_EQ(Form->Stream(), good);
        EXPECT_EQ(Changes, 0);
    }
}

TEST_F(unImageSubForm, ReadsFromThePositionAndRestoresIt)
{
    const QByteArray picture = EncodeImage(TestFlat(50, 40), "PNG");
    QByteArray bytes = QByteArray("HEAD") + picture;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    // Skips the four bytes of "HEAD"; the editor reads from the current position and stores only
    // the picture, then seeks back to 4.
    stream.seek(4);
    Form->SetFromStream(stream, false, 0, 0);
    EXPECT_EQ(stream.pos(), 4);
    EXPECT_EQ(Form->Stream(), picture);
}

TEST_F(unImageSubForm, MenuFollowsPictureAndReadOnly)
{
    struct Case
    {
        bool Picture, ReadOnly;
        bool Open, View, Clear;
        // Pointer to the member action expected as the menu default.
        QAction* TImageSubForm::*Default;
    };
    // Choose is enabled only when writable; View only with a picture; Clear only with a picture
    // and writable; the default is Choose without a picture and View with one.
    const Case cases[] = {
        { false, false, true, false, false, &TImageSubForm::miOpen },
        { false, true, false, false, false, &TImageSubForm::miOpen },
        { true, false, true, true, true, &TImageSubForm::miView },
        { true, true, false, true, false, &TImageSubForm::miView },
    };
    const QByteArray picture = EncodeImage(TestFlat(50, 40), "PNG");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Picture << c.ReadOnly);
        // Each case starts writable and empty, so the previous case's picture does not carry over.
        Form->SetReadOnly(false);
        Form->ClearClick();
        if (c.Picture)
            Feed(picture);
        Form->SetReadOnly(c.ReadOnly);
        EXPECT_EQ(Form->miOpen->isEnabled(), c.Open);
        EXPECT_EQ(Form->miView->isEnabled(), c.View);
        EXPECT_EQ(Form->miClear->isEnabled(), c.Clear);
        EXPECT_EQ(Form->PopupMenu()->defaultAction(), (*Form).*c.Default);
        EXPECT_EQ(Form->ShowsPlaceholder(), !c.Picture);
    }
    EXPECT_EQ(Form->miOpen->text(), GetLocalizedString({ u"Choose...", u"Выбрать..." }));
    EXPECT_EQ(Form->miView->text(), GetLocalizedString({ u"View", u"Просмотр" }));
    EXPECT_EQ(Form->miClear->text(), GetLocalizedString({ u"Clear", u"Очистить" }));
    EXPECT_TRUE(Form->N3->isSeparator());
    EXPECT_EQ(Form->toolTip(),
        GetLocalizedString({ u"Click to choose a picture...", u"Нажмите, чтобы выбрать изображение..." }));
    EXPECT_EQ(Form->cursor().shape(), Qt::PointingHandCursor);
    // The editor's default size.
    EXPECT_EQ(Form->size(), QSize(274, 248));
}

TEST_F(unImageSubForm, ClickChoosesOrViews)
{
    // The scripted dialog records each request and returns Answer; with none set, the first click
    // acts as a cancel.
    TScriptedFileDialog dialog;
    TFixedWorkArea workArea;
    TScreenServiceGuard guard(&workArea);
    // No picture: a click chooses; cancelled changes nothing.
    QTest::mouseClick(Form.get(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(dialog.Requests.size(), 1);
    EXPECT_EQ(dialog.Requests[0].Filters,
        QStringList({ QStringLiteral("Pictures (*.bmp *.jpeg *.jpg *.jpe *.jfif *.png)") }));
    EXPECT_EQ(Changes, 0);

    // A chosen file larger than the limits comes in reduced, with the message.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(TestFlat(1024, 600).save(path));
    dialog.Answer = QStringList { path };
    QTest::mouseClick(Form.get(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(Changes, 1);
    // 1024x600 against the 512 limit halves to 512x300.
    EXPECT_EQ(Decode(Form->Stream()).size(), QSize(512, 300));
    EXPECT_EQ(MessageBox.Texts.size(), 1u);

    // With a picture a click views it.
    QTest::mouseClick(Form.get(), Qt::LeftButton, {}, QPoint(100, 100));
    // The dialog was not asked again; the click opened the viewer instead.
    EXPECT_EQ(dialog.Requests.size(), 2);
    ASSERT_EQ(UserSessionFormCount(), 1);
    auto* viewer = qobject_cast<TImageForm*>(UserSessionForms()[0].Form.data());
    ASSERT_TRUE(viewer);
    // The title starts with the localized View caption and the pixel size.
    EXPECT_TRUE(viewer->windowTitle().startsWith(
        GetLocalizedString({ u"View", u"Просмотр" }) + QStringLiteral("   512x300   ")));
    viewer->close();
}

TEST_F(unImageSubForm, PlaceholdersAndShownSize)
{
    // Names match regardless of case; an unknown name gives a null image.
    EXPECT_FALSE(ImagePlaceholder(QStringLiteral("noimageperson")).isNull());
    EXPECT_FALSE(ImagePlaceholder(QStringLiteral("NOIMAGEANY")).isNull());
    EXPECT_TRUE(ImagePlaceholder(QStringLiteral("Other")).isNull());
    const QImage person = Form->ShownImage();
    // Initializing with false switches to the other placeholder.
    Form->Initialize(false, 512, 512);
    EXPECT_NE(Form->ShownImage(), person);
    EXPECT_EQ(Form->ShownImage(), ImagePlaceholder(QStringLiteral("NoImageAny")));

    // A small picture keeps its size, centred; a large one shrinks to the
    // box inside the padding, also after a resize.
    Feed(EncodeImage(TestFlat(100, 50), "PNG"));
    // A 100x50 picture is centred in 274x248: (274 - 100) / 2 = 87 and (248 - 50) / 2 = 99.
    EXPECT_EQ(Form->ShownRect(), QRect(87, 99, 100, 50));
    Feed(EncodeImage(TestFlat(500, 250), "PNG"));
    // 500x250 is fitted to a width of 272 inside the padding, with height 136; after a resize to
    // 400x300 it becomes 398x199.
    EXPECT_EQ(Form->ShownRect().size(), QSize(272, 136));
    Form->resize(400, 300);
    EXPECT_EQ(Form->ShownRect().size(), QSize(398, 199));
}

TEST_F(unImageSubForm, StoredPictureThatCannotLoadGoesToTheHandler)
{
    OpenPhotos();
    std::vector<QString> handled;
    // Collects what() of each handled exception; the previous handler is restored below.
    const TExceptionHandler before
        = SetExceptionHandler([&](const std::exception& e) { handled.push_back(e.what()); });
    TID id;
    {
        TUpdateBracket update(Photos);
        Photos->Append();
        Photos->Photo->SetAsStream(QByteArray("broken picture bytes"));
        Photos->Post();
        id = Photos->Cur();
        update.End();
    }
    {
        TReadBracket read(Photos);
        ASSERT_TRUE(Photos->Locate(id));
        // The bad bytes are reported once to the handler instead of being thrown, and the editor
        // keeps them as its value.
        Form->ShowValues(Photos->Photo);
        read.End();
    }
    SetExceptionHandler(before);
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_TRUE(Form->HasValue());
    EXPECT_EQ(Form->Stream(), QByteArray("broken picture bytes"));
    // Still usable.
    Feed(EncodeImage(TestFlat(20, 20), "PNG"));
    EXPECT_FALSE(Form->ShownImage().isNull());
}

TEST_F(unImageSubForm, ThroughTheCard)
{
    OpenPhotos();
    TScriptedFileDialog dialog;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(TestFlat(60, 40).save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 60x40 fits the field's 64x64 limit, so the file's bytes should be stored unchanged.
    const QByteArray bytes = file.readAll();
    dialog.Answer = QStringList { path };

    // Choose, OK: the transaction file holds the picture.
    TImageSubForm* editor = nullptr;
    QPointer<TEditForm> card = PhotoCard(editor);
    card->ExecuteAdd(TAddFormParams::Create(Photos), QStringLiteral("Photo"));
    const TID id = card->RecordID();
    // Choose goes through the scripted dialog, which answers with the file.
    editor->miOpen->trigger();
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    TQelTransaction transaction;
    // The newest data file holds the transaction; the photo is saved in it as hex text.
    transaction.LoadFromFile(DataPath() + DataFiles().last());
    QByteArray stored;
    ASSERT_TRUE(
        TQelCustomBlobField::TryHexToBytes(transaction.Data()->FirstKnot()->ReadStr(u"Photo"), stored));
    EXPECT_EQ(stored, bytes);
    EXPECT_EQ(StoredPhoto(id), bytes);

    // Clear, OK: the field is empty.
    card = PhotoCard(editor);
    card->ExecuteEdit(TEditFormParams::Create(Photos, id), QStringLiteral("Photo"));
    EXPECT_EQ(editor->Stream(), bytes);
    // Clearing and pressing OK empties the stored field.
    editor->miClear->trigger();
    card->OKButton()->click();
    Settle();
    EXPECT_TRUE(card.isNull());
    EXPECT_TRUE(StoredPhoto(id).isEmpty());

    // A required picture missing stops the apply.
    card = PhotoCard(editor, { fcoForceRequired });
    card->ExecuteEdit(TEditFormParams::Create(Photos, id), QStringLiteral("Photo"));
    // With the field forced required and the picture cleared before, applying throws and the card
    // stays open until force-closed.
    EXPECT_ANY_THROW(card->ApplyValues());
    EXPECT_FALSE(card.isNull());
    card->ForceClose();
    Settle();
}

TEST_F(unImageSubForm, Pictures)
{
    Form->resize(274, 248);
    // Shots of the person placeholder, the generic placeholder and a loaded picture.
    EXPECT_TRUE(SaveShot(Form->grab().toImage(), QStringLiteral("image-editor-person.png")));
    Form->Initialize(false, 512, 512);
    EXPECT_TRUE(SaveShot(Form->grab().toImage(), QStringLiteral("image-editor-any.png")));
    Feed(EncodeImage(TestPhoto(400, 300), "JPEG"));
    EXPECT_TRUE(SaveShot(Form->grab().toImage(), QStringLiteral("image-editor-picture.png")));
}

} // namespace
