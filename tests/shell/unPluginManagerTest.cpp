#include "shell/unPluginManager.h"

#include "PluginsTestSupport.h"

#include "common/cuKnot.h"
#include "engine/unQelDataBase.h"
#include "engine/unQelTransactions.h"
#include "model/unModelTables.h"
#include "shell/unMainFormActions.h"
#include "shell/unMainFormParts.h"
#include "support/FolderExchange.h"
#include "support/GroupMembers.h"
#include "support/TestChildProcess.h"
#include "support/TestLog.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

class PluginManagerTest : public PluginsFixture
{
protected:
    // The plug-in items of the main menu: the actions just before the anchor
    // that the host made, in menu order.
    QList<QAction*> PluginItems() const
    {
        QMenu* menu = Form->Parts()->Actions->pmMain();
        const QList<QAction*> actions = menu->actions();
        const int anchor = int(actions.indexOf(Form->Parts()->Actions->PluginsAnchor()));
        QList<QAction*> result;
        for (int i = anchor - 1; i >= 0 && !actions.at(i)->isSeparator() && !actions.at(i)->menu(); --i)
            result.prepend(actions.at(i));
        return result;
    }
    QAction* Item(const QString& ACaption) const
    {
        for (QAction* item : PluginItems())
            if (item->text() == ACaption)
                return item;
        return nullptr;
    }
    QStringList TransactionFiles() const
    {
        return QDir(DataPath()).entryList({ QStringLiteral("*.ts") }, QDir::Files, QDir::Name);
    }
    QStringList LoadedNames() const
    {
        QStringList result;
        for (int i = 0; i < Plugins()->Count(); ++i)
            result << Plugins()->Item(i)->ShortName();
        return result;
    }
};

TEST_F(PluginManagerTest, TheSampleAddsFourItemsBeforeTheToolsAndTheDatabaseOneOnlyWhenWorking)
{
    CopyPlugin(QV_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
    // Before the working mode: the database command is hidden.
    StartGlobal();
    Form = std::make_unique<TMainForm>();
    ASSERT_NE(GlobalLog(), nullptr);
    LogFileName = GlobalLog()->FileName();
    Form->MainButtonClick();
    Form->Parts()->Actions->pmMain()->hide();
    QList<QAction*> items = PluginItems();
    ASSERT_EQ(items.size(), 4);
    const QStringList captions = { QStringLiteral("Count"), QStringLiteral("Keep the clients table"),
        QStringLiteral("Use the kept table"), QStringLiteral("Add a guest") };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items.at(i)->text(), captions.at(i));
        EXPECT_EQ(items.at(i)->isVisible(), i < 3) << i;
    }
    // The anchor is followed by the tools submenu.
    const QList<QAction*> actions = Form->Parts()->Actions->pmMain()->actions();
    const qsizetype anchor = actions.indexOf(Form->Parts()->Actions->PluginsAnchor());
    ASSERT_LT(anchor + 1, actions.size());
    EXPECT_NE(actions.at(anchor + 1)->menu(), nullptr);

    // An application command runs from its item.
    const QString sample = PluginsFolder() + QStringLiteral("/sample.so");
    int32_t* calls = Exported<int32_t>(sample, "CountCalls");
    ASSERT_NE(calls, nullptr);
    items.at(0)->trigger();
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(Lines(Log(), QStringLiteral("MainForm.PluginClick")).size(), 1);
    EXPECT_EQ(Lines(Log(), QStringLiteral("Plugin.Execute sample.so")).size(), 1);

    // The window's destruction unloads: the library is closed and the items go.
    Form.reset();
    EXPECT_FALSE(Plugins()->Loaded());
    EXPECT_EQ(Plugins()->Count(), 0);
    EXPECT_EQ(Exported<int32_t>(sample, "CountCalls"), nullptr);
}

