/*
 * Tests the shell helpers: reading file URLs, putting file lists on the clipboard and taking them
 * back, showing a file in the desktop file manager, and the file context menu. The fixture
 * installs a recording launcher with SetShellLauncher, so fallbacks are recorded and no desktop
 * program starts; TearDown restores the launcher and clears any bus address a test set. Tests that
 * need D-Bus start a private dbus-daemon through TPrivateBus and pass its address to
 * SetShellBusAddress before calling ShowInExplorer. A fake file manager served on that bus records
 * each ShowItems call. Menu tests arm ChooseInPopup before ShowShellContextMenu, and the checks
 * that follow the call rely on it returning only after the menu has closed.
 */
#include "common/ui/cuShellUtils.h"

#include "common/cuLocalization.h"
#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include "support/TestUtils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The bus name Serve claims and StopServing releases; whether it has an owner decides whether
// ShowInExplorer asks the file manager or falls back to the launcher.
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// Records what the desktop would open.
class TLauncherRecorder : public IShellLauncher
{
public:
    // Every URL handed to the launcher, in call order; tests clear it between steps. OpenUrl
    // always reports success, so a fallback counts as done.
    QList<QUrl> Urls;
    bool OpenUrl(const QUrl& url) override
    {
        Urls << url;
        return true;
    }
};

// The file manager's bus interface, answering nothing but recording.
class TFakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Accumulates across calls until a test clears it; StartupId keeps only the last value.
    QStringList Uris;
    QString StartupId;
public slots:
    // Exported by Serve through ExportAllSlots, so it answers the ShowItems method of the
    // interface named in Q_CLASSINFO.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Uris << uris;
        StartupId = startupId;
    }
};

// A private session bus: a dbus-daemon of its own with a configuration in
// a temporary folder; with a service folder, the file manager is
// activatable (its program does nothing).
class TPrivateBus
{
public:
    // Address stays empty if the daemon does not start within 60 s or prints no line; the tests
    // assert on that before going on.
    explicit TPrivateBus(bool activatableFileManager)
    {
        QDir dir(FDir.path());
        QString services;
        // The service file lets the bus activate the name, but its program is /bin/false, so it
        // exits at once and the name never gets an owner that answers.
        if (activatableFileManager) {
            dir.mkdir(QStringLiteral("services"));
            WriteText(dir.filePath(QStringLiteral("services/fm.service")),
                "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/bin/false\n");
            services
                = QStringLiteral("<servicedir>%1</servicedir>").arg(dir.filePath(QStringLiteral("services")));
        }
        // The socket goes in the temporary folder, and the policy lets any test connection own
        // names and send to any destination.
        const QString config = QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>%2"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                                   .arg(FDir.path(), services);
        WriteText(dir.filePath(QStringLiteral("bus.conf")), config.toUtf8());
        // --nofork keeps the daemon as this QProcess's child, so the destructor can terminate it;
        // --print-address=1 writes the bus address on standard output.
        FDaemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + dir.filePath(QStringLiteral("bus.conf")),
                QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!FDaemon.waitForStarted(60000))
            return;
        // Polls in 50 ms steps until a whole line is ready, the deadline passes or the daemon
        // exits; on failure readLine returns nothing and Address stays empty.
        const QDeadlineTimer deadline(60000);
        while (!FDaemon.canReadLine() && !deadline.hasExpired() && FDaemon.state() == QProcess::Running)
            FDaemon.waitForReadyRead(50);
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~TPrivateBus()
    {
        // Qt reuses a named connection while it exists, so dropping it here makes the next private
        // bus get a fresh connection under the same name instead of one to a dead daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        FDaemon.terminate();
        FDaemon.waitForFinished(3000);
    }

    // Serves the fake file manager on the bus.
    bool Serve(TFakeFileManager& manager)
    {
        // The same connection name as StopServing and the destructor, so all three act on one
        // connection. The object is registered before the name, so the path exists once the name
        // becomes visible.
        QDBusConnection bus = QDBusConnection::connectToBus(Address, QStringLiteral("fake-file-manager"));
        return bus.isConnected()
            && bus.registerObject(
                QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots)
            && bus.registerService(kFileManager);
    }
    void StopServing()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(Address, QStringLiteral("fake-file-manager"));
        bus.unregisterService(kFileManager);
    }

    QString Address;

