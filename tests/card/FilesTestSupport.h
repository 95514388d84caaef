// The fixture of the attached-files panel tests: the card fixture's real
// database folder with the "FileServer" rights switchable, a panel on a
// record of the card test table, and scripted dialogs, message box, file
// dialog and launcher.
#pragma once

#include "card/CardTestSupport.h"
#include "card/ImageTestSupport.h"
#include "card/base/unFiles.h"
#include "card/unFilesSubForm.h"
#include "common/cuUiServices.h"
#include "model/unGen.h"
#include "model/unModelTables.h"
#include "shell/base/cuStringForm.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <optional>

// Every right; "FileServer" read and write switchable.
class TFilesTestSession : public TCardTestSession
{
public:
    // Tests clear these to take the file-server right away; these two overloads answer true only
    // for the item "FileServer" while its flag is set, and false for any other item name.
    bool FileRead = true;
    bool FileWrite = true;
    using TCardTestSession::HasReadAccess;
    using TCardTestSession::HasWriteAccess;
    bool HasReadAccess(const QString& AItemName) const override
    {
        return FileRead && AItemName == QLatin1String("FileServer");
    }
    bool HasWriteAccess(const QString& AItemName) const override
    {
        return FileWrite && AItemName == QLatin1String("FileServer");
    }
};

// Records the addresses the desktop is asked to open.
class TRecordingLauncher : public IShellLauncher
{
public:
    // Swaps itself in as the process-wide launcher and restores the previous one on destruction.
    // Nested recorders must therefore be destroyed in reverse order of creation.
    TRecordingLauncher() { FBefore = SetShellLauncher(this); }
    ~TRecordingLauncher() override { SetShellLauncher(FBefore); }
    bool OpenUrl(const QUrl& AUrl) override
    {
        // Only records the address and reports success, so nothing is opened and tests can inspect
        // Opened.
        Opened.append(AUrl);
        return true;
    }
    QList<QUrl> Opened;

private:
    IShellLauncher* FBefore = nullptr;
};

// Answers the string dialogs (TStringForm) in order: a text is typed and
// OK pressed, nullopt cancels. Texts seen are kept (caption, label, prefill).
class TStringDialogScript : public QObject
{
public:
    // The timer keeps firing inside the modal dialog's own event loop. Every 5 ms it checks the
    // active modal widget, so answers follow the order in which the dialogs appear.
    explicit TStringDialogScript(std::deque<std::optional<QString>> AAnswers)
        : FAnswers(std::move(AAnswers))
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start();
    }
    QStringList Seen;

private:
    void Poll()
    {
        auto* form = qobject_cast<TStringForm*>(QApplication::activeModalWidget());
        // FLast stops one dialog from being answered twice before it closes. Being a QPointer, it
        // turns null once that form is deleted, so a later form at the same address still counts
        // as new.
        if (!form || form == FLast)
            return;
        FLast = form;
        // One entry per dialog, as title|label|prefill. For example, title "T", label "L" and an
        // empty edit give "T|L|".
        Seen.append(form->windowTitle() + u'|' + form->lb1->text() + u'|' + form->ed1->text());
        // Once the answers run out, every further string dialog is cancelled.
        if (FAnswers.empty()) {
            form->done(mrCancel);
            return;
        }
        const std::optional<QString> answer = FAnswers.front();
        FAnswers.pop_front();
        if (!answer) {
            form->done(mrCancel);
            return;
        }
        // The text is typed and OK is clicked, rather than calling done(), so the form closes the
        // way a user's OK would close it.
        form->ed1->setText(*answer);
        form->btOK->click();
    }
    std::deque<std::optional<QString>> FAnswers;
    QPointer<TStringForm> FLast;
    QTimer FTimer;
};