TEST_F(PluginManagerTest, ADatabaseCommandWritesItsChangesIntoATransactionFile)
{
    const QString sample = CopyPlugin(QV_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
    ASSERT_TRUE(Run()) << Log().join(u'\n').toStdString();
    Form->MainButtonClick();
    Form->Parts()->Actions->pmMain()->hide();
    QAction* add = Item(QStringLiteral("Add a guest"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());

    const QStringList before = TransactionFiles();
    add->trigger();
    EXPECT_EQ(*Exported<int32_t>(sample, "GuestResult"), QV_S_OK) << Box.Texts.join(u'\n').toStdString();
    const QString id = QString::fromUtf8(Exported<char>(sample, "GuestID"));
    ASSERT_FALSE(id.isEmpty());
    QStringList added = TransactionFiles();
    for (const QString& name : before)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    TQelTransaction transaction;
    transaction.LoadFromFile(DataPath() + added.first());
    const QString text = transaction.Data()->AsText();
    EXPECT_TRUE(text.contains(QStringLiteral("Clients.Add"))) << text.toStdString();
    EXPECT_TRUE(text.contains(id));
    EXPECT_TRUE(text.contains(QStringLiteral("Plugin guest")));
    // The phone was set only because the name read back was the one set.
    EXPECT_TRUE(text.contains(QStringLiteral("+79001234567")));

    // A transaction the command leaves open is closed when it returns.
    *Exported<int32_t>(sample, "LeaveTransactionOpen") = 1;
    add->trigger();
    EXPECT_EQ(*Exported<int32_t>(sample, "GuestResult"), QV_S_OK);
    EXPECT_EQ(Form->DataBase()->TransactionUpdateCount(), 0);
    EXPECT_EQ(PluginTransactionCount(), 0);
    EXPECT_EQ(Lines(Log(), QStringLiteral("Plugin.EndTransaction.Left 1")).size(), 1);
    EXPECT_EQ(TransactionFiles().size(), before.size() + 2);
}

TEST_F(PluginManagerTest, ATableKeptAcrossTheSessionEndFailsAndEveryObjectIsFreed)
{
    const QString sample = CopyPlugin(QV_PLUGIN_SAMPLE, QStringLiteral("sample.so"));
    ASSERT_TRUE(Run());
    Form->MainButtonClick();
    Form->Parts()->Actions->pmMain()->hide();
    Item(QStringLiteral("Keep the clients table"))->trigger();
    EXPECT_EQ(PluginObjectCount(), 1);
    Item(QStringLiteral("Use the kept table"))->trigger();
    EXPECT_EQ(*Exported<int32_t>(sample, "KeptResult"), QV_S_OK);

    ASSERT_TRUE(Form->CloseUserSession(false));
    Item(QStringLiteral("Use the kept table"))->trigger();
    EXPECT_EQ(*Exported<int32_t>(sample, "KeptResult"), QV_E_FAIL);
    EXPECT_EQ(
        QString::fromUtf8(Exported<char>(sample, "KeptError")), QStringLiteral("Database is not created"));

    // Done releases the table: nothing of the host's is left.
    Form.reset();
    EXPECT_EQ(PluginObjectCount(), 0);
    EXPECT_TRUE(Box.Texts.isEmpty()) << Box.Texts.join(u'\n').toStdString();
}

TEST_F(PluginManagerTest, LoadingInNameOrderShowsEachFailureAndUnloadsInReverse)
{
    TTestLog log;
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("b.so"));
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("A.so"));
    CopyPlugin(QV_PLUGIN_THROWS, QStringLiteral("c_throws.so"));
    CopyPlugin(QV_PLUGIN_NOINIT, QStringLiteral("d_noinit.so"));
    CopyPlugin(QV_PLUGIN_INITFAILS, QStringLiteral("e_initfails.so"));
    CopyPlugin(QV_PLUGIN_DONEFAILS, QStringLiteral("f_donefails.SO"));
    ASSERT_TRUE(WriteWholeFile(PluginsFolder() + QStringLiteral("/x.so"), "not a library"));
    ASSERT_TRUE(WriteWholeFile(PluginsFolder() + QStringLiteral("/notes.txt"), "not a plug-in"));

    Plugins()->LoadPlugins(PluginsFolder());
    EXPECT_TRUE(Plugins()->Loaded());
    // The libraries that opened stay, also those whose Init failed; x.so is dropped.
    EXPECT_EQ(LoadedNames(),
        QStringList({ QStringLiteral("A.so"), QStringLiteral("b.so"), QStringLiteral("c_throws.so"),
            QStringLiteral("d_noinit.so"), QStringLiteral("e_initfails.so"),
            QStringLiteral("f_donefails.SO") }));
    for (int i = 0; i < Plugins()->Count(); ++i) {
        EXPECT_TRUE(Plugins()->Item(i)->IsLoaded());
        EXPECT_EQ(Plugins()->Item(i)->SubCount(), 0);
    }
    // The message box ends each text with a full stop.
    ASSERT_EQ(Box.Texts.size(), 4) << Box.Texts.join(u'\n').toStdString();
    EXPECT_EQ(Box.Texts.at(0).toStdString(), std::string("c_throws.so: Init: Init is broken."));
    EXPECT_EQ(Box.Texts.at(1).toStdString(), std::string("В плагине не обнаружена функция Init."));
    EXPECT_EQ(
        Box.Texts.at(2).toStdString(), std::string("e_initfails.so: Init: Unspecified error ($80004005)."));
    EXPECT_TRUE(Box.Texts.at(3).contains(QStringLiteral("x.so"))) << Box.Texts.at(3).toStdString();
    const QStringList created = Lines(log.Lines(), QStringLiteral("Plugin.Create "));
    EXPECT_EQ(created.first(), QStringLiteral("Plugin.Create A.so"));
    EXPECT_EQ(created.size(), 7);

    Box.Texts.clear();
    Plugins()->UnloadPlugins();
    EXPECT_FALSE(Plugins()->Loaded());
    EXPECT_EQ(Plugins()->Count(), 0);
    EXPECT_EQ(Box.Texts.join(u'|').toStdString(), "f_donefails.SO: Done: Catastrophic failure ($8000FFFF).");
    EXPECT_EQ(Lines(log.Lines(), QStringLiteral("Plugin.Unload ")),
        QStringList(
            { QStringLiteral("Plugin.Unload f_donefails.SO"), QStringLiteral("Plugin.Unload e_initfails.so"),
                QStringLiteral("Plugin.Unload d_noinit.so"), QStringLiteral("Plugin.Unload c_throws.so"),
                QStringLiteral("Plugin.Unload b.so"), QStringLiteral("Plugin.Unload A.so") }));
}