private:
    // ASSERT_TRUE in this void helper returns only from WriteText; the constructor goes on and
    // starts the daemon anyway.
    static void WriteText(const QString& file, const QByteArray& text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Declared before FDaemon, so it is destroyed after it: the folder holding the socket and
    // configuration is removed only once the daemon is gone.
    QTemporaryDir FDir;
    QProcess FDaemon;
};

class cuShellUtils : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetShellLauncher returns the launcher it replaces; TearDown puts it back.
        FBefore = SetShellLauncher(&FLauncher);
        // The menu checks compare item texts such as "Open" and "Show in folder", so the English
        // texts must be active.
        Localization().SetActiveLanguage(LangEnglishUS);
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        SetShellLauncher(FBefore);
        SetShellBusAddress(QString());
    }
    // Writes a one-byte file; with executable the owner execute bits are added, which the
    // executable menu test relies on.
    QString MakeFile(const QString& name, bool executable = false)
    {
        const QString path = FDir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return path;
    }
    TLauncherRecorder FLauncher;
    IShellLauncher* FBefore = nullptr;
    QTemporaryDir FDir;
};

// Chooses the menu item with the text once the popup menu shows.
void ChooseInPopup(const QString& text, QStringList* items = nullptr)
{
    // Parented to the application so it outlives this call. It polls every 10 ms until a popup is
    // active and deletes itself only then; if no popup ever appears it keeps polling.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text, items]() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* a : menu->actions()) {
            // Each action's text is recorded, with " (disabled)" appended for disabled ones, so
            // tests can check both which items exist and their state.
            if (items)
                *items << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            if (a->text() == text)
                menu->setActiveAction(a);
        }
        // An empty text, or a text matching no item, closes the menu without choosing anything;
        // otherwise Return triggers the item made active above.
        if (text.isEmpty() || !menu->activeAction())
            menu->close();
        else
            QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start(10);
}

} // namespace

TEST(cuShellUtilsPure, FileUrlToPath)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("file:///home/anna/Documents"), QStringLiteral("/home/anna/Documents/") },
        { QStringLiteral("file:///home/anna/My%20Files/"), QStringLiteral("/home/anna/My Files/") },
        { QStringLiteral("file:///srv/a%23b%25c"), QStringLiteral("/srv/a#b%c/") },
        { QStringLiteral("file:///srv/%D0%94%D0%BE%D0%B3%D0%BE%D0%B2%D0%BE%D1%80"),
            QStringLiteral("/srv/Договор/") },
        { QStringLiteral("file:///srv/Счета"), QStringLiteral("/srv/Счета/") },
        { QStringLiteral("FILE:///tmp"), QStringLiteral("/tmp/") },
        { QStringLiteral("file:///"), QStringLiteral("/") },
        { QStringLiteral("file://host/share"), QStringLiteral("file://host/share") },
        { QStringLiteral("https://example.org/a%20b"), QStringLiteral("https://example.org/a%20b") },
        { QStringLiteral("/home/anna"), QStringLiteral("/home/anna") },
        { QString(), QString() },
    };
    for (const auto& [text, path] : cases)
        EXPECT_EQ(FileUrlToPath(text), path) << text.toStdString();
}

