#include "common/cuLocalLocks.h"

#include "common/cuFileSystem.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without a runtime folder the locks go to a private folder of the user in
// the temporary folder; a name there that is not such a folder is passed by.
class LocalLockFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        ASSERT_TRUE(Home.isValid());
        Runtime = qgetenv("XDG_RUNTIME_DIR");
        TmpDir = qgetenv("TMPDIR");
        Cache = qgetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(Temp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(Home.path()));
    }
    void TearDown() override
    {
        RemoveTreeBytes(QFile::encodeName(Home.path()));
        Restore("XDG_RUNTIME_DIR", Runtime);
        Restore("TMPDIR", TmpDir);
        Restore("XDG_CACHE_HOME", Cache);
    }
    static void Restore(const char* AName, const QByteArray& AValue)
    {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }
    QString Private() const { return Temp.path() + QStringLiteral("/quorvin-%1").arg(::getuid()); }
    // The folder of the locks where the system gave the user no runtime
    // folder of a login.
    QString Folder() const { return LocalLockFolder(Home.path() + QStringLiteral("/no-login")); }

    QTemporaryDir Temp;
    QTemporaryDir Home;
    QByteArray Runtime, TmpDir, Cache;
};

TEST_F(LocalLockFolderTest, APrivateFolderInTheTemporaryFolder)
{
    EXPECT_EQ(Folder(), Private());
    struct stat info
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(Private()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LocalLockFolderTest, ALinkInPlaceOfThePrivateFolderIsPassedBy)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), Private()));
    const QString folder = Folder();
    EXPECT_NE(folder, Private());
    EXPECT_EQ(folder, Home.path() + QStringLiteral("/quorvin-locks"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo(folder).isSymLink());
}

// The runtime folder holds the locks only when it is this user's folder
// and closed to others (who could take the lock files' names first); else
// the private folder in the temporary folder does.
TEST_F(LocalLockFolderTest, ARuntimeFolderOthersCanReachIsPassedBy)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray path = QFile::encodeName(runtime.path());
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", path);
    EXPECT_EQ(Folder(), runtime.path());
    for (const mode_t mode : { 0755, 0770, 0701 }) {
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        EXPECT_EQ(Folder(), Private()) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    const QString link = Home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QFile::link(runtime.path(), link));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    EXPECT_EQ(Folder(), Private());
    qputenv("XDG_RUNTIME_DIR", path);
    // Another user's folder (only root can give one away).
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(path.constData(), 4321, gid_t(-1)), 0);
        EXPECT_EQ(Folder(), Private());
        ASSERT_EQ(::chown(path.constData(), 0, gid_t(-1)), 0);
    }
}

// Without the variable (a program started from cron, su or sudo -u), or
// with one that is not a private folder of the user, the runtime folder
// the system gives the user at login holds the locks, as it does for the
// programs of the desktop, whose variable names it.
TEST_F(LocalLockFolderTest, WithoutTheVariableTheRuntimeFolderOfTheLoginHoldsTheLocks)
{
    QTemporaryDir login;
    ASSERT_TRUE(login.isValid());
    const QByteArray path = QFile::encodeName(login.path());
    ASSERT_EQ(::chmod(path.constData(), 0700), 0);
    EXPECT_EQ(LocalLockFolder(login.path()), login.path());
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    EXPECT_EQ(LocalLockFolder(login.path()), login.path());
    // A login's folder others can reach is passed by, as the variable's is.
    ASSERT_EQ(::chmod(path.constData(), 0750), 0);
    EXPECT_EQ(LocalLockFolder(login.path()), Private());
}

// Each folder has its own lock, whatever its path looks like without
// separators; one folder reached by a link meets its own lock.
TEST_F(LocalLockFolderTest, EachFolderHasItsOwnLock)
{
    const QString base = Home.path();
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/x/yzdb")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/xy/zdb")));
    const auto first = TryLocalLock(base + QStringLiteral("/x/yzdb"), QStringLiteral("compound"));
    ASSERT_TRUE(first);
    const auto second = TryLocalLock(base + QStringLiteral("/xy/zdb"), QStringLiteral("compound"));
    EXPECT_TRUE(second) << "a folder whose path differs only by where the separator falls";
    const auto database = TryLocalLock(base + QStringLiteral("/xy/zdb"), QStringLiteral("database"));
    EXPECT_TRUE(database);

    ASSERT_TRUE(QFile::link(base + QStringLiteral("/x/yzdb"), base + QStringLiteral("/link")));
    EXPECT_FALSE(TryLocalLock(base + QStringLiteral("/link"), QStringLiteral("compound")));
    EXPECT_FALSE(TryLocalLock(base + QStringLiteral("/link/"), QStringLiteral("compound")));
    EXPECT_EQ(LocalLockFileName(base + QStringLiteral("/link/"), QStringLiteral("database")),
        LocalLockFileName(base + QStringLiteral("/x/yzdb"), QStringLiteral("database")));
}