TEST_F(PluginManagerTest, AnEmptyOrMissingFolderLoadsNothingAndIsScannedOnce)
{
    TTestLog log;
    StartGlobal();
    QMenu menu;
    QAction* anchor = menu.addSeparator();
    for (bool exists : { true, false }) {
        if (!exists) {
            ASSERT_TRUE(QDir(PluginsFolder()).removeRecursively());
        }
        log.Clear();
        MainFormPartsHooks().LoadPlugins(&menu, anchor);
        MainFormPartsHooks().LoadPlugins(&menu, anchor);
        EXPECT_TRUE(Plugins()->Loaded());
        EXPECT_EQ(Plugins()->Count(), 0);
        EXPECT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(Lines(log.Lines(), QStringLiteral("LoadPlugins")).size(), 1) << exists;
        MainFormHooks().UnloadPlugins();
        EXPECT_FALSE(Plugins()->Loaded());
    }
}

TEST_F(PluginManagerTest, FilesOthersCanChangeAreRefusedAndTheOthersLoad)
{
    TTestLog log;
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("a.so"));
    const QString group = CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("g.so"));
    ASSERT_TRUE(QFile::setPermissions(group, QFile::permissions(group) | QFile::WriteGroup));
    // A link to a library in a folder everyone may write.
    const QString open = Work.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    const QString target = CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("w.so"), open);
    ASSERT_TRUE(QFile::setPermissions(open,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::link(target, PluginsFolder() + QStringLiteral("/w.so")));
    // A link to a library in a safe folder loads.
    const QString safe = Work.path() + QStringLiteral("/safe");
    ASSERT_TRUE(QDir().mkpath(safe));
    ASSERT_TRUE(QFile::link(CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("s.so"), safe),
        PluginsFolder() + QStringLiteral("/s.so")));

    Plugins()->LoadPlugins(PluginsFolder());
    EXPECT_EQ(LoadedNames(), QStringList({ QStringLiteral("a.so"), QStringLiteral("s.so") }));
    const QStringList refused = Lines(log.Lines(), QStringLiteral("Plugin.Refused "));
    ASSERT_EQ(refused.size(), 2) << log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(refused.at(0).startsWith(QStringLiteral("Plugin.Refused g.so ")));
    EXPECT_TRUE(refused.at(0).endsWith(QStringLiteral("g.so is writable by group or others")));
    EXPECT_TRUE(refused.at(1).startsWith(QStringLiteral("Plugin.Refused w.so ")));
    EXPECT_TRUE(refused.at(1).endsWith(QStringLiteral("/open is writable by group or others")));
    EXPECT_TRUE(Box.Texts.isEmpty());
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Another member racing the load: a name on the way to a plug-in flips,
// again and again, between a trusted folder and one the member may change,
// which holds the member's library under the same name. The member's
// library is never loaded, whichever way the name pointed at any moment;
// the trusted one is, in the rounds where the name led to it. First a
// folder anyone may write, flipped by a thread; then (as root, which makes
// the member) a link of the member's own in the group's shared folder,
// flipped by the member's process, to a folder and a library of the member.
TEST_F(PluginManagerTest, ANameFlippedDuringTheLoadNeverGetsTheLibraryItLeadsToOutsideTheTrustedFolders)
{
    TTestLog log;
    // Under the system's /tmp, which every user can pass through.
    QTemporaryDir top(QStringLiteral("/tmp/quorvin-plugins-XXXXXX"));
    ASSERT_TRUE(top.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    const QString shelf = top.filePath(QStringLiteral("shelf"));
    ASSERT_EQ(::mkdir(QFile::encodeName(shelf).constData(), 0755), 0);
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("p.so"), shelf);
    const QString plugin = PluginsFolder() + QStringLiteral("/p.so");
    // The rounds in which the plug-in loaded, the plug-ins loaded again and
    // again through a link to ATarget.
    const auto race = [&](const QString& ATarget) {
        QFile::remove(plugin);
        EXPECT_TRUE(QFile::link(ATarget, plugin));
        qunsetenv("QV_TEST_PLUGIN_MARKED");
        const auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        const qsizetype open = descriptors();
        int loaded = 0;
        for (int round = 0; round < 300; ++round) {
            Plugins()->LoadPlugins(PluginsFolder());
            loaded += Plugins()->Count();
            Plugins()->UnloadPlugins();
        }
        EXPECT_FALSE(qEnvironmentVariableIsSet("QV_TEST_PLUGIN_MARKED")) << "the other library was loaded";
        // Each library's descriptor closed once it was unloaded.
        EXPECT_EQ(descriptors(), open);
        EXPECT_TRUE(Box.Texts.isEmpty()) << Box.Texts.join(u'\n').toStdString();
        return loaded;
    };

    {
        SCOPED_TRACE("a folder anyone may write");
        const QString open = top.filePath(QStringLiteral("open"));
        ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
        CopyPlugin(QV_PLUGIN_MARKS, QStringLiteral("p.so"), open);
        ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
        TFolderSwapper swapper(shelf, open);
        EXPECT_GT(race(shelf + QStringLiteral("/p.so")), 0);
        EXPECT_GT(swapper.Exchanges(), 0);
    }

    SCOPED_TRACE("a link of another member");
    const TGroupMembers members(QStringLiteral("qvplug"), { QStringLiteral("qvmember") });
    if (!members.Made())
        GTEST_SKIP() << "another member of a group could not be made: " << members.Why().toStdString();
    const uid_t uid = members.Uid(0);
    const gid_t gid = members.Gid();
    ASSERT_NE(uid, uid_t(-1));
    // The group's folder as README makes it; in it the member's folder and library.
    const QByteArray shared = QFile::encodeName(top.filePath(QStringLiteral("shared")));
    ASSERT_EQ(::mkdir(shared.constData(), 0700), 0);
    if (::chown(shared.constData(), 0, gid) != 0) {
        if (errno == EPERM)
            GTEST_SKIP() << "giving a folder to another group needs CAP_CHOWN";
        FAIL() << "chown: " << std::strerror(errno);
    }
    ASSERT_EQ(::chmod(shared.constData(), 03770), 0);
    const QByteArray own = shared + "/own";
    ASSERT_EQ(::mkdir(own.constData(), 0755), 0);
    const QByteArray library
        = QFile::encodeName(CopyPlugin(QV_PLUGIN_MARKS, QStringLiteral("p.so"), QFile::decodeName(own)));
    for (const QByteArray& name : { own, library })
        ASSERT_EQ(::chown(name.constData(), uid, gid), 0);
    const QByteArray link = shared + "/lib", swap = shared + "/lib.swap";
    const QByteArray trusted = QFile::encodeName(shelf);

    // The member's process exchanges its two links as fast as it can.
    auto* flips = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(flips, MAP_FAILED);
    new (flips) std::atomic<int>(0);
    const auto unmap = qScopeGuard([&] { ::munmap(flips, sizeof(std::atomic<int>)); });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(96);
        if (::symlink(trusted.constData(), link.constData()) != 0
            || ::symlink(own.constData(), swap.constData()) != 0)
            ::_exit(97);
        while (true)
            if (::renameat2(AT_FDCWD, link.constData(), AT_FDCWD, swap.constData(), RENAME_EXCHANGE) == 0)
                flips->fetch_add(1);
    }
    const auto stop = qScopeGuard([&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    const QDeadlineTimer deadline(60000);
    int status = 0;
    while (flips->load() == 0 && !deadline.hasExpired() && ::waitpid(child, &status, WNOHANG) == 0)
        QThread::yieldCurrentThread();
    if (flips->load() == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 96)
        GTEST_SKIP() << "a process cannot become another user here (CAP_SETUID and CAP_SETGID)";
    ASSERT_GT(flips->load(), 0) << "the member's process did not flip its link";
    EXPECT_GT(race(QFile::decodeName(link) + QStringLiteral("/p.so")), 0);
}

// Run by the next test without /proc: loads a plug-in and prints how many
// loaded and the refusals of the log.
TEST_F(PluginManagerTest, DISABLED_LoadWithoutProc)
{
    TTestLog log;
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("a.so"));
    Plugins()->LoadPlugins(PluginsFolder());
    std::printf("RESULT %d %s\n", Plugins()->Count(),
        Lines(log.Lines(), QStringLiteral("Plugin.Refused ")).join(u'|').toUtf8().constData());
    std::fflush(stdout);
}