TEST(cuShellUtilsPure, FileListRoundTripKeepsEveryName)
{
    const QStringList files = {
        QStringLiteral("/home/anna/My Files/price list.ods"),
        QStringLiteral("/srv/Договор №5.odt"),
        QStringLiteral("/srv/100% done.txt"),
        QStringLiteral("/srv/#1 #2.txt"),
        QStringLiteral("/srv/two\nlines.txt"),
        QStringLiteral("/srv/%20literal.txt"),
    };
    // Each check runs for a copy and for a cut, since the cut marker and the first line of the
    // GNOME block differ.
    for (bool cut : { false, true }) {
        QMimeData data;
        FilesToMimeData(files, cut, data);
        EXPECT_TRUE(data.hasFormat(QStringLiteral("text/uri-list")));
        EXPECT_EQ(data.hasFormat(QStringLiteral("application/x-kde-cutselection")), cut);
        const QByteArray gnome = data.data(QStringLiteral("x-special/gnome-copied-files"));
        EXPECT_TRUE(gnome.startsWith(cut ? "cut\nfile:///" : "copy\nfile:///")) << gnome.constData();
        // The GNOME block is the verb line followed by the URLs with no newline after the last
        // one: for 6 files that is "copy\n" plus 5 separators, 6 newlines. The name containing a
        // newline must therefore be percent-encoded, or the count would be 7.
        EXPECT_EQ(gnome.count('\n'), files.size()) << "one address a line";
        // Each uri-list entry ends in CRLF, so there are as many CRLF pairs as files.
        EXPECT_EQ(data.data(QStringLiteral("text/uri-list")).count("\r\n"), files.size());

        QStringList back;
        // Starts as the opposite of cut, so the check below proves MimeDataToFiles wrote it.
        bool wasCut = !cut;
        EXPECT_TRUE(MimeDataToFiles(data, back, &wasCut));
        EXPECT_EQ(back, files);
        EXPECT_EQ(wasCut, cut);

        // The gnome list alone reads the same.
        QMimeData gnomeOnly;
        // With only the GNOME format present, the decoder must read the cut flag and the names
        // from that block alone.
        gnomeOnly.setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
        back.clear();
        EXPECT_TRUE(MimeDataToFiles(gnomeOnly, back, &wasCut));
        EXPECT_EQ(back, files);
        EXPECT_EQ(wasCut, cut);
    }
}

TEST(cuShellUtilsPure, DecoderTakesOnlyLocalFiles)
{
    QMimeData data;
    // Only the localhost and host-less file URLs count. The comment line, the web URL, the file
    // URL with another host, the mailto address, the blank line and the 1100-character name are
    // all dropped, and the last entry is read even without a closing CRLF.
    data.setData(QStringLiteral("text/uri-list"),
        "# a comment\r\nhttps://example.org/a.txt\r\nfile://otherhost/srv/x\r\n"
        "file://localhost/srv/local.txt\r\nmailto:a@b.c\r\nfile:///srv/ok.txt\r\n\r\n"
        "file:///srv/"
            + QByteArray(1100, 'n') + "\r\nfile:///srv/last.txt");
    // Starts with "kept" to show that MimeDataToFiles appends to the list rather than replacing
    // it.
    QStringList files { QStringLiteral("kept") };
    EXPECT_TRUE(MimeDataToFiles(data, files));
    EXPECT_EQ(files,
        (QStringList { QStringLiteral("kept"), QStringLiteral("/srv/local.txt"),
            QStringLiteral("/srv/ok.txt"), QStringLiteral("/srv/last.txt") }))
        << "a name above 1,024 characters is skipped, never cut";

    QMimeData web;
    web.setData(QStringLiteral("text/uri-list"), "http://example.org/\r\n");
    // The plain text is a valid path, yet the result is false: with a uri-list holding no local
    // file, the text is not used.
    web.setText(QStringLiteral("/srv/ok.txt"));
    files.clear();
    EXPECT_FALSE(MimeDataToFiles(web, files));
    EXPECT_TRUE(files.isEmpty());
    QMimeData empty;
    EXPECT_FALSE(MimeDataToFiles(empty, files));
}

TEST_F(cuShellUtils, ClipboardRoundTrip)
{
    const QStringList files
        = { MakeFile(QStringLiteral("a b.txt")), MakeFile(QStringLiteral("Счёт #1 100%.txt")) };
    // true asks for a cut, which the KDE cut marker records as "1".
    CopyFilesToClipboard(files, true);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("application/x-kde-cutselection")), "1");
    QStringList back;
    EXPECT_TRUE(PasteFilesFromClipboard(back));
    EXPECT_EQ(back, files);

    // Replacing the clipboard with plain text leaves no file list, so pasting fails and leaves the
    // list empty.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    back.clear();
    EXPECT_FALSE(PasteFilesFromClipboard(back));
    EXPECT_TRUE(back.isEmpty());
}