// A folder's lock is its path's and its identity's: either held by another
// (another path of the folder, a bind mount, meets the identity's) keeps
// the folder locked, and a refusal leaves neither held.
TEST_F(LocalLockFolderTest, AFolderIsLockedByItsPathAndByItsIdentity)
{
    const QString folder = Home.path() + QStringLiteral("/db");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString kind = QStringLiteral("compound");
    const QString byPath = LocalLockFileName(folder, kind);
    const QString byIdentity = LocalLockIdentityFileName(folder, kind);
    ASSERT_FALSE(byIdentity.isEmpty());
    EXPECT_NE(byIdentity, byPath);
    EXPECT_EQ(LocalLockIdentityFileName(folder + u'/', kind), byIdentity);
    EXPECT_NE(LocalLockIdentityFileName(Home.path(), kind), byIdentity);
    EXPECT_NE(LocalLockIdentityFileName(folder, QStringLiteral("database")), byIdentity);
    EXPECT_EQ(LocalLockIdentityFileName(folder + QStringLiteral("/missing"), kind), QString());

    TFileSystem& fs = DefaultFileSystem();
    for (const auto& [held, other] : { std::pair { byIdentity, byPath }, std::pair { byPath, byIdentity } }) {
        auto elsewhere = fs.LockFile(held, false);
        ASSERT_TRUE(elsewhere);
        EXPECT_FALSE(TryLocalLock(folder, kind));
        EXPECT_TRUE(fs.LockFile(other, false)) << "a refusal holds nothing";
    }
    const auto lock = TryLocalLock(folder, kind);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(fs.LockFile(byPath, false));
    EXPECT_FALSE(fs.LockFile(byIdentity, false));
}

// A path taken by its bytes: a folder whose name holds a byte that is no
// UTF-8 has one lock however its path is spelled (a link to a folder above
// it, "." in it), its identity's too, and never the lock of a folder whose
// name only differs in that byte.
TEST_F(LocalLockFolderTest, AFolderWithAByteThatIsNoUtf8HasOneLockHoweverSpelled)
{
    const QString base = Home.path();
    const QString parent = base + u'/' + DecodeFileName("x\xFFy");
    const QString folder = parent + QStringLiteral("/wp");
    ASSERT_TRUE(MakeFolderPath(folder));
    ASSERT_EQ(::symlink(EncodeFileName(parent).constData(),
                  EncodeFileName(base + QStringLiteral("/link")).constData()),
        0);
    const QString kind = QStringLiteral("database");
    const QString byPath = LocalLockFileName(folder, kind);
    const QString byIdentity = LocalLockIdentityFileName(folder, kind);
    ASSERT_FALSE(byIdentity.isEmpty()) << "the folder is examined by its bytes";
    for (const QString& spelling : { base + QStringLiteral("/link/wp"), parent + QStringLiteral("/./wp"),
             parent + QStringLiteral("/wp/"),
             base + QStringLiteral("/link/../") + DecodeFileName("x\xFFy/wp") }) {
        SCOPED_TRACE(EncodeFileName(spelling).toStdString());
        EXPECT_EQ(LocalLockPath(spelling), LocalLockPath(folder));
        EXPECT_EQ(LocalLockFileName(spelling, kind), byPath);
        EXPECT_EQ(LocalLockIdentityFileName(spelling, kind), byIdentity);
    }
    EXPECT_EQ(EncodeFileName(LocalLockPath(folder)), EncodeFileName(folder));
    // the byte itself is hashed, not a stand-in for it
    EXPECT_NE(LocalLockName(base + u'/' + DecodeFileName("x\xFEy/wp")), LocalLockName(folder));

    const auto lock = TryLocalLock(folder, kind);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(TryLocalLock(base + QStringLiteral("/link/wp"), kind));
    EXPECT_FALSE(TryLocalLock(parent + QStringLiteral("/./wp"), kind));
}

} // namespace