// Why this process cannot unmount /proc in a mount namespace of its own
// (that needs root with CAP_SYS_ADMIN, which a container's root often
// lacks, and unshare); empty when it can.
QString WhyProcCannotBeUnmounted()
{
    if (::geteuid() != 0)
        return QStringLiteral("unmounting /proc needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return QStringLiteral("unmounting /proc needs unshare");
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("umount"), QStringLiteral("-l"), QStringLiteral("/proc") });
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral(
                   "/proc cannot be unmounted in a mount namespace of its own here (CAP_SYS_ADMIN): ")
            + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return QString();
}

// Without /proc the loader cannot be handed the file that was checked: the
// library is refused, never loaded by its path instead. The child runs in a
// mount namespace of its own with /proc unmounted, so as root with
// CAP_SYS_ADMIN only.
TEST_F(PluginManagerTest, WithoutProcALibraryIsRefusedNotLoadedByItsPath)
{
    if (const QString why = WhyProcCannotBeUnmounted(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The leak checker reads /proc at the end: it is left out.
    const TTestChild child { .TestName = QStringLiteral("PluginManagerTest.DISABLED_LoadWithoutProc"),
        .VariablePrefix = QStringLiteral("QV_PLUGIN_TEST_"),
        .Role = QStringLiteral("load"),
        .Folder = Work.path(),
        .MachineID = QStringLiteral("A01"),
        .Wrapper = { QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
            QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral(
                "umount -l /proc && export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" && "
                "exec \"$0\" \"$@\"") } };
    const std::unique_ptr<QProcess> process = StartTestChild(child);
    const QString result = TestChildResult(*process, true);
    EXPECT_TRUE(result.startsWith(QStringLiteral("0 Plugin.Refused a.so "))) << result.toStdString();
    EXPECT_TRUE(result.endsWith(
        QStringLiteral("/Plugins/a.so cannot be loaded through /proc/self/fd (is /proc mounted?)")))
        << result.toStdString();
}

} // namespace

namespace {

// Keeps the addresses opened instead of opening them.
class TKeptLauncher : public IShellLauncher
{
public:
    TKeptLauncher() { FBefore = SetShellLauncher(this); }
    ~TKeptLauncher() override { SetShellLauncher(FBefore); }
    bool OpenUrl(const QUrl& AUrl) override
    {
        Urls << AUrl;
        return true;
    }
    QList<QUrl> Urls;

private:
    IShellLauncher* FBefore = nullptr;
};

TEST_F(PluginManagerTest, TheToolsMakeAPluginsFolderOnlyItsOwnerMayWrite)
{
    ASSERT_TRUE(QDir(PluginsFolder()).removeRecursively());
    const mode_t mask = ::umask(002);
    TKeptLauncher launcher;
    StartGlobal();
    Form = std::make_unique<TMainForm>();
    Form->Parts()->Actions->acPluginsPath->trigger();
    ::umask(mask);
    ASSERT_EQ(launcher.Urls.size(), 1);
    EXPECT_EQ(QDir(launcher.Urls.first().toLocalFile()).absolutePath(), QDir(PluginsFolder()).absolutePath());
    const QFile::Permissions permissions = QFileInfo(PluginsFolder()).permissions();
    EXPECT_FALSE(permissions & (QFile::WriteGroup | QFile::WriteOther));
    CopyPlugin(QV_PLUGIN_QUIET, QStringLiteral("a.so"));
    Plugins()->LoadPlugins(PluginsPath());
    EXPECT_EQ(LoadedNames(), QStringList({ QStringLiteral("a.so") }));
}

} // namespace