TEST_F(cuShellUtils, ShowInExplorerAsksTheFileManagerOnTheBus)
{
    // Without a service folder, the only owner of the file manager name is the fake served below.
    TPrivateBus bus(false);
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    SetShellBusAddress(bus.Address);
    TFakeFileManager manager;
    ASSERT_TRUE(bus.Serve(manager));

    const QString file = MakeFile(QStringLiteral("Отчёт за май.pdf"));
    EXPECT_TRUE(ShowInExplorer(file, false));
    // ShowItems arrives asynchronously; qWaitFor spins the event loop so the fake's connection can
    // deliver it.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !manager.Uris.isEmpty(); }, 5000));
    EXPECT_EQ(manager.Uris, QStringList { QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) });
    // FileUrlToPath appends a slash even to a file's URL, hence the expected trailing slash.
    EXPECT_EQ(FileUrlToPath(manager.Uris.value(0)), file + QLatin1Char('/'));

    // A folder with a trailing "/" shows the folder itself.
    manager.Uris.clear();
    // A folder path with a trailing slash shows the folder itself; the URL sent carries no slash.
    EXPECT_TRUE(ShowInExplorer(FDir.path() + QLatin1Char('/'), true));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !manager.Uris.isEmpty(); }, 5000));
    EXPECT_EQ(manager.Uris, QStringList { QUrl::fromLocalFile(FDir.path()).toString(QUrl::FullyEncoded) });

    // Missing paths, and a file asked for as a folder and back: nothing called.
    manager.Uris.clear();
    // Missing paths, a file asked for as a folder, a folder asked for as a file, and an empty path
    // all return false.
    EXPECT_FALSE(ShowInExplorer(FDir.filePath(QStringLiteral("missing.txt")), false));
    EXPECT_FALSE(ShowInExplorer(FDir.filePath(QStringLiteral("missing")), true));
    EXPECT_FALSE(ShowInExplorer(file, true));
    EXPECT_FALSE(ShowInExplorer(FDir.path(), false));
    EXPECT_FALSE(ShowInExplorer(QString(), false));
    // Calls reach the file manager in the order they were sent: once a later
    // good request has arrived, any call of the refused ones would have too.
    EXPECT_TRUE(ShowInExplorer(FDir.path() + QLatin1Char('/'), true));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !manager.Uris.isEmpty(); }, 5000));
    EXPECT_EQ(manager.Uris, QStringList { QUrl::fromLocalFile(FDir.path()).toString(QUrl::FullyEncoded) });
    manager.Uris.clear();
    EXPECT_TRUE(FLauncher.Urls.isEmpty());

    // Without the service the launcher opens the containing folder.
    bus.StopServing();
    EXPECT_TRUE(ShowInExplorer(file, false));
    // Once the name has no owner, the launcher opens the file's containing folder, in canonical
    // form.
    EXPECT_EQ(FLauncher.Urls, QList<QUrl> { QUrl::fromLocalFile(QDir(FDir.path()).canonicalPath()) });
    // The name has no owner any more: nothing can be routed to the manager.
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.Uris.isEmpty());
}

TEST_F(cuShellUtils, AnActivatableFileManagerIsAskedWithoutWaiting)
{
    // The name has no owner but can be activated. ShowInExplorer still counts this as a file
    // manager and sends the request without waiting for its program, which never answers, so the
    // launcher is not used.
    TPrivateBus bus(true);
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    SetShellBusAddress(bus.Address);
    EXPECT_TRUE(ShowInExplorer(MakeFile(QStringLiteral("a.txt")), false));
    EXPECT_TRUE(FLauncher.Urls.isEmpty());
}