class FilesFixture : public CardFixture
{
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        // The hooks and the session getter are set before OpenDataBase, so they are in place while
        // the database opens. The record is added before HOME is redirected.
        InstallModelTestHooks(&Files);
        TableHooks().UserSession = [this]() -> IQelUserSession* { return &Files; };
        OpenDataBase();
        RecordID = AddRecord(QStringLiteral("Room"));
        ASSERT_TRUE(Home.isValid());
        // Both values are saved before being overwritten, so TearDown can restore them.
        FHomeBefore = qgetenv("HOME");
        FConfigBefore = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", Home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (Home.path() + QStringLiteral("/config")).toUtf8());
    }
    void TearDown() override
    {
        // The panel is destroyed first, before the files sub-form finalization and before the card
        // fixture tears down the database the panel was built on.
        Panel.reset();
        FinalizeFilesSubForms();
        // HOME is always put back, even as an empty value. XDG_CONFIG_HOME is unset instead when
        // it was empty, because qgetenv cannot tell an unset variable from an empty one.
        qputenv("HOME", FHomeBefore);
        if (FConfigBefore.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", FConfigBefore);
        CardFixture::TearDown();
    }

    // Returns null if the slot holds a table of another type; each caller asserts it is non-null.
    TGenTable* Gen() { return dynamic_cast<TGenTable*>(DataBase->Table(&GenTableSlot)); }
    // Edits the first row of the gen table inside an update bracket. If the ASSERT_NE fails it
    // returns from this void helper early, leaving the setting unchanged.
    void SetStoreMode(int AMode)
    {
        TGenTable* gen = Gen();
        ASSERT_NE(gen, nullptr);
        TUpdateBracket update(gen);
        gen->First();
        gen->Edit();
        gen->AttachedFiles.StoreMode->SetValue(AMode);
        gen->Post();
        update.End();
    }
    void SetShellViewFileExts(const QString& AExts)
    {
        TGenTable* gen = Gen();
        ASSERT_NE(gen, nullptr);
        TUpdateBracket update(gen);
        gen->First();
        gen->Edit();
        gen->FieldByName(QStringLiteral("ShellViewFileExts"))->SetAsVariant(AExts);
        gen->Post();
        update.End();
    }

    // The trailing slash lets file names be appended directly. For example, a database path of
    // /tmp/db gives /tmp/db/CardTestFiles/.
    QString StoreFolder() const
    {
        return QDir(DataBase->Path()).filePath(QStringLiteral("CardTestFiles")) + u'/';
    }
    // The same string is passed to the panel as NamePrefix, so stored names of this record start
    // with it.
    QString Prefix() const { return RecordID + u'-'; }

    // A panel on the record: cells from ACells ("Passport;Contract": the
    // enabled cells in order), level-up bar and scan button as the card has.
    TCardFilesSubForm* MakePanel(const QStringList& ACells = {}, bool AShow = true)
    {
        TFilesSubFormParams params;
        params.Table = Table;
        params.RecordID = RecordID;
        params.InfoText = QStringLiteral("Files attached to this record.");
        params.UseCells = true;
        params.ShowLevelUpButton = true;
        params.ShowScanButton = true;
        // For {"Passport","Contract"} this builds a FileCellsMeta element holding two Cell
        // elements, each enabled with MaxCount 1. With no cells it yields an empty element.
        QString meta = QStringLiteral("<FileCellsMeta>");
        for (const QString& caption : ACells)
            meta += QStringLiteral("<Cell Enabled=\"1\" Caption=\"%1\" MaxCount=\"1\"/>").arg(caption);
        params.FileCellsMeta = meta + QStringLiteral("</FileCellsMeta>");
        params.NamePrefix = Prefix();
        // This relative path matches the folder StoreFolder returns under the database path.
        params.Path = QStringLiteral("CardTestFiles/");
        params.OnBeforeChange = [this] { ++BeforeChangeCount; };
        // Assigning to Panel destroys any panel made earlier in the same test.
        Panel = std::make_unique<TCardFilesSubForm>(nullptr, params);
        Panel->resize(640, 420);
        // With AShow false the panel stays hidden and SetFormShowing is never called.
        if (AShow) {
            Panel->show();
            Panel->SetFormShowing(true);
        }
        return Panel.get();
    }

    // A file outside the store.
    QString Source(const QString& AName, const QByteArray& AData)
    {
        QDir().mkpath(Sources.path());
        const QString name = Sources.filePath(AName);
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write(AData);
        return name;
    }
    // A file put straight into the store (plain).
    QString Stored(const QString& AName, const QByteArray& AData, const QString& ASub = QString())
    {
        // ASub is appended as given, so a sub-folder must end in '/': "Sub/" gives
        // CardTestFiles/Sub/name.
        const QString folder = StoreFolder() + ASub;
        QDir().mkpath(folder);
        QFile file(folder + AName);
        file.open(QIODevice::WriteOnly);
        file.write(AData);
        return folder + AName;
    }
    // The plain content of a stored file.
    QByteArray Content(const QString& AStoredName)
    {
        // Decodes into one fixed file under Sources, so each call overwrites the previous result.
        const QString out = Sources.filePath(QStringLiteral("decoded.out"));
        CopyFileDecode(*DataBase, StoreFolder() + AStoredName, out);
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Entries come sorted by name. Hidden files are left out because QDir::Hidden is not
    // requested.
    QStringList StoreNames(const QString& ASub = QString())
    {
        return QDir(StoreFolder() + ASub)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }
    QStringList Captions()
    {
        QStringList captions;
        for (int row = 0; row < Panel->Model()->Count(); ++row)
            captions.append(Panel->Model()->Item(row)->Caption);
        return captions;
    }
    void SelectCaptions(const QStringList& ACaptions)
    {
        QList<int> rows;
        // After the selection changes, UpdateActions brings the panel's action states in line with
        // it.
        for (const QString& caption : ACaptions)
            rows.append(Panel->RowOfCaption(caption));
        Panel->SelectRows(rows);
        Panel->UpdateActions();
    }
    static QByteArray Png(int AWidth, int AHeight, QColor AColor = Qt::red)
    {
        QImage image(AWidth, AHeight, QImage::Format_RGB32);
        image.fill(AColor);
        // some detail so that the encoders have work
        for (int y = 0; y < AHeight; y += 7)
            for (int x = 0; x < AWidth; x += 5)
                image.setPixel(x, y, qRgb((x * 13) % 256, (y * 7) % 256, (x + y) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // A picture that compresses badly (a smaller copy is smaller).
    static QByteArray Noise(int AWidth, int AHeight)
    {
        QImage image(AWidth, AHeight, QImage::Format_RGB32);
        // A fixed seed with the linear congruential step gives the same bytes on every run.
        // Unsigned multiplication wraps by definition, and seed >> 8 leaves a 24-bit colour.
        quint32 seed = 12345;
        for (int y = 0; y < AHeight; ++y)
            for (int x = 0; x < AWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                image.setPixel(x, y, seed >> 8);
            }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // The hooks installed in SetUp point at this session, so it must outlive the panel and the
    // database.
    TFilesTestSession Files;
    TID RecordID;
    std::unique_ptr<TCardFilesSubForm> Panel;
    // Sources holds files outside the store and the decoded output. Home stands in for HOME and
    // the config folder.
    QTemporaryDir Sources;
    QTemporaryDir Home;
    int BeforeChangeCount = 0;

private:
    QByteArray FHomeBefore;
    QByteArray FConfigBefore;
};