TEST_F(cuShellUtils, WithoutABusTheLauncherOpensTheFolder)
{
    // The address names a socket that does not exist, so connecting fails and the launcher takes
    // over.
    SetShellBusAddress(QStringLiteral("unix:path=") + FDir.filePath(QStringLiteral("no-bus")));
    const QString sub = FDir.filePath(QStringLiteral("sub dir"));
    ASSERT_TRUE(QDir().mkpath(sub));
    // Even for a folder without a trailing slash, the launcher gets the containing folder, not the
    // folder itself.
    EXPECT_TRUE(ShowInExplorer(sub, true));
    EXPECT_EQ(FLauncher.Urls, QList<QUrl> { QUrl::fromLocalFile(QDir(FDir.path()).canonicalPath()) });
}

TEST_F(cuShellUtils, WithoutASessionBusNoBusIsLaunched)
{
    // Each test runs in a process of its own: the session bus is not yet
    // connected here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    qputenv("XDG_RUNTIME_DIR", FDir.path().toUtf8());
    EXPECT_TRUE(ShowInExplorer(MakeFile(QStringLiteral("a.txt")), false));
    EXPECT_EQ(FLauncher.Urls, QList<QUrl> { QUrl::fromLocalFile(QDir(FDir.path()).canonicalPath()) });
}

TEST_F(cuShellUtils, ContextMenuActions)
{
    // No bus, so "Show in folder" falls back to the launcher and can be recorded.
    SetShellBusAddress(QStringLiteral("unix:path=") + FDir.filePath(QStringLiteral("no-bus")));
    const QString file = MakeFile(QStringLiteral("notes.txt"));
    QStringList items;
    ChooseInPopup(QStringLiteral("Open"), &items);
    ShowShellContextMenu(nullptr, file, QPoint(10, 10));
    // The menu for a plain file offers exactly these three items, in this order, all enabled.
    EXPECT_EQ(items,
        (QStringList { QStringLiteral("Open"), QStringLiteral("Show in folder"), QStringLiteral("Copy") }));
    EXPECT_EQ(FLauncher.Urls, QList<QUrl> { QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath()) });

    FLauncher.Urls.clear();
    ChooseInPopup(QStringLiteral("Show in folder"));
    ShowShellContextMenu(nullptr, file, QPoint(10, 10));
    EXPECT_EQ(FLauncher.Urls, QList<QUrl> { QUrl::fromLocalFile(QDir(FDir.path()).canonicalPath()) });

    // Choosing Copy puts the file on the clipboard; pasting must return exactly that one path.
    ChooseInPopup(QStringLiteral("Copy"));
    ShowShellContextMenu(nullptr, file, QPoint(10, 10));
    QStringList pasted;
    EXPECT_TRUE(PasteFilesFromClipboard(pasted));
    EXPECT_EQ(pasted, QStringList { file });
}

TEST_F(cuShellUtils, ContextMenuNeverOpensAnExecutable)
{
    const QString program = MakeFile(QStringLiteral("setup.run"), true);
    QStringList items;
    ChooseInPopup(QStringLiteral("Open"), &items);
    ShowShellContextMenu(nullptr, program, QPoint(10, 10));
    // The item is listed but disabled, so choosing it opens nothing.
    EXPECT_TRUE(items.contains(QStringLiteral("Open (disabled)")));
    EXPECT_TRUE(FLauncher.Urls.isEmpty());
    // The open itself refuses it as well.
    EXPECT_THROW(ShellOpen(program), Exception);
    EXPECT_TRUE(FLauncher.Urls.isEmpty());
}

TEST_F(cuShellUtils, ContextMenuForMissingAndEmptyPathsShowsNothing)
{
    for (const QString& path : { QString(), FDir.filePath(QStringLiteral("missing.txt")) }) {
        QStringList items;
        // An empty text would close any menu at once; an empty item list shows that no menu
        // appeared at all.
        ChooseInPopup(QString(), &items);
        ShowShellContextMenu(nullptr, path, QPoint(10, 10));
        QCoreApplication::processEvents();
        EXPECT_TRUE(items.isEmpty());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // Stop the pending pickers.
    for (QTimer* t : qApp->findChildren<QTimer*>())
        t->deleteLater();
}

#include "cuShellUtilsTest.moc"
