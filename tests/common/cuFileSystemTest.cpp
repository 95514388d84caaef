#include "common/cuFileSystem.h"
#include "common/cuFaultFileSystem.h"
#include "common/cuLocalization.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "tests/support/ActiveLanguage.h"
#include "tests/support/FolderExchange.h"
#include "tests/support/RightsHeld.h"
#include "tests/support/TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// An entry of a listing as a failure shows it.
void PrintTo(const TNotRegularEntry& AEntry, std::ostream* AOut)
{
    *AOut << "{" << AEntry.Name.toStdString() << ", " << AEntry.Shown.toStdString() << ", "
          << int(AEntry.Kind) << "}";
}

namespace {

class FileSystemTest : public ::testing::Test
{
protected:
    // By bytes: names that are no UTF-8 stay behind the temporary folder's
    // own removal.
    ~FileSystemTest() override { RemoveTreeBytes(QFile::encodeName(FDir.path())); }

    QTemporaryDir FDir;
    TPosixFileSystem FPosix;
    QString Path(const QString& AName) const { return FDir.path() + u'/' + AName; }
    QStringList Names() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

mode_t ModeOf(const QString& AFileName)
{
    struct stat st
    {
    };
    stat(QFile::encodeName(AFileName).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(FileSystemTest, AtomicWriteReplacesWithMode0660AndLeavesNoTemporary)
{
    const mode_t oldMask = umask(077);
    FPosix.WriteFileAtomic(Path("Orders.dat"), "old");
    FPosix.WriteFileAtomic(Path("Orders.dat"), "new");
    umask(oldMask);
    EXPECT_EQ(ReadWholeFile(Path("Orders.dat")), "new");
    EXPECT_EQ(ModeOf(Path("Orders.dat")), mode_t(0660));
    EXPECT_EQ(Names(), QStringList { "Orders.dat" });
}

TEST_F(FileSystemTest, TemporaryNameStaysInFolderAndMatchesNoDataPattern)
{
    const QString temp = TFileSystem::TemporaryNameFor(QStringLiteral("/data/Orders.dat"));
    EXPECT_TRUE(temp.startsWith(u"/data/Orders.new-")) << temp.toStdString();
    EXPECT_EQ(temp.size(), QStringLiteral("/data/Orders.new-").size() + 6);
    for (const char* mask : { "*.ts", "*.dat", "*.dax", "Locker*" })
        EXPECT_FALSE(QDir::match(QString::fromLatin1(mask), QFileInfo(temp).fileName())) << mask;
    EXPECT_TRUE(
        TFileSystem::TemporaryNameFor(QStringLiteral("/d/x.y/Locker")).startsWith(u"/d/x.y/Locker.new-"));
}

TEST_F(FileSystemTest, NoReplaceWriteAndExclusiveCreateNeverReplace)
{
    const std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->WriteFileNoReplace(QStringLiteral("a.ts"), "first"));
    EXPECT_FALSE(folder->WriteFileNoReplace(QStringLiteral("a.ts"), "second"));
    EXPECT_EQ(ReadWholeFile(Path("a.ts")), "first");
    EXPECT_TRUE(FPosix.CreateFileExclusive(Path("Locker"), "me"));
    EXPECT_FALSE(FPosix.CreateFileExclusive(Path("Locker"), "other"));
    EXPECT_EQ(ReadWholeFile(Path("Locker")), "me");
    EXPECT_EQ(ModeOf(Path("Locker")), mode_t(0660));
    EXPECT_EQ(Names(), (QStringList { "Locker", "a.ts" }));
}

// One look gives what FileSize and FileModificationTime give, here and in
// the base's form made of those two (a file system that does not look once),
// and what the path leads to.
TEST_F(FileSystemTest, FileStatusIsSizeAndTimeInOneLook)
{
    ASSERT_TRUE(WriteWholeFile(Path("a.ts"), QByteArray(123, 'x')));
    ASSERT_TRUE(QDir().mkpath(Path("folder.ts")));
    TFaultFileSystem composed(FPosix);
    for (TFileSystem* fs : { static_cast<TFileSystem*>(&FPosix), static_cast<TFileSystem*>(&composed) }) {
        const TFileSystem::TFileStatus file = fs->FileStatus(Path("a.ts"));
        EXPECT_EQ(file.Size, 123);
        EXPECT_EQ(file.ModifiedMSecs, FPosix.FileModificationTime(Path("a.ts")).toMSecsSinceEpoch());
        for (const char* name : { "missing.ts", "folder.ts" }) {
            const TFileSystem::TFileStatus none = fs->FileStatus(Path(name));
            EXPECT_EQ(none.Size, -1) << name;
            EXPECT_EQ(none.ModifiedMSecs, 0) << name;
        }
    }
    // The kind of what the path leads to; the base, made of sizes, tells
    // regular files only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.ts")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("a.ts"), Path("linked.ts")));
    ASSERT_TRUE(QFile::link(Path("gone"), Path("dangling.ts")));
    struct TCase
    {
        const char* Name;
        TFileKind Kind;
    };
    for (const TCase& c : {
             TCase { "a.ts", TFileKind::fkRegular },
             TCase { "linked.ts", TFileKind::fkRegular },
             TCase { "missing.ts", TFileKind::fkMissing },
             TCase { "folder.ts", TFileKind::fkFolder },
             TCase { "fifo.ts", TFileKind::fkFifo },
             TCase { "dangling.ts", TFileKind::fkLink },
         }) {
        EXPECT_EQ(FPosix.FileStatus(Path(c.Name)).Kind, c.Kind) << c.Name;
        EXPECT_EQ(composed.FileStatus(Path(c.Name)).Kind,
            c.Kind == TFileKind::fkRegular ? TFileKind::fkRegular : TFileKind::fkMissing)
            << c.Name;
    }
    // One listing by path tells the same apart, each name with the kind of
    // what it leads to: a link to a regular file is the file. A folder held
    // open tells what each name is itself, a link as a link. A name is
    // shown with its controls escaped, and with its bytes that are no UTF-8
    // as they are; the name made a string leads to that very file.
    ASSERT_TRUE(QFile::link(Path("fifo.ts"), Path("tofifo.ts")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("cr\r\nlf.ts")).constData(), 0600), 0);
    const QByteArray undecodable = QFile::encodeName(FDir.path()) + "/zz-caf\xE9.ts";
    ASSERT_EQ(::mkdir(undecodable.constData(), 0700), 0);
    const auto removeUndecodable = qScopeGuard([&] { ::rmdir(undecodable.constData()); });
    const QString exact = DecodeFileName("zz-caf\xE9.ts");
    EXPECT_EQ(FPosix.FileStatus(Path(exact)).Kind, TFileKind::fkFolder);
    const TFileSystem::TFolderListing listing = FPosix.ListFolderKinds(FDir.path(), QStringLiteral("*.ts"));
    EXPECT_EQ(listing.Regular, (QStringList { "a.ts", "linked.ts" }));
    const TNotRegularEntry cr { QStringLiteral("cr\r\nlf.ts"), QStringLiteral("cr\\r\\nlf.ts"),
        TFileKind::fkFifo };
    const TNotRegularEntry caf { exact, QStringLiteral("zz-caf\\xE9.ts"), TFileKind::fkFolder };
    const auto same = [](const char* AName, TFileKind AKind) {
        return TNotRegularEntry { QString::fromLatin1(AName), QString::fromLatin1(AName), AKind };
    };
    EXPECT_EQ(listing.NotRegular,
        (TNotRegularEntries { cr, same("dangling.ts", TFileKind::fkLink), same("fifo.ts", TFileKind::fkFifo),
            same("folder.ts", TFileKind::fkFolder), same("tofifo.ts", TFileKind::fkFifo), caf }));
    EXPECT_EQ(FPosix.ListFolder(FDir.path(), QStringLiteral("*.ts")), listing.Regular);
    const std::unique_ptr<TOpenFolder> held = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->ListNotRegular(QStringLiteral("*.ts")),
        (TNotRegularEntries { cr, same("dangling.ts", TFileKind::fkLink), same("fifo.ts", TFileKind::fkFifo),
            same("folder.ts", TFileKind::fkFolder), same("linked.ts", TFileKind::fkLink),
            same("tofifo.ts", TFileKind::fkLink), caf }));
}

// Names that a copy, another client or a hand put in a folder: each is
// listed by a string of its own, read by it as that very file, and shown so
// that no two look alike.
TEST_F(FileSystemTest, EveryNameIsReadByItsOwnBytesAndShownApart)
{
    struct TCase
    {
        QByteArray Bytes;
        const char16_t* Shown;
    };
    const TCase cases[] = {
        { "x.ts", u"x.ts" },
        { "\xEF\xBB\xBFx.ts", u"\\uFEFFx.ts" }, // a leading byte-order mark
        { "P\xEF\xBF\xBD.ts", u"P\uFFFD.ts" }, // U+FFFD written out
        { "P\xFF.ts", u"P\\xFF.ts" },
        { "P\xC2\x80.ts", u"P\\u0080.ts" }, // the character U+0080
        { "P\x80.ts", u"P\\x80.ts" }, // the byte 0x80
        { "P\n.ts", u"P\\n.ts" },
        { "P\\n.ts", u"P\\\\n.ts" },
        { "P\\x.ts", u"P\\\\x.ts" },
        { "P.ts", u"P.ts" },
        { "P\xCD\x8F.ts", u"P\\u034F.ts" }, // invisible: default-ignorable
        { "P\xEF\xB8\x8F.ts", u"P\\uFE0F.ts" },
        { "P\xE2\x80\xAE.ts", u"P\\u202E.ts" },
        { "P .ts", u"P .ts" },
        { "P\xC2\xA0.ts", u"P\\u00A0.ts" }, // a no-break space
        { "P\xED\xA0\x80.ts", u"P\\xED\\xA0\\x80.ts" }, // a surrogate encoded: no UTF-8
        { "P\xF0\x9F\x98\x80.ts", u"P\U0001F600.ts" },
        { "P\xF0\x9F\x92\x80.ts", u"P\U0001F480.ts" }, // its low half is U+DC80
        { "P\xF3\xA0\x80\x81.ts", u"P\\U000E0001.ts" }, // a tag character
        { "\xC3\xA9.ts", u"\u00E9.ts" }, // composed
        { "e\xCC\x81.ts", u"e\\u0301.ts" }, // decomposed: the mark is shown
        { "P%2.ts", u"P%2.ts" },
        // A mark on an ASCII character, in a name in NFC: "1" + U+0301 is
        // drawn as a "1" with a speck above. Each of these six draws so.
        { "202401\xCC\x81.ts", u"202401\\u0301.ts" },
        { "7\xCC\x80.ts", u"7\\u0300.ts" },
        { "7\xCC\x82.ts", u"7\\u0302.ts" },
        { "7\xCC\x87.ts", u"7\\u0307.ts" },
        { "7\xCC\x88.ts", u"7\\u0308.ts" },
        { "7\xCC\x8C.ts", u"7\\u030C.ts" },
        { "7\xCC\x81\xCC\x81.ts", u"7\\u0301\\u0301.ts" }, // on an escaped mark
        { "\xC2\xA0\xCC\x81.ts", u"\\u00A0\\u0301.ts" }, // on an escape
        { "\xCC\x81P.ts", u"\\u0301P.ts" }, // first: on what precedes the name
        { "\xD0\xB5\xCC\x81.ts", u"\u0435\u0301.ts" }, // a stress mark on a Cyrillic vowel stays
        { "\xD0\xA1\xD1\x87\xD1\x91\xD1\x82\xD0\xB9.ts", u"\u0421\u0447\u0451\u0442\u0439.ts" },
        // Drawn as another character or as a blank.
        { "d\xE2\xA0\x80z.ts", u"d\\u2800z.ts" }, // the Braille blank
        { "P\xCD\xBE.ts", u"P\\u037E.ts" }, // the Greek question mark, drawn as ";"
        { "P;.ts", u"P;.ts" },
        { "P\xE2\x84\xA6.ts", u"P\\u2126.ts" }, // OHM SIGN, whose NFC is U+03A9
        { "P\xCE\xA9.ts", u"P\u03A9.ts" },
        { "P\xE2\x84\xAB.ts", u"P\\u212B.ts" }, // ANGSTROM SIGN, whose NFC is U+00C5
        { "P\xC3\x85.ts", u"P\u00C5.ts" },
        { "P\xE1\xBD\xB1.ts", u"P\\u1F71.ts" },
        { "P\xE0\xA5\x98.ts", u"P\\u0958.ts" }, // excluded from composition
        // A run of spaces: its first one stays.
        { "d  e.ts", u"d \\u0020e.ts" },
        { "d   e.ts", u"d \\u0020\\u0020e.ts" },
        { "d \xC2\xA0 e.ts", u"d \\u00A0 e.ts" },
    };
    const QByteArray folder = QFile::encodeName(FDir.path()) + '/';
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(WriteWholeFile(QFile::decodeName(folder + "tmp"), QByteArray::number(qulonglong(i)))
            && ::rename((folder + "tmp").constData(), (folder + cases[i].Bytes).constData()) == 0)
            << i;
    const QStringList listed = FPosix.ListFolder(FDir.path(), QStringLiteral("*.ts"));
    ASSERT_EQ(listed.size(), qsizetype(std::size(cases)));
    const std::unique_ptr<TOpenFolder> held = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->ListFolder(QStringLiteral("*.ts")), listed);
    QSet<QString> shownOnce;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        const QString name = DecodeFileName(c.Bytes);
        EXPECT_EQ(EncodeFileName(name), c.Bytes) << i;
        EXPECT_TRUE(listed.contains(name)) << i;
        EXPECT_EQ(FPosix.ReadFile(Path(name), 100), QByteArray::number(qulonglong(i))) << i;
        EXPECT_EQ(held->ReadFile(name, 100), QByteArray::number(qulonglong(i))) << i;
        EXPECT_EQ(ShownPath(name), QString::fromUtf16(c.Shown)) << i;
        EXPECT_FALSE(shownOnce.contains(ShownPath(name))) << i;
        shownOnce.insert(ShownPath(name));
    }
    // A string that no listing gives: a lone surrogate of another kind.
    EXPECT_EQ(EncodeFileName(u"a\xD800z"), QByteArray("a?z"));
    EXPECT_EQ(ShownPath(QStringLiteral("a") + QChar(char16_t(0xD800))), QStringLiteral("a\\uD800"));
}

// A character that Unicode's data draws as an ASCII one is escaped, so a
// name never reads as its ASCII twin, while the typography of everyday
// names is shown as written; letters of another alphabet stay in a word of
// that alphabet. A name the program gives in the data folder shows every
// character other than ASCII escaped, the folders above as they are.
TEST(ShownPathTest, ANameIsNeverShownAsItsAsciiTwin)
{
    struct TCase
    {
        const char16_t* Name;
        const char16_t* Shown;
        const char16_t* Twin; // the ASCII name it would read as
    };
    const TCase cases[] = {
        { u"\U0001D7E40261216_164436786{}950.ts", u"\\U0001D7E40261216_164436786{}950.ts",
            u"20261216_164436786{}950.ts" }, // a mathematical digit
        { u"\U0001D5A0rrival.pdf", u"\\U0001D5A0rrival.pdf", u"Arrival.pdf" }, // a mathematical letter
        { u"\uFF21\uFF22.pdf", u"\\uFF21\\uFF22.pdf", u"AB.pdf" }, // full-width forms
        { u"Room \u2160.pdf", u"Room \\u2160.pdf", u"Room I.pdf" }, // a Roman numeral
        { u"a\u2010b.pdf", u"a\\u2010b.pdf", u"a-b.pdf" },
        { u"a\u2011b.pdf", u"a\\u2011b.pdf", u"a-b.pdf" },
        { u"10\uA78930.pdf", u"10\\uA78930.pdf", u"10:30.pdf" },
        { u"a\u2024pdf", u"a\\u2024pdf", u"a.pdf" },
        { u"a\uFE52pdf", u"a\\uFE52pdf", u"a.pdf" },
        { u"a\u2215b.pdf", u"a\\u2215b.pdf", u"a/b.pdf" },
        { u"a\u02CDb.pdf", u"a\\u02CDb.pdf", u"a_b.pdf" },
        { u"Pro\uFB01le.pdf", u"Pro\\uFB01le.pdf", u"Profile.pdf" }, // the ligature "fi"
        { u"Pr\u0131\u0307ce.pdf", u"Pr\u0131\\u0307ce.pdf", u"Price.pdf" }, // a dot on a dotless i
        { u"\u0237\u0307am.pdf", u"\u0237\\u0307am.pdf", u"jam.pdf" }, // on a dotless j: the dot only
        { u"\u0421heck-in.pdf", u"\\u0421heck-in.pdf", u"Check-in.pdf" }, // a Cyrillic letter in a Latin word
        { u"\u0391rrival.pdf", u"\\u0391rrival.pdf", u"Arrival.pdf" }, // a Greek one
        // Drawn as "Q", and missed by the confusable data (which lists only
        // its small form).
        { u"\u051Auiet room.pdf", u"\\u051Auiet room.pdf", u"Quiet room.pdf" },
        // A space at the edge of a name, where a line may break.
        { u" 20261216_165742229{}050.ts", u"\\u002020261216_165742229{}050.ts",
            u"20261216_165742229{}050.ts" },
        { u"Data/ x.ts", u"Data/\\u0020x.ts", u"Data/x.ts" },
        { u"x.ts ", u"x.ts\\u0020", u"x.ts" },
        { u"x.ts  ", u"x.ts\\u0020\\u0020", u"x.ts" },
        { u"Data /x.ts", u"Data\\u0020/x.ts", u"Data/x.ts" },
    };
    for (const TCase& c : cases) {
        const QString name = QString::fromUtf16(c.Name);
        EXPECT_EQ(ShownPath(name), QString::fromUtf16(c.Shown)) << name.toStdString();
        EXPECT_EQ(ShownPath(QString::fromUtf16(c.Twin)), QString::fromUtf16(c.Twin)) << name.toStdString();
    }
    // Shown as they are: names of one alphabet, a composed letter, the
    // spaces inside a name, Han beside Latin; and the typography of
    // everyday document names, which no font draws as ASCII.
    for (const char16_t* kept :
        { u"\u0421\u0447\u0451\u0442 \u0418\u0432\u0430\u043D\u043E\u0432\u0430.pdf",
            u"\u041F\u0430\u0441\u043F\u043E\u0440\u0442 Ivanov.pdf", u"\u0421\u043E\u043A.pdf",
            u"Caf\u00E9.pdf", u"\u0391\u03B8\u03AE\u03BD\u03B1.pdf", u"a b/c d.pdf", u"Tokyo\u6771\u4EAC.pdf",
            u"\u0414\u043E\u0433\u043E\u0432\u043E\u0440 \u21165 \u2013 \u043A\u043E\u043F\u0438\u044F.pdf",
            u"\u0421\u0447\u0451\u0442 \u211612 \u043E\u0442 01.02.pdf", u"Guest\u2019s passport.jpg",
            u"it\u2019s \u201Cquoted\u201D\u2026.txt", u"Room 101 m\u00B2.jpg",
            u"\u041C\u0435\u043D\u044E \u00AB\u0412\u043E\u043B\u043D\u0430\u00BB\u2122.pdf",
            u"\u0421\u0447\u0451\u0442 2\u00D73.jpg", u"Y\u0131ld\u0131z.pdf",
            u"\u201E\u041E\u0442\u0435\u043B\u044C\u201C \u2014 25\u00B0C.pdf",
            u"\u2018Draft\u2019 x\u00B9 y\u00B3 z\u2070\u2074\u2075\u2076\u2077\u2078\u2079.pdf" })
        EXPECT_EQ(ShownPath(QString::fromUtf16(kept)), QString::fromUtf16(kept))
            << QString::fromUtf16(kept).toStdString();
    // A letter of another alphabet in a Latin word that is drawn as no Latin
    // one reads as written.
    EXPECT_EQ(ShownPath(QStringLiteral(u"Tariff\u0416.pdf")), QStringLiteral(u"Tariff\u0416.pdf"));

    // An entry of the data folder: a Cyrillic or Greek letter among digits
    // is escaped there, while the Cyrillic folders above stay.
    const QString folder
        = QStringLiteral(u"/srv/\u0413\u043E\u0441\u0442\u0438\u043D\u0438\u0446\u0430/Data/");
    const QString cyrillic = QStringLiteral(u"20261216_164436786{}95\u041E.ts");
    EXPECT_EQ(ShownPath(folder + cyrillic), folder + cyrillic); // a word with no Latin letter
    EXPECT_EQ(ShownDataPath(folder + cyrillic), folder + QStringLiteral("20261216_164436786{}95\\u041E.ts"));
    EXPECT_EQ(ShownDataPath(QStringLiteral(u"20261216_164436786{}\u039150.ts")),
        QStringLiteral("20261216_164436786{}\\u039150.ts"));
    EXPECT_EQ(
        ShownDataPath(folder + QStringLiteral(u"Caf\u00E9.dat")), folder + QStringLiteral("Caf\\u00E9.dat"));
    EXPECT_EQ(ShownDataPath(folder + QStringLiteral(u" Locker\\1\n")),
        folder + QStringLiteral("\\u0020Locker\\\\1\\n"));
    EXPECT_EQ(ShownDataPath(folder + QStringLiteral("Orders.dat")), folder + QStringLiteral("Orders.dat"));
    EXPECT_EQ(ShownDataPath(folder + QStringLiteral(u"Orders\u2116\u2013.dat")),
        folder + QStringLiteral("Orders\\u2116\\u2013.dat"));
}

TEST_F(FileSystemTest, ReadIsBoundedAndReportsMissingFiles)
{
    ASSERT_TRUE(WriteWholeFile(Path("f"), QByteArray(100, 'x')));
    EXPECT_EQ(FPosix.ReadFile(Path("f"), 100).size(), 100);
    EXPECT_THROW(FPosix.ReadFile(Path("f"), 99), EInOutError);
    EXPECT_THROW(FPosix.ReadFile(Path("missing"), 100), EInOutError);
    EXPECT_THROW(FPosix.ReadFile(FDir.path(), 100), EInOutError);
    EXPECT_EQ(FPosix.FileSize(Path("f")), 100);
    EXPECT_EQ(FPosix.FileSize(Path("missing")), -1);
    EXPECT_TRUE(FPosix.FileModificationTime(Path("f")).isValid());
    EXPECT_FALSE(FPosix.FileModificationTime(Path("missing")).isValid());
    EXPECT_TRUE(FPosix.DeleteFile(Path("f")));
    EXPECT_FALSE(FPosix.DeleteFile(Path("f")));
}

TEST_F(FileSystemTest, ListFolderMatchesMaskWithoutCaseAndSkipsFolders)
{
    for (const char* name : { "b.TS", "a.ts", "c.dat", "x.ts.new-123456" })
        ASSERT_TRUE(WriteWholeFile(Path(QString::fromLatin1(name)), "1"));
    ASSERT_TRUE(FPosix.MakeFolder(Path("sub/deeper.ts")));
    EXPECT_EQ(FPosix.ListFolder(FDir.path(), QStringLiteral("*.ts")), (QStringList { "a.ts", "b.TS" }));
    EXPECT_TRUE(FPosix.ListFolder(Path("none"), QStringLiteral("*")).isEmpty());
}

// A folder made for a database is its computers' group's whatever the
// umask: 0770 with the setgid bit it inherits from its parent kept (a plain
// chmod would clear it). Folders made above the one named as the
// database's take the umask; an existing folder is left as it is.
TEST_F(FileSystemTest, MadeFoldersAre0770WhateverTheUmaskKeepingAnInheritedSetgidBit)
{
    for (const mode_t mask : { mode_t(022), mode_t(077), mode_t(000) })
        for (const bool setgid : { false, true }) {
            const QString root
                = Path(QStringLiteral("u%1%2").arg(int(mask), 3, 8, QChar(u'0')).arg(setgid ? "s" : ""));
            SCOPED_TRACE(root.toStdString());
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), setgid ? 02755 : 0755), 0);
            const mode_t inherited = setgid ? S_ISGID : 0;
            const QString base = root + QStringLiteral("/above/DataBase");
            TFaultFileSystem fault(FPosix);
            const mode_t oldMask = ::umask(mask);
            const bool data = FPosix.MakeFolder(base + QStringLiteral("/Data/"), DataFolderMode, base);
            const bool backups = FPosix.MakeFolder(base + QStringLiteral("/Backups"));
            const bool files
                = fault.MakeFolder(base + QStringLiteral("/ClientsFiles/sub"), DataFolderMode, base);
            const bool own = FPosix.MakeFolder(root + QStringLiteral("/own"), 0700);
            ::umask(oldMask);
            ASSERT_TRUE(data && backups && files && own);
            EXPECT_EQ(ModeOf(root + QStringLiteral("/above")), inherited | (0777 & ~mask));
            for (const char* name : { "", "/Data", "/Backups", "/ClientsFiles", "/ClientsFiles/sub" })
                EXPECT_EQ(ModeOf(base + QLatin1String(name)), inherited | 0770) << name;
            EXPECT_EQ(ModeOf(root + QStringLiteral("/own")), inherited | 0700);
        }

    ASSERT_EQ(::chmod(QFile::encodeName(Path("u022/above/DataBase/Data")).constData(), 0750), 0);
    EXPECT_TRUE(FPosix.MakeFolder(Path("u022/above/DataBase/Data")));
    EXPECT_EQ(ModeOf(Path("u022/above/DataBase/Data")), mode_t(0750));
    ASSERT_TRUE(WriteWholeFile(Path("file"), "1"));
    EXPECT_FALSE(FPosix.MakeFolder(Path("file/sub")));
}

// A path is made where the system resolves it: a ".." after a link is the
// folder above the one the link leads to, never the folder that holds the
// link. Each case starts from root/real/inner, root/link -> real/inner,
// root/elsewhere/target, root/a -> elsewhere/target and the plain file
// root/real/file. Made under umask 077: a folder within AWithin is 0770,
// one above it 0700.
TEST_F(FileSystemTest, MakeFolderMakesThePathAsTheSystemResolvesIt)
{
    struct TCase
    {
        const char* Name;
        const char* Folder;
        const char* Within; // "" for none
        bool Made;
        // Folders expected (path, mode), and names expected missing.
        std::vector<std::pair<const char*, mode_t>> Folders;
        std::vector<const char*> Missing;
    };
    const TCase cases[] = {
        { "a link and ..", "link/../w/Data", "link/../w", true,
            { { "real/w", 0770 }, { "real/w/Data", 0770 } }, { "w", "real/inner/w" } },
        { "a link to a folder elsewhere", "a/../b/c", "a/../b", true,
            { { "elsewhere/b", 0770 }, { "elsewhere/b/c", 0770 } }, { "b" } },
        { "a plain missing folder and ..", "p/../q/r", "p/../q", true,
            { { "p", 0700 }, { "q", 0770 }, { "q/r", 0770 } }, {} },
        { "within through a link", "real/inner/DB/Data", "link/DB", true,
            { { "real/inner/DB", 0770 }, { "real/inner/DB/Data", 0770 } }, {} },
        { "within with .. after a link", "real/V/Data", "link/../V", true,
            { { "real/V", 0770 }, { "real/V/Data", 0770 } }, { "V" } },
        { "the folder through a link, within above it", "link/../up/DB/Data", "real/up/DB", true,
            { { "real/up", 0700 }, { "real/up/DB", 0770 }, { "real/up/DB/Data", 0770 } }, { "up" } },
        { "a plain file and ..", "real/file/../x", "", false, {}, { "real/x" } },
        { "a plain file behind a link and ..", "link/../file/x", "", false, {}, { "file" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString root = Path(QString::fromLatin1(c.Name).replace(u' ', u'_'));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/real/inner")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/elsewhere/target")));
        ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), root + QStringLiteral("/link")));
        ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere/target"), root + QStringLiteral("/a")));
        ASSERT_TRUE(WriteWholeFile(root + QStringLiteral("/real/file"), "x"));
        const QString within = *c.Within ? root + u'/' + QLatin1String(c.Within) : QString();
        const mode_t oldMask = ::umask(077);
        const bool made = FPosix.MakeFolder(root + u'/' + QLatin1String(c.Folder), DataFolderMode, within);
        ::umask(oldMask);
        EXPECT_EQ(made, c.Made);
        for (const auto& [folder, mode] : c.Folders) {
            const QString path = root + u'/' + QLatin1String(folder);
            EXPECT_TRUE(QFileInfo(path).isDir()) << folder;
            EXPECT_EQ(ModeOf(path) & 0777, mode) << folder;
        }
        for (const char* missing : c.Missing)
            EXPECT_FALSE(QFileInfo::exists(root + u'/' + QLatin1String(missing))) << missing;
        // What was made is what the path leads to.
        if (c.Made) {
            EXPECT_TRUE(QFileInfo(root + u'/' + QLatin1String(c.Folder)).isDir());
        }
    }

    // The folders of a work folder: mkdir -p's modes, less the umask, the
    // path taken as the system takes it.
    ASSERT_TRUE(QDir().mkpath(Path("plain/real/inner")));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), Path("plain/link")));
    const mode_t oldMask = ::umask(022);
    const bool made = MakeFolderPath(Path("plain/link/../w/Log/"), 0750);
    ::umask(oldMask);
    EXPECT_TRUE(made);
    EXPECT_EQ(ModeOf(Path("plain/real/w")), mode_t(0755));
    EXPECT_EQ(ModeOf(Path("plain/real/w/Log")), mode_t(0750));
    EXPECT_FALSE(QFileInfo::exists(Path("plain/w")));
    // Where a database lies is resolved in the same way.
    EXPECT_EQ(ResolvedPath(Path("plain/link/../w/x")),
        QFileInfo(Path("plain/real/w")).canonicalFilePath() + QStringLiteral("/x"));
    EXPECT_TRUE(IsFolderInside(Path("plain/link/../w/Files"), Path("plain/real/w")));
    EXPECT_TRUE(IsFolderInside(Path("plain/real/w/Files"), Path("plain/link/../w")));
}

// A folder that cannot be made is said in the interface's language, naming
// what is in the way: a file, or another name that leads to no folder (a
// loop of links too; the path taken as the system takes it); otherwise the
// reason, in the interface's language for those a folder's making meets.
// Names are shown as every message shows them.
TEST_F(FileSystemTest, AFolderNotMadeSaysWhatIsInTheWay)
{
    ASSERT_TRUE(QDir().mkpath(Path("real/inner")));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/inner"), Path("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nothing"), Path("dangling")));
    ASSERT_TRUE(WriteWholeFile(Path("file"), "x"));
    ASSERT_TRUE(WriteWholeFile(Path("real/file"), "x"));
    ASSERT_TRUE(QDir().mkpath(Path("back\\slash")));
    ASSERT_TRUE(WriteWholeFile(Path("back\\slash/file"), "x"));
    ASSERT_TRUE(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600) == 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("loop"), Path("loop")));
    const QString shown = ShownPath(FDir.path());
    struct TCase
    {
        const char* Folder;
        int Error;
        const char* English;
        const char* Russian;
    };
    const TCase cases[] = {
        { "file/x/", ENOTDIR, "Cannot create the folder \"@/file/x/\": \"@/file\" is a file, not a folder.",
            "Не удалось создать папку \"@/file/x/\": \"@/file\" — это файл, а не папка." },
        { "file", EEXIST, "Cannot create the folder \"@/file\": \"@/file\" is a file, not a folder.",
            "Не удалось создать папку \"@/file\": \"@/file\" — это файл, а не папка." },
        // real/file, reached through the link
        { "link/../file/Data", ENOTDIR,
            "Cannot create the folder \"@/link/../file/Data\": \"@/link/../file\" is a file, not a folder.",
            "Не удалось создать папку \"@/link/../file/Data\": \"@/link/../file\" — это файл, а не папка." },
        { "back\\slash/file/x", ENOTDIR,
            "Cannot create the folder \"@/back\\\\slash/file/x\": \"@/back\\\\slash/file\" is a file, not a "
            "folder.",
            "Не удалось создать папку \"@/back\\\\slash/file/x\": \"@/back\\\\slash/file\" — это файл, а не "
            "папка." },
        { "dangling/x", EEXIST, "Cannot create the folder \"@/dangling/x\": \"@/dangling\" is not a folder.",
            "Не удалось создать папку \"@/dangling/x\": \"@/dangling\" — не папка." },
        { "fifo/x", ENOTDIR, "Cannot create the folder \"@/fifo/x\": \"@/fifo\" is not a folder.",
            "Не удалось создать папку \"@/fifo/x\": \"@/fifo\" — не папка." },
        // a loop of links in the way: a link that leads to no folder
        { "loop/x", EEXIST, "Cannot create the folder \"@/loop/x\": \"@/loop\" is not a folder.",
            "Не удалось создать папку \"@/loop/x\": \"@/loop\" — не папка." },
        // nothing in the way: the reason, in the interface's language (any
        // other number said as a number)
        { "real/x/y", EACCES, "Cannot create the folder \"@/real/x/y\": permission denied.",
            "Не удалось создать папку \"@/real/x/y\": нет прав доступа." },
        { "real/x/y", EPERM, "Cannot create the folder \"@/real/x/y\": permission denied.",
            "Не удалось создать папку \"@/real/x/y\": нет прав доступа." },
        { "real/x/y", EROFS, "Cannot create the folder \"@/real/x/y\": the file system is read-only.",
            "Не удалось создать папку \"@/real/x/y\": файловая система доступна только для чтения." },
        { "real/x/y", ENOSPC, "Cannot create the folder \"@/real/x/y\": no space left on the disk.",
            "Не удалось создать папку \"@/real/x/y\": на диске нет свободного места." },
        { "real/x/y", EDQUOT, "Cannot create the folder \"@/real/x/y\": the disk quota is used up.",
            "Не удалось создать папку \"@/real/x/y\": дисковая квота исчерпана." },
        { "real/x/y", ENAMETOOLONG, "Cannot create the folder \"@/real/x/y\": the name is too long.",
            "Не удалось создать папку \"@/real/x/y\": слишком длинное имя." },
        { "real/x/y", EIO, "Cannot create the folder \"@/real/x/y\": input/output error.",
            "Не удалось создать папку \"@/real/x/y\": ошибка ввода-вывода." },
        { "real/x/y", ENXIO, "Cannot create the folder \"@/real/x/y\": no such device or address.",
            "Не удалось создать папку \"@/real/x/y\": нет такого устройства или адреса." },
        { "real/x/y", ESRCH, "Cannot create the folder \"@/real/x/y\": No such process.",
            "Не удалось создать папку \"@/real/x/y\": системная ошибка 3." },
        { "real/x/y", 0, "Cannot create the folder \"@/real/x/y\".",
            "Не удалось создать папку \"@/real/x/y\"." },
    };
    const uint16_t saved = Localization().ActiveLanguage();
    const auto restore = qScopeGuard([saved] { Localization().SetActiveLanguage(saved); });
    for (const TCase& c : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(std::string(c.Folder) + (language == LangRussian ? " ru" : " en"));
            Localization().SetActiveLanguage(language);
            QString expected = QString::fromUtf8(language == LangRussian ? c.Russian : c.English);
            expected.replace(u'@', shown);
            EXPECT_EQ(FolderNotMadeMessage(Path(QString::fromUtf8(c.Folder)), c.Error), expected);
        }

    // The reason MakeFolder leaves behind is what it met.
    errno = 0;
    EXPECT_FALSE(FPosix.MakeFolder(Path("file/x")));
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_FALSE(MakeFolderPath(Path("dangling/x")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(MakeFolderPath(Path("loop/x")));
}

// A folder that cannot be opened is said in the interface's language, the
// reason too where it is one a folder's opening meets (otherwise the
// system's): the file system raises it so, for the messages of a start or
// a compaction.
TEST_F(FileSystemTest, AFolderNotOpenedIsSaidInTheInterfacesLanguage)
{
    ASSERT_TRUE(WriteWholeFile(Path("file"), "x"));
    const QString shown = ShownPath(FDir.path());
    struct TCase
    {
        const char* Name;
        std::function<QString()> Message;
        const char* English;
        const char* Russian;
    };
    const auto raised = [](const std::function<void()>& AOpen) {
        try {
            AOpen();
        } catch (const EInOutError& E) {
            return E.Message();
        }
        return QStringLiteral("nothing raised");
    };
    const TCase cases[] = {
        { "a file", [&] { return raised([&] { FPosix.OpenFolder(Path("file/"), QString()); }); },
            "Cannot open the folder \"@/file/\": a name on the path is not a folder.",
            "Не удалось открыть папку \"@/file/\": одно из имён на этом пути\u00A0— не папка." },
        { "a missing folder", [&] { return raised([&] { FPosix.SyncFolder(Path("missing")); }); },
            "Cannot open the folder \"@/missing\": there is no such folder or file.",
            "Не удалось открыть папку \"@/missing\": такой папки или файла нет." },
        { "no rights", [&] { return FolderNotOpenedMessage(Path("real"), EACCES); },
            "Cannot open the folder \"@/real\": permission denied.",
            "Не удалось открыть папку \"@/real\": нет прав доступа." },
        { "no locks", [&] { return FolderNotOpenedMessage(Path("real"), ENOLCK); },
            "Cannot open the folder \"@/real\": no locks are available (the file system or the share's "
            "server "
            "does not lock files).",
            "Не удалось открыть папку \"@/real\": блокировки недоступны (файловая система или сервер общей "
            "папки не блокирует файлы)." },
        { "another reason", [&] { return FolderNotOpenedMessage(Path("real"), ESRCH); },
            "Cannot open the folder \"@/real\": No such process.",
            "Не удалось открыть папку \"@/real\": системная ошибка 3." },
    };
    for (const TCase& c : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(std::string(c.Name) + (language == LangRussian ? " ru" : " en"));
            const TActiveLanguage active(language);
            QString expected = QString::fromUtf8(language == LangRussian ? c.Russian : c.English);
            expected.replace(u'@', shown);
            EXPECT_EQ(c.Message(), expected);
        }
}

// Every reason a file system, a share or a device gives has a text of its
// own in both languages, the Russian one with no Latin letter (so no word
// of the system's English text); any other number is said as a number in
// the interface's language.
TEST_F(FileSystemTest, EveryReasonOfTheFileSystemIsSaidInBothLanguages)
{
    const int reasons[] = { EACCES, EPERM, ENOENT, ENOTDIR, EROFS, ENOSPC, EDQUOT, ENAMETOOLONG, ELOOP, EIO,
        ESTALE, EISDIR, ENOTEMPTY, EBUSY, EXDEV, EMFILE, ENFILE, EINVAL, ENOLCK, EAGAIN, EWOULDBLOCK, ENXIO,
        ENODEV, ETXTBSY, EFBIG, EOVERFLOW, ENOMEM, ENOBUFS, EINTR, ECANCELED, ETIMEDOUT, ECONNREFUSED,
        ECONNRESET, ECONNABORTED, ENOTCONN, ENOLINK, ECOMM, EREMOTEIO, EHOSTDOWN, EHOSTUNREACH, ENETDOWN,
        ENETUNREACH, EOPNOTSUPP, ENOTSUP, ENOSYS, EEXIST, EMLINK, EBADF, EPIPE, EDEADLK, EILSEQ, EBADMSG,
        EUCLEAN, ENOMEDIUM, ENOKEY, EKEYEXPIRED };
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const auto said = [](uint16_t ALanguage, int AError) {
        const TActiveLanguage active(ALanguage);
        return std::pair(FileErrorReason(AError), FileErrorSentence(AError));
    };
    for (const int error : reasons) {
        SCOPED_TRACE(strerror(error));
        const auto [english, englishSentence] = said(LangEnglishUS, error);
        const auto [russian, russianSentence] = said(LangRussian, error);
        EXPECT_FALSE(english.startsWith(QStringLiteral("system error"))) << english.toStdString();
        EXPECT_NE(english, QString::fromLocal8Bit(strerror(error)));
        EXPECT_FALSE(russian.startsWith(QStringLiteral("системная ошибка"))) << russian.toStdString();
        EXPECT_FALSE(russian.contains(latin)) << russian.toStdString();
        for (const QString& reason : { english, russian }) {
            ASSERT_FALSE(reason.isEmpty());
            EXPECT_TRUE(reason[0].isLower()) << reason.toStdString();
            EXPECT_FALSE(reason.endsWith(u'.')) << reason.toStdString();
        }
        EXPECT_EQ(russianSentence.mid(1), russian.mid(1));
        EXPECT_TRUE(russianSentence[0].isUpper()) << russianSentence.toStdString();
    }
    // The rarer reasons in plain words, as a receptionist says them.
    const struct
    {
        int Error;
        const char* English;
        const char* Russian;
    } plain[] = {
        { EFBIG, "the file is too large for the file system or the limits set on it",
            "файл слишком большой для этой файловой системы или установленных ограничений" },
        { EMLINK, "the folder holds too many folders, or the file has too many names",
            "в папке слишком много вложенных папок или у файла слишком много имён" },
        { EDEADLK, "a deadlock: two programs wait for each other",
            "взаимная блокировка: две программы ждут друг друга" },
        { EKEYEXPIRED, "the sign-in to the share has expired: sign in to it again",
            "истёк срок действия входа в общую папку: войдите в неё снова" },
    };
    for (const auto& p : plain) {
        SCOPED_TRACE(strerror(p.Error));
        EXPECT_EQ(said(LangEnglishUS, p.Error).first, QString::fromUtf8(p.English));
        EXPECT_EQ(said(LangRussian, p.Error).first, QString::fromUtf8(p.Russian));
    }
    // A number the table does not hold: one the system has a text for, and
    // one it has none for. English says the system's own words.
    for (const int error : { ESRCH, 4000 }) {
        const QString number = QString::number(error);
        const QString own = QString::fromLocal8Bit(strerror(error));
        EXPECT_EQ(said(LangEnglishUS, error).first, own);
        EXPECT_EQ(said(LangRussian, error),
            std::pair(
                QStringLiteral("системная ошибка ") + number, QStringLiteral("Системная ошибка ") + number));
    }
}

// A failure on a file is said whole in the interface's language: what
// could not be done and why, in Russian with no Latin word but the file's
// name, in English as ever.
TEST_F(FileSystemTest, AFailureOnAFileIsSaidInTheInterfacesLanguage)
{
    ASSERT_TRUE(WriteWholeFile(Path("Gen.dat"), "x"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("Gen.dat")).constData(), 0), 0);
    ASSERT_TRUE(WriteWholeFile(Path("file"), "12345"));
    ASSERT_TRUE(QDir().mkpath(Path("real")));
    ASSERT_TRUE(QFile::link(Path("real"), Path("link")));
    ASSERT_TRUE(QFile::link(Path("file"), Path("alias")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    const std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    const QString shown = ShownPath(FDir.path());
    struct TCase
    {
        const char* Name;
        std::function<void()> Fail;
        const char* English; // "@" the folder
        const char* Russian;
    };
    const TCase cases[] = {
        { "an unreadable file", [&] { FPosix.ReadFile(Path("Gen.dat"), 1 << 20); },
            "Cannot open file \"@/Gen.dat\": permission denied",
            "Не удалось открыть файл \"@/Gen.dat\": нет прав доступа" },
        { "a rename into a missing folder", [&] { FPosix.RenameFile(Path("file"), Path("missing/file")); },
            "Cannot rename file to \"@/missing/file\": there is no such folder or file",
            "Не удалось переименовать файл в \"@/missing/file\": такой папки или файла нет" },
        { "a file too large", [&] { folder->ReadFile(QStringLiteral("file"), 4); },
            "File \"@/file\" is too large (5 bytes)", "Файл \"@/file\" слишком велик (5 байт)" },
        { "a link in place of a folder", [&] { FPosix.OpenFolder(FDir.path(), QStringLiteral("link")); },
            "Cannot open folder \"@/link\": it is a symbolic link (not followed)",
            "Не удалось открыть папку \"@/link\": это символическая ссылка (по ссылкам программа не "
            "переходит)" },
        { "a link in place of a file", [&] { folder->ReadFile(QStringLiteral("alias"), 1 << 20); },
            "Cannot open file \"@/alias\": it is a symbolic link (not followed)",
            "Не удалось открыть файл \"@/alias\": это символическая ссылка (по ссылкам программа не "
            "переходит)" },
        { "a FIFO", [&] { FPosix.ReadFile(Path("fifo"), 1 << 20); },
            "Cannot read file \"@/fifo\": not a regular file",
            "Не удалось прочитать файл \"@/fifo\": это не обычный файл" },
        { "a name of no file of the folder", [&] { folder->DeleteFile(QStringLiteral("..")); },
            "\"..\" is not a file name in the folder \"@\"", "\"..\" — не имя файла в папке \"@\"" },
    };
    // The names, in quotes, left out.
    const QRegularExpression names(QStringLiteral("\"[^\"]*\""));
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const TCase& c : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(std::string(c.Name) + (language == LangRussian ? " ru" : " en"));
            const TActiveLanguage active(language);
            QString said;
            {
                TRightsHeld rights;
                ASSERT_TRUE(rights.Held());
                try {
                    c.Fail();
                    ADD_FAILURE() << "nothing raised";
                } catch (const EInOutError& E) {
                    said = E.Message();
                }
            }
            EXPECT_EQ(said,
                QString::fromUtf8(language == LangRussian ? c.Russian : c.English).replace(u'@', shown));
            if (language == LangRussian) {
                EXPECT_FALSE(QString(said).remove(names).contains(latin)) << said.toStdString();
            }
        }
}

// Names of plain ASCII are matched before they are decoded, others after:
// both kinds, any case, for every mask the database lists with.
TEST_F(FileSystemTest, ListFolderGivesTheSameNamesWhetherPlainOrNot)
{
    const QStringList names { QStringLiteral("20240209_134501007{B}1A2.ts"),
        QStringLiteral("20240209_134501008{B}1A2.TS"), QString::fromUtf8("Счёт{B}.ts"),
        QString::fromUtf8("СЧЁТ.Dat"), QStringLiteral("Bookings.dat"), QStringLiteral("Bookings20240101.dax"),
        QString::fromUtf8("Bookingsé.DAX"), QStringLiteral(".ts"), QStringLiteral("a.tsx"),
        QString(255 - 3, u'n') + QStringLiteral(".ts") };
    for (const QString& name : names)
        ASSERT_TRUE(WriteWholeFile(Path(name), "1")) << name.toStdString();
    for (const QString& mask :
        { QStringLiteral("*.ts"), QStringLiteral("*.dat"), QStringLiteral("Bookings*.dax"),
            QStringLiteral("*"), QStringLiteral("?????????????????{B}*") }) {
        QStringList expected;
        for (const QString& name : names)
            if (MatchesMask(name, mask))
                expected.append(name);
        expected.sort();
        EXPECT_EQ(FPosix.ListFolder(FDir.path(), mask), expected) << mask.toStdString();
    }
}

TEST_F(FileSystemTest, LockIsExclusiveUntilReleased)
{
    auto first = FPosix.LockFile(Path("lock"), false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(FPosix.LockFile(Path("lock"), false));
    first.reset();
    EXPECT_TRUE(FPosix.LockFile(Path("lock"), false));
}

TEST_F(FileSystemTest, InstallerReplacesAndRestoresTheDefault)
{
    TFileSystem* before = &DefaultFileSystem();
    {
        TFaultFileSystem fault(FPosix);
        TFileSystemInstaller installer(&fault);
        EXPECT_EQ(&DefaultFileSystem(), &fault);
    }
    EXPECT_EQ(&DefaultFileSystem(), before);
}

// The fault-injecting file system itself: an unsynced rename over a file
// is undone by a crash, a synced one is not.
TEST_F(FileSystemTest, FaultFileSystemDropsWhatWasNotSynced)
{
    TFaultFileSystem fault(FPosix);
    fault.WriteFileAtomic(Path("t.dat"), "old");
    auto file = fault.NewWritableFile(Path("tmp"), true);
    file->Append("new");
    file->Close();
    fault.RenameFile(Path("tmp"), Path("t.dat"));
    auto created = fault.NewWritableFile(Path("other"), true);
    created->Append("lost");
    created->Sync();
    created->Close();
    fault.DropUnsyncedData();
    EXPECT_EQ(ReadWholeFile(Path("t.dat")), "old");
    EXPECT_EQ(Names(), QStringList { "t.dat" });

    fault.WriteFileAtomic(Path("t.dat"), "new");
    fault.DropUnsyncedData();
    EXPECT_EQ(ReadWholeFile(Path("t.dat")), "new");
}

TEST_F(FileSystemTest, FaultFileSystemFailsOnceOrStops)
{
    TFaultFileSystem fault(FPosix);
    fault.SetFault(TFaultMode::fmFailOnce, 2);
    EXPECT_NO_THROW(fault.FileExists(Path("x")));
    EXPECT_THROW(fault.FileExists(Path("x")), EInOutError);
    EXPECT_NO_THROW(fault.FileExists(Path("x")));
    fault.SetFault(TFaultMode::fmStop, 1);
    EXPECT_THROW(fault.FileExists(Path("x")), EInOutError);
    EXPECT_THROW(fault.FileSize(Path("x")), EInOutError);
    EXPECT_TRUE(fault.FaultHappened());
}

// A write stopped after each operation in turn, with and without the
// unsynced data dropped afterwards, leaves the old or the new file whole
// and never replaces a file under a no-replace write: the commits' write in
// the folder held open, with the rename flag and without it (the link and
// the removal of the staged name, as on NFS).
TEST_F(FileSystemTest, StoppedWritesLeaveOldOrNewWhole)
{
    const QByteArray oldData(5000, 'o');
    const QByteArray newData(7000, 'n');
    for (const bool drop : { false, true }) {
        for (const int way : { 0, 1, 2 }) {
            const bool noReplace = way > 0;
            for (int k = 1;; ++k) {
                SCOPED_TRACE(testing::Message() << "drop " << drop << " way " << way << " k " << k);
                const QString target = Path(noReplace ? "n.ts" : "t.dat");
                TFaultFileSystem fault(FPosix);
                if (way == 2)
                    fault.SetNoRenameFlag(TNoRenameFlag::nrfLinkMade);
                if (!noReplace)
                    fault.WriteFileAtomic(target, oldData);
                const std::unique_ptr<TOpenFolder> folder = fault.OpenFolder(FDir.path(), QString());
                ASSERT_TRUE(folder);
                fault.SetFault(TFaultMode::fmStop, k);
                bool failed = false;
                try {
                    if (noReplace) {
                        EXPECT_TRUE(folder->WriteFileNoReplace(QStringLiteral("n.ts"), newData));
                    } else {
                        fault.WriteFileAtomic(target, newData);
                    }
                } catch (const EInOutError&) {
                    failed = true;
                }
                if (drop)
                    fault.DropUnsyncedData();
                const QByteArray now = ReadWholeFile(target);
                const bool exists = QFileInfo::exists(target);
                if (noReplace) {
                    EXPECT_TRUE(!exists || now == newData);
                } else {
                    EXPECT_TRUE(now == oldData || now == newData);
                }
                if (!failed) {
                    EXPECT_EQ(now, newData);
                }
                FPosix.DeleteFile(target);
                for (const QString& name : Names())
                    FPosix.DeleteFile(Path(name));
                if (!failed)
                    break;
            }
        }
    }
}

// Where the rename flag is missing (the NFS client, 9p, FUSE without it),
// a no-replace write in a folder held open takes its name by a hard link: a
// link made but answered "taken" (a share's lost answer, the request sent
// again) is one write, whole under its name, the staged name gone; a name
// that another file holds stays taken. A file system with no links either
// refuses the write saying what it lacks, in the interface's language,
// never as a lack of rights, and leaves nothing.
TEST_F(FileSystemTest, ANoReplaceWriteWithoutTheRenameFlagTakesItsNameOnceOrSaysWhy)
{
    ASSERT_TRUE(WriteWholeFile(Path("taken.ts"), "other"));
    for (const TNoRenameFlag mode : { TNoRenameFlag::nrfLinkMade, TNoRenameFlag::nrfLinkMadeThenExists }) {
        SCOPED_TRACE(int(mode));
        TFaultFileSystem fault(FPosix);
        fault.SetNoRenameFlag(mode);
        const std::unique_ptr<TOpenFolder> folder = fault.OpenFolder(FDir.path(), QString());
        ASSERT_TRUE(folder);
        EXPECT_TRUE(folder->WriteFileNoReplace(QStringLiteral("a.ts"), "mine"));
        EXPECT_EQ(ReadWholeFile(Path("a.ts")), "mine");
        EXPECT_EQ(Names(), (QStringList { "a.ts", "taken.ts" }));
        fault.SetNoRenameFlag(mode);
        EXPECT_FALSE(folder->WriteFileNoReplace(QStringLiteral("taken.ts"), "mine"));
        fault.SetNoRenameFlag(mode);
        EXPECT_FALSE(folder->WriteFileNoReplace(QStringLiteral("a.ts"), "again"));
        EXPECT_EQ(ReadWholeFile(Path("a.ts")), "mine");
        EXPECT_EQ(ReadWholeFile(Path("taken.ts")), "other");
        EXPECT_EQ(Names(), (QStringList { "a.ts", "taken.ts" }));
        ASSERT_TRUE(FPosix.DeleteFile(Path("a.ts")));
    }

    TFaultFileSystem fault(FPosix);
    fault.SetNoRenameFlag(TNoRenameFlag::nrfLinkRefused);
    const std::unique_ptr<TOpenFolder> folder = fault.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    for (const uint16_t language : { LangEnglishUS, LangRussian }) {
        SCOPED_TRACE(language);
        const TActiveLanguage active(language);
        const QString reason = language == LangRussian
            ? QStringLiteral("файловая система папки базы не поддерживает ни переименование файлов без "
                             "замены, ни жёсткие ссылки")
            : QStringLiteral("the file system of the database folder supports neither renaming without "
                             "replacing nor hard links");
        try {
            folder->WriteFileNoReplace(QStringLiteral("b.ts"), "mine");
            ADD_FAILURE() << "written";
        } catch (const EFileError& E) {
            EXPECT_EQ(E.Reason().toStdString(), reason.toStdString());
            EXPECT_EQ(E.Message().toStdString(),
                (language == LangRussian ? QStringLiteral("Не удалось переименовать файл в \"%1\": %2")
                                         : QStringLiteral("Cannot rename file to \"%1\": %2"))
                    .arg(Path("b.ts"), reason)
                    .toStdString());
        }
        EXPECT_EQ(Names(), QStringList { "taken.ts" });
    }
}

TEST_F(FileSystemTest, SequentialReaderAndSymbolicLinkTest)
{
    QByteArray data(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    ASSERT_TRUE(WriteWholeFile(Path("big.bin"), data));
    TFaultFileSystem fault(FPosix);
    for (TFileSystem* fileSystem :
        { static_cast<TFileSystem*>(&FPosix), static_cast<TFileSystem*>(&fault) }) {
        std::unique_ptr<TSequentialFile> file = fileSystem->NewSequentialFile(Path("big.bin"));
        QByteArray read;
        char piece[65536];
        for (int64_t n; (n = file->Read(piece, sizeof(piece))) > 0;)
            read.append(piece, qsizetype(n));
        EXPECT_EQ(read, data);
        EXPECT_THROW(fileSystem->NewSequentialFile(Path("missing")), EInOutError);
        EXPECT_THROW(fileSystem->NewSequentialFile(FDir.path()), EInOutError);
    }
    EXPECT_EQ(fault.OperationCount(), 1 + 6 + 2); // open, five pieces and the end, two failed opens

    ASSERT_TRUE(QFile::link(Path("big.bin"), Path("link")));
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("dangling")));
    EXPECT_TRUE(FPosix.IsSymbolicLink(Path("link")));
    EXPECT_TRUE(fault.IsSymbolicLink(Path("dangling")));
    EXPECT_FALSE(FPosix.IsSymbolicLink(Path("big.bin")));
    EXPECT_FALSE(FPosix.IsSymbolicLink(Path("missing")));
}

// A folder held open is listed, pruned and renamed in itself even after a
// link to another folder was put in its place; opening it follows the links
// of the root's path, but none below the root.
TEST_F(FileSystemTest, AnOpenFolderIsTheFolderThatWasOpened)
{
    const QString root = Path("db");
    const QString held = root + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(held));
    ASSERT_TRUE(QDir().mkpath(Path("outside")));
    for (const QString& folder : { held, Path("outside") })
        for (const char* name : { "x.dat", "y.dat", "w.dat" })
            ASSERT_TRUE(WriteWholeFile(folder + u'/' + QLatin1String(name), name));
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(root + u'/', QStringLiteral("a/b"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Path(), held);
    ASSERT_TRUE(ExchangeFolderForLink(held, Path("outside")));
    EXPECT_EQ(folder->ListFolder(QStringLiteral("*.dat")), (QStringList { "w.dat", "x.dat", "y.dat" }));
    EXPECT_TRUE(folder->DeleteFile(QStringLiteral("x.dat")));
    EXPECT_FALSE(folder->DeleteFile(QStringLiteral("x.dat")));
    EXPECT_TRUE(folder->RenameFileNoReplace(QStringLiteral("y.dat"), QStringLiteral("z.dat")));
    EXPECT_FALSE(folder->RenameFileNoReplace(QStringLiteral("z.dat"), QStringLiteral("w.dat")));
    for (const char* name : { "", ".", "..", "../outside/w.dat", "b/w.dat" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(folder->DeleteFile(QString::fromUtf8(name)), EInOutError);
        EXPECT_THROW(
            folder->RenameFileNoReplace(QStringLiteral("w.dat"), QString::fromUtf8(name)), EInOutError);
    }
    EXPECT_EQ(QDir(held + QStringLiteral(".real")).entryList(QDir::Files, QDir::Name),
        (QStringList { "w.dat", "z.dat" }));
    EXPECT_EQ(QDir(Path("outside")).entryList(QDir::Files, QDir::Name),
        (QStringList { "w.dat", "x.dat", "y.dat" }));

    ASSERT_TRUE(QFile::link(root, Path("dblink")));
    // A link below the root raises EFolderIsLink; anything else that cannot
    // be opened raises EInOutError with the system's error.
    enum TOpened { None, Opened, Raises, RaisesLink };
    struct TCase
    {
        QString Root, Relative;
        TOpened Result;
    };
    for (const TCase& c : {
             TCase { root, QString(), Opened },
             TCase { root, QStringLiteral("a/b.real"), Opened },
             TCase { Path("dblink"), QStringLiteral("a//b.real/"), Opened }, // a link above the root
             TCase { root, QStringLiteral("a/b"), RaisesLink }, // the link below it
             TCase { root, QStringLiteral("a/b/w.dat"), RaisesLink }, // a file behind it
             TCase { root, QStringLiteral("a/b.real/w.dat"), Raises }, // not a folder
             TCase { root, QStringLiteral("a/../a"), Raises },
             TCase { root, QStringLiteral("a/missing/c"), None },
             TCase { Path("missing"), QString(), None },
         }) {
        SCOPED_TRACE((c.Root + " " + c.Relative).toStdString());
        if (c.Result == Raises || c.Result == RaisesLink) {
            try {
                FPosix.OpenFolder(c.Root, c.Relative);
                ADD_FAILURE() << "opened";
            } catch (const EInOutError& E) {
                EXPECT_EQ(dynamic_cast<const EFolderIsLink*>(&E) != nullptr, c.Result == RaisesLink)
                    << E.Message().toStdString();
            }
            continue;
        }
        std::unique_ptr<TOpenFolder> opened = FPosix.OpenFolder(c.Root, c.Relative);
        EXPECT_EQ(bool(opened), c.Result == Opened);
        if (opened && !c.Relative.isEmpty()) {
            EXPECT_EQ(opened->ListFolder(QStringLiteral("*")), (QStringList { "w.dat", "z.dat" }));
        }
    }

    // Inside its root a folder is resolved once, a link that stays inside
    // followed, and opened from the root's resolved path; one that a link
    // leads out of the root is not opened.
    ASSERT_TRUE(QFile::link(held + QStringLiteral(".real"), root + QStringLiteral("/in")));
    std::unique_ptr<TOpenFolder> opened;
    ASSERT_TRUE(OpenFolderInside(FPosix, Path("dblink/in"), Path("dblink"), opened));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Path(), QFileInfo(root).canonicalFilePath() + QStringLiteral("/a/b.real"));
    EXPECT_TRUE(OpenFolderInside(FPosix, root + QStringLiteral("/new/folder"), root, opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(OpenFolderInside(FPosix, held, root, opened));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(IsFolderInside(held, root));
}

namespace {

// Runs AWork on a thread of its own and says whether it returned by
// itself. One that waits for a writer (or a reader) of the FIFO AFifo still
// returns: after a long while the FIFO is opened at both ends once, which
// releases it.
bool ReturnsWithoutWaiting(const QString& AFifo, const std::function<void()>& AWork)
{
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread worker([&] {
        try {
            AWork();
        } catch (...) {
        }
        done.set_value();
    });
    const bool byItself = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!byItself) {
        const int fd = ::open(QFile::encodeName(AFifo).constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    worker.join();
    return byItself;
}

} // namespace

// A FIFO in place of a file (no process at its other end) is refused at
// once, by every way of reading a file and by a write over it, in a folder
// held open too; what is no regular file has no status there.
TEST_F(FileSystemTest, AFifoInPlaceOfAFileIsRefusedWithoutWaiting)
{
    const QString fifo = Path("Compound.journal");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    const QString name = QStringLiteral("Compound.journal");
    struct TCase
    {
        const char* What;
        std::function<void()> Work;
    };
    for (const TCase& c : std::initializer_list<TCase> {
             { "ReadFile", [&] { FPosix.ReadFile(fifo, 1000); } },
             { "NewSequentialFile", [&] { FPosix.NewSequentialFile(fifo); } },
             { "folder's ReadFile", [&] { folder->ReadFile(name, 1000); } },
             { "folder's NewSequentialFile", [&] { folder->NewSequentialFile(name); } },
             { "OpenRegularFileForReading",
                 [&] {
                     QFile file;
                     OpenRegularFileForReading(file, fifo);
                 } },
             { "NewWritableFile", [&] { FPosix.NewWritableFile(fifo, false); } },
             { "folder's NewWritableFile", [&] { folder->NewWritableFile(name, false); } },
         }) {
        SCOPED_TRACE(c.What);
        bool raised = false;
        EXPECT_TRUE(ReturnsWithoutWaiting(fifo, [&] {
            try {
                c.Work();
            } catch (const EInOutError& E) {
                raised = E.Message().contains(fifo);
            }
        }));
        EXPECT_TRUE(raised);
    }
    EXPECT_EQ(folder->FileStatus(name).Size, -1);
    EXPECT_EQ(folder->FileStatus(name).Kind, TFileKind::fkFifo);
    EXPECT_FALSE(folder->FileExists(name));
    EXPECT_EQ(folder->ListNotRegular(QStringLiteral("*.journal")),
        (TNotRegularEntries { { name, name, TFileKind::fkFifo } }));
    // A regular file still reads, by a descriptor that waits as a plain one.
    ASSERT_TRUE(WriteWholeFile(Path("a.dat"), "data"));
    QFile file;
    OpenRegularFileForReading(file, Path("a.dat"));
    EXPECT_EQ(file.readAll(), "data");
    EXPECT_EQ(folder->ReadFile(QStringLiteral("a.dat"), 100), "data");
}

// What a folder held open reads, writes, renames, dates and looks at is in
// that folder after a link to another folder was put in its place; a link
// in place of one of its files is never followed.
TEST_F(FileSystemTest, AnOpenFolderWorksInItselfAndFollowsNoLinkToAFile)
{
    const QString held = Path("data");
    const QString real = held + QStringLiteral(".real");
    ASSERT_TRUE(QDir().mkpath(held));
    ASSERT_TRUE(QDir().mkpath(Path("outside")));
    for (const QString& folder : { held, Path("outside") })
        ASSERT_TRUE(WriteWholeFile(folder + QStringLiteral("/a.dat"), folder.toUtf8()));
    ASSERT_TRUE(WriteWholeFile(Path("secret"), "secret"));
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QStringLiteral("data"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->FileName(QStringLiteral("a.dat")), held + QStringLiteral("/a.dat"));
    ASSERT_TRUE(ExchangeFolderForLink(held, Path("outside")));

    EXPECT_EQ(folder->ReadFile(QStringLiteral("a.dat"), 1000), held.toUtf8());
    {
        std::unique_ptr<TSequentialFile> pieces = folder->NewSequentialFile(QStringLiteral("a.dat"));
        char bytes[100];
        EXPECT_EQ(QByteArray(bytes, qsizetype(pieces->Read(bytes, sizeof bytes))), held.toUtf8());
    }
    EXPECT_EQ(folder->FileStatus(QStringLiteral("a.dat")).Kind, TFileKind::fkRegular);
    EXPECT_EQ(folder->FileStatus(QStringLiteral("missing")).Kind, TFileKind::fkMissing);
    const mode_t oldMask = umask(077);
    const QString staged = folder->WriteFileStaged(QStringLiteral("b.dat"), "staged");
    umask(oldMask);
    EXPECT_TRUE(staged.startsWith(u"b.new-")) << staged.toStdString();
    EXPECT_EQ(ModeOf(real + u'/' + staged), mode_t(0660));
    folder->RenameFile(staged, QStringLiteral("a.dat"));
    folder->SyncFolder();
    EXPECT_EQ(ReadWholeFile(real + QStringLiteral("/a.dat")), "staged");
    EXPECT_EQ(folder->FileStatus(QStringLiteral("a.dat")).Size, 6);
    EXPECT_EQ(folder->FileStatus(QStringLiteral("a.dat")).ModifiedMSecs,
        FPosix.FileModificationTime(real + QStringLiteral("/a.dat")).toMSecsSinceEpoch());
    EXPECT_EQ(folder->NewWritableFile(QStringLiteral("a.dat"), true), nullptr);
    EXPECT_TRUE(folder->TouchFile(QStringLiteral("a.dat")));
    EXPECT_FALSE(folder->TouchFile(QStringLiteral("missing")));
    folder->WriteFileAtomic(QStringLiteral("c.dat"), "atomic");
    EXPECT_EQ(ReadWholeFile(real + QStringLiteral("/c.dat")), "atomic");
    // One file by two names (a hard link: as two names that differ in case
    // alone are where case is not told apart); a link is itself.
    ASSERT_TRUE(::link(QFile::encodeName(real + QStringLiteral("/c.dat")).constData(),
                    QFile::encodeName(real + QStringLiteral("/C.dat")).constData())
        == 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("c.dat"), real + QStringLiteral("/to-c")));
    EXPECT_TRUE(folder->IsSameFile(QStringLiteral("c.dat"), QStringLiteral("C.dat")));
    EXPECT_FALSE(folder->IsSameFile(QStringLiteral("c.dat"), QStringLiteral("a.dat")));
    EXPECT_FALSE(folder->IsSameFile(QStringLiteral("c.dat"), QStringLiteral("to-c")));
    ASSERT_TRUE(
        QFile::remove(real + QStringLiteral("/C.dat")) && QFile::remove(real + QStringLiteral("/to-c")));
    EXPECT_EQ(QDir(real).entryList(QDir::Files, QDir::Name), (QStringList { "a.dat", "c.dat" }));
    EXPECT_EQ(QDir(Path("outside")).entryList(QDir::Files), QStringList { "a.dat" });
    EXPECT_EQ(ReadWholeFile(Path("outside/a.dat")), Path("outside").toUtf8());
    // A second name (a hard link) is given in it too, only where the name is free.
    EXPECT_TRUE(folder->LinkFile(Path("secret"), QStringLiteral("d.dat")));
    EXPECT_FALSE(folder->LinkFile(Path("secret"), QStringLiteral("d.dat")));
    EXPECT_EQ(ReadWholeFile(real + QStringLiteral("/d.dat")), "secret");
    EXPECT_FALSE(QFile::exists(Path("outside/d.dat")));
    EXPECT_TRUE(folder->DeleteFile(QStringLiteral("d.dat")));
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/sub")));
    EXPECT_EQ(folder->FileStatus(QStringLiteral("sub")).Kind, TFileKind::fkFolder);
    // Its path now leads elsewhere; the folder's own path leads to it.
    EXPECT_FALSE(folder->IsReachedBy(held));
    EXPECT_TRUE(folder->IsReachedBy(real));
    EXPECT_FALSE(folder->IsReachedBy(Path("missing")));

    // A link in place of a file: not read, not written through, no status,
    // and touched itself.
    ASSERT_TRUE(QFile::link(Path("secret"), real + QStringLiteral("/link.dat")));
    const timespec old[2] = { { 1000, 0 }, { 1000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("secret")).constData(), old, 0), 0);
    EXPECT_THROW(folder->ReadFile(QStringLiteral("link.dat"), 1000), EInOutError);
    EXPECT_THROW(folder->NewSequentialFile(QStringLiteral("link.dat")), EInOutError);
    EXPECT_THROW(folder->NewWritableFile(QStringLiteral("link.dat"), false), EInOutError);
    EXPECT_EQ(folder->FileStatus(QStringLiteral("link.dat")).Size, -1);
    EXPECT_EQ(folder->FileStatus(QStringLiteral("link.dat")).Kind, TFileKind::fkLink);
    EXPECT_TRUE(folder->TouchFile(QStringLiteral("link.dat")));
    EXPECT_EQ(ReadWholeFile(Path("secret")), "secret");
    EXPECT_EQ(QFileInfo(Path("secret")).lastModified().toSecsSinceEpoch(), 1000);
    // Nor is it listed by the folder; a listing by path follows it, as the
    // path itself is followed.
    EXPECT_EQ(folder->ListFolder(QStringLiteral("*.dat")), (QStringList { "a.dat", "c.dat" }));
    EXPECT_EQ(folder->ListNotRegular(QStringLiteral("*.dat")),
        (TNotRegularEntries {
            { QStringLiteral("link.dat"), QStringLiteral("link.dat"), TFileKind::fkLink } }));
    EXPECT_EQ(
        FPosix.ListFolder(real, QStringLiteral("*.dat")), (QStringList { "a.dat", "c.dat", "link.dat" }));
    for (const char* name : { "", "..", "../secret" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(folder->ReadFile(QString::fromUtf8(name), 1000), EInOutError);
        EXPECT_THROW(folder->FileStatus(QString::fromUtf8(name)), EInOutError);
    }
}

// A folder held open through the fault-injecting file system: its reads,
// writes, renames, looks and flushes are counted, can fail, and what was
// not flushed is dropped as the file system's own changes are.
TEST_F(FileSystemTest, FaultFileSystemCountsAndDropsWhatAHeldFolderDid)
{
    ASSERT_TRUE(WriteWholeFile(Path("t.dat"), "old"));
    TFaultFileSystem fault(FPosix);
    std::unique_ptr<TOpenFolder> folder = fault.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    const int opened = fault.OperationCount();
    const QString staged = folder->WriteFileStaged(QStringLiteral("t.dat"), "new");
    folder->RenameFile(staged, QStringLiteral("t.dat"));
    EXPECT_EQ(folder->ReadFile(QStringLiteral("t.dat"), 100), "new");
    EXPECT_EQ(folder->FileStatus(QStringLiteral("t.dat")).Size, 3);
    // NewWritableFile, Append, SetMode, Sync, Close; RenameFile, ReadFile, FileStatus.
    EXPECT_EQ(fault.OperationCount() - opened, 8);
    fault.DropUnsyncedData();
    EXPECT_EQ(ReadWholeFile(Path("t.dat")), "old");
    EXPECT_EQ(Names(), QStringList { "t.dat" });

    folder->RenameFile(folder->WriteFileStaged(QStringLiteral("t.dat"), "new"), QStringLiteral("t.dat"));
    folder->SyncFolder();
    fault.DropUnsyncedData();
    EXPECT_EQ(ReadWholeFile(Path("t.dat")), "new");

    fault.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("FileStatus"));
    EXPECT_THROW(folder->FileStatus(QStringLiteral("t.dat")), EInOutError);
    fault.SetFault(TFaultMode::fmStop, 1);
    EXPECT_THROW(folder->ReadFile(QStringLiteral("t.dat"), 100), EInOutError);
    EXPECT_THROW(folder->TouchFile(QStringLiteral("t.dat")), EInOutError);
}

// A folder held open makes, opens, lists, moves into and removes folders in
// itself, never through a link; a folder made there is 0770 whatever the
// umask, keeping the setgid bit it inherits. A folder is made inside a root
// from the root down in the same way.
TEST_F(FileSystemTest, AnOpenFolderMakesOpensMovesAndRemovesFoldersInItself)
{
    const QString root = Path("db");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
    ASSERT_TRUE(QDir().mkpath(Path("outside")));
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/a")).constData(), 02755), 0);
    ASSERT_TRUE(WriteWholeFile(root + QStringLiteral("/a/f.dat"), "f"));
    ASSERT_TRUE(QFile::link(Path("outside"), root + QStringLiteral("/a/link")));
    std::unique_ptr<TOpenFolder> held = FPosix.OpenFolder(root, QStringLiteral("a"));
    ASSERT_TRUE(held);
    ASSERT_TRUE(ExchangeFolderForLink(root + QStringLiteral("/a"), Path("outside")));
    const QString real = root + QStringLiteral("/a.real");

    const mode_t oldMask = ::umask(077);
    const bool made = held->MakeFolder(QStringLiteral("sub"));
    ::umask(oldMask);
    ASSERT_TRUE(made);
    EXPECT_EQ(ModeOf(real + QStringLiteral("/sub")), mode_t(S_ISGID | 0770));
    for (const char* taken : { "sub", "f.dat", "link" }) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(held->MakeFolder(QString::fromUtf8(taken)));
    }
    const TFileSystem::TFolderListing listing = held->ListFolderKinds(QStringLiteral("*"));
    EXPECT_EQ(listing.Regular, QStringList { "f.dat" });
    EXPECT_EQ(listing.NotRegular,
        (TNotRegularEntries { { QStringLiteral("link"), QStringLiteral("link"), TFileKind::fkLink },
            { QStringLiteral("sub"), QStringLiteral("sub"), TFileKind::fkFolder } }));

    std::unique_ptr<TOpenFolder> sub = held->OpenFolder(QStringLiteral("sub"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->Path(), held->FileName(QStringLiteral("sub")));
    EXPECT_EQ(held->OpenFolder(QStringLiteral("missing")), nullptr);
    EXPECT_THROW(held->OpenFolder(QStringLiteral("link")), EFolderIsLink);
    try {
        held->OpenFolder(QStringLiteral("f.dat"));
        ADD_FAILURE() << "opened";
    } catch (const EInOutError& E) {
        EXPECT_EQ(dynamic_cast<const EFolderIsLink*>(&E), nullptr) << E.Message().toStdString();
    }

    // Moved into the folder held, the name there only when it is free.
    EXPECT_TRUE(held->MoveFileNoReplace(QStringLiteral("f.dat"), *sub, QStringLiteral("g.dat")));
    EXPECT_EQ(ReadWholeFile(real + QStringLiteral("/sub/g.dat")), "f");
    ASSERT_TRUE(WriteWholeFile(real + QStringLiteral("/f.dat"), "again"));
    EXPECT_FALSE(held->MoveFileNoReplace(QStringLiteral("f.dat"), *sub, QStringLiteral("g.dat")));
    EXPECT_EQ(ReadWholeFile(real + QStringLiteral("/sub/g.dat")), "f");
    EXPECT_TRUE(held->MoveFileNoReplace(QStringLiteral("link"), *sub, QStringLiteral("link")));
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/sub/link")).isSymLink());

    // Removed only empty, and only a folder: a link is none.
    EXPECT_THROW(held->DeleteFolder(QStringLiteral("sub")), EInOutError);
    EXPECT_THROW(sub->DeleteFolder(QStringLiteral("link")), EInOutError);
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/sub/link")).isSymLink());
    EXPECT_TRUE(sub->DeleteFile(QStringLiteral("link")));
    EXPECT_TRUE(sub->DeleteFile(QStringLiteral("g.dat")));
    EXPECT_TRUE(held->DeleteFolder(QStringLiteral("sub")));
    EXPECT_FALSE(held->DeleteFolder(QStringLiteral("sub")));
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList { "f.dat" });
    EXPECT_TRUE(QDir(Path("outside")).isEmpty());
    for (const char* name : { "", "..", "../outside" }) {
        SCOPED_TRACE(name);
        EXPECT_THROW(held->MakeFolder(QString::fromUtf8(name)), EInOutError);
        EXPECT_THROW(held->OpenFolder(QString::fromUtf8(name)), EInOutError);
        EXPECT_THROW(held->DeleteFolder(QString::fromUtf8(name)), EInOutError);
    }
    ASSERT_TRUE(ExchangeFolderBack(root + QStringLiteral("/a")));

    // Made inside a root: each missing folder from the root down, 0770; one
    // that leads out of the root is made nowhere; a link met on the way is
    // not followed.
    std::unique_ptr<TOpenFolder> opened;
    const mode_t mask = ::umask(022);
    const bool inside = MakeFolderInside(FPosix, root + QStringLiteral("/a/b/c"), root, opened);
    ::umask(mask);
    ASSERT_TRUE(inside);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Path(), QFileInfo(root).canonicalFilePath() + QStringLiteral("/a/b/c"));
    EXPECT_EQ(ModeOf(root + QStringLiteral("/a/b")), mode_t(S_ISGID | 0770));
    EXPECT_EQ(ModeOf(root + QStringLiteral("/a/b/c")), mode_t(S_ISGID | 0770));
    EXPECT_TRUE(MakeFolderInside(FPosix, root + QStringLiteral("/a/b/c"), root, opened));
    ASSERT_TRUE(QFile::link(Path("outside"), root + QStringLiteral("/out")));
    EXPECT_FALSE(MakeFolderInside(FPosix, root + QStringLiteral("/out/x"), root, opened));
    EXPECT_FALSE(opened);
    TFaultFileSystem fault(FPosix);
    // The folder put in place of one on the way after the path was resolved.
    fault.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
        if (AOperation == u"OpenFolder" && AFileName.endsWith(QStringLiteral("/a/b")))
            ExchangeFolderForLink(root + QStringLiteral("/a/b"), Path("outside"));
    });
    EXPECT_THROW(MakeFolderInside(fault, root + QStringLiteral("/a/b/d/e"), root, opened), EFolderIsLink);
    fault.SetStepHook({});
    EXPECT_TRUE(QDir(Path("outside")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a/b.real/d")));
}

namespace {

// A tree of folders and files, each path relative to the root; a path
// ending with "/" is a folder.
void MakeTree(const QString& ARoot, const QStringList& APaths)
{
    for (const QString& path : APaths) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ARoot + u'/' + path + u'x').path()));
        if (!path.endsWith(u'/')) {
            ASSERT_TRUE(WriteWholeFile(ARoot + u'/' + path, path.toUtf8()));
        }
    }
}

QStringList EntriesBelow(const QString& AFolder)
{
    QStringList names;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(AFolder.size() + 1));
    names.sort();
    return names;
}

} // namespace

// A folder is deleted through descriptors: a link in it, there from the
// start or put in place of a folder or a file of it at any step, is removed
// itself, and what it leads to keeps every file. A file put in place of a
// folder, a folder in place of a file and a name put in a folder being
// emptied are deleted as what they are then.
TEST_F(FileSystemTest, ADeletedTreeFollowsNoLinkPutInItsWay)
{
    const QStringList outsideTree { "keep.txt", "inner/", "inner/deep.txt" };
    const QStringList tree { "x.txt", ".hidden", "sub/", "sub/a.txt", "sub/b/", "sub/b/c.txt", "other/",
        "other/d.txt" };
    // Where the test's user acts: the step of the deletion (its operation
    // and the name's path below the tree's folder) and what is done then.
    struct TCase
    {
        const char* Name;
        const char* Operation;
        const char* At;
        std::function<void(const QString& ATree, const QString& AOutside)> Act;
    };
    const auto exchange = [](const char* AName) {
        return [AName](const QString& ATree, const QString& AOutside) {
            ASSERT_TRUE(ExchangeFolderForLink(ATree + u'/' + QLatin1String(AName), AOutside));
        };
    };
    const TCase cases[] = {
        { "links from the start", "", "", {} },
        { "between the listing and the descent", "OpenFolder", "sub", exchange("sub") },
        { "a level below", "OpenFolder", "sub/b", exchange("sub/b") },
        { "emptied, before its removal", "DeleteFolder", "sub", exchange("sub") },
        { "a file for a folder", "OpenFolder", "other",
            [](const QString& ATree, const QString&) {
                ASSERT_TRUE(QDir(ATree + QStringLiteral("/other")).removeRecursively());
                ASSERT_TRUE(WriteWholeFile(ATree + QStringLiteral("/other"), "file"));
            } },
        { "a folder for a file", "DeleteFile", "x.txt",
            [](const QString& ATree, const QString& AOutside) {
                ASSERT_TRUE(QFile::remove(ATree + QStringLiteral("/x.txt")));
                ASSERT_TRUE(QDir().mkpath(ATree + QStringLiteral("/x.txt/y")));
                ASSERT_TRUE(QFile::link(AOutside, ATree + QStringLiteral("/x.txt/y/link")));
            } },
        { "a name put in a folder being emptied", "DeleteFolder", "sub/b",
            [](const QString& ATree, const QString& AOutside) {
                ASSERT_TRUE(QFile::link(AOutside, ATree + QStringLiteral("/sub/b/late")));
            } },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString base = Path(QStringLiteral("case%1").arg(index++));
        const QString outside = base + QStringLiteral("/outside");
        const QString top = base + QStringLiteral("/tree");
        MakeTree(outside, outsideTree);
        MakeTree(top, tree);
        // Links there from the start: to a folder, to a file, to nothing.
        ASSERT_TRUE(QFile::link(outside, top + QStringLiteral("/sub/to-folder")));
        ASSERT_TRUE(
            QFile::link(outside + QStringLiteral("/keep.txt"), top + QStringLiteral("/sub/b/to-file")));
        ASSERT_TRUE(QFile::link(base + QStringLiteral("/missing"), top + QStringLiteral("/to-nothing")));
        std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(base, QString());
        ASSERT_TRUE(folder);
        TFaultFileSystem fault(FPosix);
        bool acted = false;
        // A folder is opened first when the delete counts the names, then
        // when it deletes them: the second opening is the delete's.
        int seen = 0;
        const int at = QLatin1String(c.Operation) == u"OpenFolder" ? 2 : 1;
        if (c.Act)
            fault.SetStepHook([&](const QString& AOperation, const QString& AFileName) {
                if (!acted && AOperation == QLatin1String(c.Operation)
                    && AFileName == top + u'/' + QLatin1String(c.At) && ++seen == at) {
                    acted = true;
                    c.Act(top, outside);
                }
            });
        std::unique_ptr<TOpenFolder> faultFolder = fault.OpenFolder(base, QString());
        QStringList failed;
        EXPECT_TRUE(DeleteFolderTree(*faultFolder, QStringLiteral("tree"), &failed))
            << failed.join(u'\n').toStdString();
        fault.SetStepHook({});
        EXPECT_EQ(acted, bool(c.Act));
        EXPECT_TRUE(failed.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(top) || QFileInfo(top).isSymLink());
        EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList { "outside" });
        EXPECT_EQ(EntriesBelow(outside), (QStringList { "inner", "inner/deep.txt", "keep.txt" }));
        EXPECT_EQ(ReadWholeFile(outside + QStringLiteral("/inner/deep.txt")), "inner/deep.txt");
        EXPECT_FALSE(DeleteFolderTree(*folder, QStringLiteral("tree")));
    }
}

// A deep tree of a few thousand names is deleted whole; one deeper than a
// delete enters is deleted down to there and says what it left.
TEST_F(FileSystemTest, ADeepTreeIsDeletedWhole)
{
    const TActiveLanguage english(LangEnglishUS);
    const QString top = Path("tree");
    int files = 0;
    // Four levels of four folders, ten files in each folder.
    std::function<void(const QString&, int)> make = [&](const QString& AFolder, int ALevel) {
        ASSERT_TRUE(QDir().mkpath(AFolder));
        for (int i = 0; i < 10; ++i, ++files)
            ASSERT_TRUE(WriteWholeFile(AFolder + QStringLiteral("/f%1.txt").arg(i), "x"));
        if (ALevel < 4)
            for (int i = 0; i < 4; ++i)
                make(AFolder + QStringLiteral("/d%1").arg(i), ALevel + 1);
    };
    make(top, 0);
    ASSERT_GT(files, 3000);
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    QStringList failed;
    EXPECT_TRUE(DeleteFolderTree(*folder, QStringLiteral("tree"), &failed));
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(top));

    QString deep = Path("deep");
    for (int level = 0; level <= 260; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(WriteWholeFile(Path("deep/top.txt"), "top"));
    EXPECT_FALSE(DeleteFolderTree(*folder, QStringLiteral("deep"), &failed));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].endsWith(QStringLiteral(": it lies too deep"))) << failed[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("deep/top.txt")));
    EXPECT_TRUE(QFileInfo::exists(deep));
}

namespace {

// Uses up the process's descriptors but AFree of them while it lives: the
// limit lowered to a little above the descriptors open, the rest taken.
class TDescriptorsUsedUp
{
public:
    explicit TDescriptorsUsedUp(int AFree)
    {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || ::getrlimit(RLIMIT_NOFILE, &FSaved) != 0)
            return;
        FTaken.push_back(null);
        rlimit limited = FSaved;
        limited.rlim_cur = rlim_t(null + 32);
        if (::setrlimit(RLIMIT_NOFILE, &limited) != 0)
            return;
        FLimited = true;
        for (int fd; (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;)
            FTaken.push_back(fd);
        if (errno != EMFILE)
            return;
        for (int i = 0; i < AFree && !FTaken.empty(); ++i) {
            ::close(FTaken.back());
            FTaken.pop_back();
        }
        FDone = true;
    }
    ~TDescriptorsUsedUp()
    {
        for (const int fd : FTaken)
            ::close(fd);
        if (FLimited)
            ::setrlimit(RLIMIT_NOFILE, &FSaved);
    }
    TDescriptorsUsedUp(const TDescriptorsUsedUp&) = delete;
    TDescriptorsUsedUp& operator=(const TDescriptorsUsedUp&) = delete;

    bool Done() const { return FDone; }

private:
    rlimit FSaved {};
    std::vector<int> FTaken;
    bool FLimited = false;
    bool FDone = false;
};

// Runs AMake in a thread of its own whose first fchmod the system stops
// (a seccomp user notification): AAt runs then, in this thread, and the
// fchmod fails with EPERM without being done. False when the system cannot
// stop a thread's call so (AMake is not run).
bool StopAtModeChange(const std::function<void()>& AMake, const std::function<void()>& AAt)
{
    std::promise<int> listener;
    std::future<int> listening = listener.get_future();
    std::thread maker([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
        int fd = -1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
            fd = int(
                ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        listener.set_value(fd);
        if (fd >= 0)
            AMake();
    });
    const int fd = listening.get();
    if (fd >= 0) {
        pollfd wait { fd, POLLIN, 0 };
        int ready;
        do
            ready = ::poll(&wait, 1, -1);
        while (ready < 0 && errno == EINTR);
        seccomp_notif request {};
        if (ready == 1 && (wait.revents & POLLIN) && ::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0) {
            AAt();
            seccomp_notif_resp response {};
            response.id = request.id;
            response.error = -EPERM;
            EXPECT_EQ(::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response), 0);
        } else
            ADD_FAILURE() << "no mode change was stopped";
    }
    maker.join();
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace

// A name that cannot be looked at (a folder the user has no right to look
// into, a share that fails with EIO or ESTALE) is no missing name: the look
// raises with the system's reason, and a delete says that it failed and
// why, never that the name is gone.
TEST_F(FileSystemTest, ANameThatCannotBeLookedAtIsNoMissingOne)
{
    const TActiveLanguage english(LangEnglishUS);
    const QString held = Path("held");
    const QString tree = held + QStringLiteral("/tree");
    MakeTree(held, { "tree/", "tree/sub/", "tree/sub/a.txt" });
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(held, QString());
    ASSERT_TRUE(folder);
    const auto setMode = [](const QString& AFolder, mode_t AMode) {
        ASSERT_EQ(::chmod(QFile::encodeName(AFolder).constData(), AMode), 0);
    };
    const auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(held).constData(), 0700);
        ::chmod(QFile::encodeName(tree).constData(), 0700);
    });
    const QString denied = QStringLiteral("\"%1\" cannot be deleted: permission denied");
    {
        TRightsHeld rights;
        ASSERT_TRUE(rights.Held());
        EXPECT_EQ(folder->FileStatus(QStringLiteral("missing")).Kind, TFileKind::fkMissing);
        EXPECT_FALSE(folder->IsSameFile(QStringLiteral("tree"), QStringLiteral("missing")));

        // The folder held open can be read, not looked into.
        setMode(held, 0600);
        EXPECT_THROW(folder->FileStatus(QStringLiteral("tree")), EInOutError);
        EXPECT_THROW(folder->IsSameFile(QStringLiteral("tree"), QStringLiteral("tree")), EInOutError);
        QStringList failed;
        EXPECT_FALSE(DeleteFolderTree(*folder, QStringLiteral("tree"), &failed));
        EXPECT_EQ(failed, QStringList { denied.arg(tree) }) << failed.join(u'\n').toStdString();
        setMode(held, 0700);

        // The folder itself cannot be looked into.
        setMode(tree, 0600);
        failed.clear();
        EXPECT_FALSE(DeleteFolderTree(*folder, QStringLiteral("tree"), &failed));
        EXPECT_EQ(failed, QStringList { denied.arg(tree) }) << failed.join(u'\n').toStdString();
        setMode(tree, 0700);
    }
    const std::pair<int, const char*> reasons[] = { { EIO, "input/output error" },
        { ESTALE, "stale file handle (the file or folder was changed on the share's server)" } };
    for (const auto& [error, reason] : reasons) {
        SCOPED_TRACE(error);
        TFaultFileSystem fault(FPosix);
        fault.SetFaultError(error);
        fault.SetFaultAt(TFaultMode::fmFailOnce, QStringLiteral("FileStatus"));
        std::unique_ptr<TOpenFolder> faultFolder = fault.OpenFolder(held, QString());
        QStringList failed;
        EXPECT_FALSE(DeleteFolderTree(*faultFolder, QStringLiteral("tree"), &failed));
        EXPECT_EQ(failed,
            QStringList {
                QStringLiteral("\"%1\" cannot be deleted: %2").arg(tree, QString::fromUtf8(reason)) });
    }
    EXPECT_EQ(ReadWholeFile(tree + QStringLiteral("/sub/a.txt")), "tree/sub/a.txt");
}

// Another member who adds folders to a folder being deleted faster than
// they go (here: five at each name the delete removes) cannot keep the
// delete going: it handles what it counted and a margin, then stops, says
// that the folder keeps changing, and leaves it with what is in it.
TEST_F(FileSystemTest, ADeleteEndsWhileAnotherMemberKeepsAddingFolders)
{
    const TActiveLanguage english(LangEnglishUS);
    const QString tree = Path("tree");
    MakeTree(tree, { "a/", "a/x.txt", "b.txt" });
    TFaultFileSystem fault(FPosix);
    int added = 0;
    int removed = 0;
    fault.SetStepHook([&](const QString& AOperation, const QString&) {
        if (AOperation != u"DeleteFile" && AOperation != u"DeleteFolder")
            return;
        ++removed;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(QDir().mkdir(tree + QStringLiteral("/added%1").arg(added++)));
    });
    std::unique_ptr<TOpenFolder> folder = fault.OpenFolder(FDir.path(), QString());
    QStringList failed;
    EXPECT_FALSE(DeleteFolderTree(*folder, QStringLiteral("tree"), &failed));
    fault.SetStepHook({});
    EXPECT_EQ(failed,
        QStringList { QStringLiteral("The folder \"%1\" keeps changing while it is deleted (names are put in "
                                     "it meanwhile): the delete stopped, and the folder is left with what "
                                     "is in it")
                          .arg(tree) });
    // The three names found, a hundred more, and the failed removals of
    // the folder itself (one for each time it was emptied).
    EXPECT_LE(removed, 3 + 100 + 4);
    EXPECT_TRUE(QFileInfo(tree).isDir());
    // Once the member stops, the delete ends with the folder gone.
    failed.clear();
    EXPECT_TRUE(DeleteFolderTree(*folder, QStringLiteral("tree"), &failed))
        << failed.join(u'\n').toStdString();
}

// A folder made in a folder held open is never left narrower than asked:
// it is opened again to be given its mode even when the process has no
// other descriptor left (none left at all: nothing is made). One whose mode
// cannot be set is removed again only while its name still leads to it,
// never a folder another member put in its place.
TEST_F(FileSystemTest, AFolderMadeIsNeverLeftNarrowerNorAnotherRemoved)
{
    const TActiveLanguage english(LangEnglishUS);
    const mode_t oldMask = ::umask(077);
    const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    // Made, and a failure raised, once with descriptors to spare: the
    // sanitizer checks the types of these calls and of the failure through
    // a pipe the first time.
    ASSERT_TRUE(folder->MakeFolder(QStringLiteral("first")));
    ASSERT_TRUE(WriteWholeFile(Path("file"), "file"));
    try {
        folder->OpenFolder(QStringLiteral("file"));
        ADD_FAILURE() << "a file opened as a folder";
    } catch (const EInOutError& E) {
        EXPECT_FALSE(E.Message().isEmpty());
    }
    for (const int free : { 0, 1 }) {
        SCOPED_TRACE(free);
        const QString name = QStringLiteral("made%1").arg(free);
        bool made = false;
        QString failure;
        {
            TDescriptorsUsedUp used(free);
            ASSERT_TRUE(used.Done());
            try {
                made = folder->MakeFolder(name);
            } catch (const EInOutError& E) {
                failure = E.Message();
            }
        }
        if (free == 0) {
            EXPECT_TRUE(failure.endsWith(QStringLiteral(": too many open files"))) << failure.toStdString();
            EXPECT_FALSE(QFileInfo::exists(Path(name)));
        } else {
            EXPECT_TRUE(made) << failure.toStdString();
            EXPECT_EQ(ModeOf(Path(name)), mode_t(0770));
        }
    }

    // The mode change fails (the system says no to the folder's fchmod);
    // meanwhile another member may move the folder made away and put one
    // of theirs in its place.
    for (const bool exchanged : { false, true }) {
        SCOPED_TRACE(exchanged);
        const QString name = exchanged ? QStringLiteral("theirs") : QStringLiteral("mine");
        QString failure;
        const bool stopped = StopAtModeChange(
            [&] {
                try {
                    folder->MakeFolder(name);
                } catch (const EInOutError& E) {
                    failure = E.Message();
                }
            },
            [&] {
                if (!exchanged)
                    return;
                ASSERT_TRUE(QDir().rename(Path(name), Path(name + QStringLiteral(".moved"))));
                ASSERT_TRUE(QDir().mkdir(Path(name)));
            });
        if (!stopped)
            GTEST_SKIP() << "the system cannot stop a call of a thread (seccomp user notification)";
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot set the mode of folder")))
            << failure.toStdString();
        EXPECT_EQ(QFileInfo(Path(name)).isDir(), exchanged);
        if (exchanged) {
            EXPECT_TRUE(QFileInfo(Path(name + QStringLiteral(".moved"))).isDir());
        }
    }
}

namespace {

// A child process that holds a write lease on a file, as the computer that
// shares the folder does (the kernel NFS server's delegations, Samba's
// kernel oplocks): any other open of the file breaks it, and the kernel
// then asks the holder (SIGIO) to let it go, which it does at once.
class TLeaseHolder
{
public:
    // Takes the lease on AFileName (which the test user owns); Taken() says
    // whether the kernel granted it, Error() why not.
    explicit TLeaseHolder(const QString& AFileName)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            FError = errno;
            return;
        }
        const QByteArray name = QFile::encodeName(AFileName);
        FChild = ::fork();
        if (FChild == 0) {
            // Only async-signal-safe calls from here on.
            ::close(pipe[0]);
            GLeasePipe = pipe[1];
            GLeaseFd = ::open(name.constData(), O_RDONLY);
            struct sigaction action
            {
            };
            action.sa_handler = Release;
            sigemptyset(&action.sa_mask);
            int error = 0;
            if (GLeaseFd < 0 || ::sigaction(SIGIO, &action, nullptr) != 0
                || ::fcntl(GLeaseFd, F_SETLEASE, F_WRLCK) != 0)
                error = errno;
            const unsigned char answer = error == 0 ? 0 : (unsigned char)std::min(error, 255);
            (void)!::write(pipe[1], &answer, 1);
            if (error != 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(pipe[1]);
        FPipe = pipe[0];
        if (FChild < 0) {
            FError = errno;
            return;
        }
        unsigned char answer = 255;
        if (::read(FPipe, &answer, 1) == 1)
            FError = answer;
    }

    ~TLeaseHolder()
    {
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            ::waitpid(FChild, nullptr, 0);
        }
        if (FPipe >= 0)
            ::close(FPipe);
    }

    bool Taken() const { return FChild > 0 && FError == 0; }
    int Error() const { return FError; }

    // Waits until the holder has let the lease go; false when it ended
    // otherwise (the lease never broken).
    bool Released()
    {
        unsigned char answer = 0;
        return Taken() && ::read(FPipe, &answer, 1) == 1 && answer == 'R';
    }

private:
    static inline volatile sig_atomic_t GLeaseFd = -1;
    static inline volatile sig_atomic_t GLeasePipe = -1;

    static void Release(int)
    {
        ::fcntl(GLeaseFd, F_SETLEASE, F_UNLCK);
        const char released = 'R';
        (void)!::write(GLeasePipe, &released, 1);
        ::_exit(0);
    }

    pid_t FChild = -1;
    int FPipe = -1;
    int FError = 0;
};

} // namespace

// A file under a lease another process holds is opened once the lease is
// broken, as a plain open waits for that, by every way of reading a file
// and by a write over it, in a folder held open too: never refused at once
// as a FIFO is.
TEST_F(FileSystemTest, AFileUnderALeaseIsOpenedOnceTheLeaseIsBroken)
{
    const QString name = QStringLiteral("Accounts.dat");
    const QString file = Path(name);
    std::unique_ptr<TOpenFolder> folder = FPosix.OpenFolder(FDir.path(), QString());
    ASSERT_TRUE(folder);
    const auto readAll = [](TSequentialFile& AFile) {
        char piece[64];
        const int64_t n = AFile.Read(piece, sizeof piece);
        return QByteArray(piece, qsizetype(std::max<int64_t>(n, 0)));
    };
    const auto write = [](std::unique_ptr<TWritableFile> AFile) {
        AFile->Append("written");
        AFile->Close();
        return QByteArray("written");
    };
    struct TCase
    {
        const char* What;
        std::function<QByteArray()> Work; // what it read or wrote
        QByteArray Done;
    };
    for (const TCase& c : std::initializer_list<TCase> {
             { "ReadFile", [&] { return FPosix.ReadFile(file, 1000); }, "leased" },
             { "NewSequentialFile", [&] { return readAll(*FPosix.NewSequentialFile(file)); }, "leased" },
             { "folder's ReadFile", [&] { return folder->ReadFile(name, 1000); }, "leased" },
             { "OpenRegularFileForReading",
                 [&] {
                     QFile opened;
                     OpenRegularFileForReading(opened, file);
                     return opened.readAll();
                 },
                 "leased" },
             { "NewWritableFile", [&] { return write(FPosix.NewWritableFile(file, false)); }, "written" },
             { "folder's NewWritableFile", [&] { return write(folder->NewWritableFile(name, false)); },
                 "written" },
         }) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(WriteWholeFile(file, "leased"));
        TLeaseHolder holder(file);
        // Leases need the file's owner (or CAP_LEASE) and a file system that
        // grants them (not every network one does).
        if (!holder.Taken())
            GTEST_SKIP() << "no lease can be taken on a file of " << FDir.path().toStdString() << ": "
                         << strerror(holder.Error());
        QByteArray done;
        try {
            done = c.Work();
        } catch (const EInOutError& E) {
            ADD_FAILURE() << E.Message().toStdString();
        }
        EXPECT_TRUE(holder.Released());
        EXPECT_EQ(done, c.Done);
        EXPECT_EQ(ReadWholeFile(file), c.Done);
    }
}

// A name that holds a NUL names no file: the system would take it for the
// name up to the NUL. No entry acts on that shorter name: each one that
// would open, write, rename, delete, touch, lock or make raises, and each
// look answers as for a missing file; the files of the shorter names stay
// as they were.
TEST_F(FileSystemTest, ANameThatHoldsANulIsRefusedByEveryEntryAndTheNameUpToItIsLeftAlone)
{
    const TActiveLanguage english(LangEnglishUS);
    ASSERT_TRUE(WriteWholeFile(Path("a"), "kept"));
    ASSERT_TRUE(WriteWholeFile(Path("c"), "other"));
    ASSERT_TRUE(QDir().mkpath(Path("sub")));
    ASSERT_TRUE(WriteWholeFile(Path("sub/in"), "in"));
    ASSERT_TRUE(QFile::link(Path("a"), Path("l")));
    const timespec old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("a")).constData(), old, 0), 0);
    const auto nul = [this](const char* AStem, const char* ARest) {
        return Path(QLatin1String(AStem)) + QChar(u'\0') + QLatin1String(ARest);
    };
    const QString a = nul("a", ".ts"), sub = nul("sub", "x");
    EXPECT_EQ(ShownPath(a), Path("a\\u0000.ts"));

    TFaultFileSystem fault(FPosix);
    fault.SetLinksSupported(true);
    for (TFileSystem* fileSystem :
        { static_cast<TFileSystem*>(&FPosix), static_cast<TFileSystem*>(&fault) }) {
        SCOPED_TRACE(fileSystem == &FPosix ? "posix" : "fault");
        TFileSystem& fs = *fileSystem;
        const std::pair<const char*, std::function<void()>> refused[] = {
            { "ReadFile", [&] { fs.ReadFile(a, 100); } },
            { "NewSequentialFile", [&] { fs.NewSequentialFile(a); } },
            { "NewWritableFile", [&] { fs.NewWritableFile(a, false); } },
            { "NewWritableFile exclusive", [&] { fs.NewWritableFile(nul("fresh", ""), true); } },
            { "RenameFile from", [&] { fs.RenameFile(a, Path("b")); } },
            { "RenameFile to", [&] { fs.RenameFile(Path("c"), a); } },
            { "RenameFileNoReplace from", [&] { fs.RenameFileNoReplace(a, Path("b")); } },
            { "RenameFileNoReplace to", [&] { fs.RenameFileNoReplace(Path("c"), nul("b", "x")); } },
            { "LinkFile from", [&] { fs.LinkFile(a, Path("b")); } },
            { "LinkFile to", [&] { fs.LinkFile(Path("c"), nul("b", "x")); } },
            { "SyncFolder", [&] { fs.SyncFolder(sub); } },
            { "DeleteFile", [&] { fs.DeleteFile(a); } },
            { "TouchFile", [&] { fs.TouchFile(a); } },
            { "LockFile", [&] { fs.LockFile(a, false); } },
            { "OpenFolder root", [&] { fs.OpenFolder(sub, QString()); } },
            { "OpenFolder below", [&] { fs.OpenFolder(FDir.path(), QStringLiteral("sub") + QChar(u'\0')); } },
            { "WriteFileAtomic", [&] { fs.WriteFileAtomic(a, "new"); } },
            { "CreateFileExclusive", [&] { fs.CreateFileExclusive(nul("fresh", ""), "new"); } },
            { "WriteFileStaged", [&] { fs.WriteFileStaged(a, "new"); } },
        };
        for (const auto& [name, call] : refused) {
            SCOPED_TRACE(name);
            EXPECT_THROW(call(), EInOutError);
        }
        EXPECT_FALSE(fs.FileExists(a));
        EXPECT_FALSE(fs.IsSymbolicLink(nul("l", "")));
        EXPECT_EQ(fs.FileSize(a), -1);
        EXPECT_FALSE(fs.FileModificationTime(a).isValid());
        EXPECT_EQ(fs.FileStatus(a).Kind, TFileKind::fkMissing);
        EXPECT_EQ(fs.FileStatus(sub).Kind, TFileKind::fkMissing);
        EXPECT_EQ(fs.ListFolder(sub, QStringLiteral("*")), QStringList());
        EXPECT_EQ(fs.ListFolderKinds(sub, QStringLiteral("*")).Regular, QStringList());
        EXPECT_FALSE(fs.MakeFolder(nul("new", "/y")));
        EXPECT_FALSE(fs.MakeFolder(sub));

        // A folder held open: such a name is no name of one of its files.
        const std::unique_ptr<TOpenFolder> held = fs.OpenFolder(FDir.path(), QString());
        ASSERT_TRUE(held);
        const QString inA = QStringLiteral("a") + QChar(u'\0') + QStringLiteral(".ts");
        const std::pair<const char*, std::function<void()>> heldRefused[] = {
            { "ReadFile", [&] { held->ReadFile(inA, 100); } },
            { "NewSequentialFile", [&] { held->NewSequentialFile(inA); } },
            { "NewWritableFile", [&] { held->NewWritableFile(inA, false); } },
            { "RenameFile from", [&] { held->RenameFile(inA, QStringLiteral("b")); } },
            { "RenameFile to", [&] { held->RenameFile(QStringLiteral("c"), inA); } },
            { "RenameFileNoReplace", [&] { held->RenameFileNoReplace(inA, QStringLiteral("b")); } },
            { "LinkFile from", [&] { held->LinkFile(a, QStringLiteral("b")); } },
            { "LinkFile to", [&] { held->LinkFile(Path("c"), inA); } },
            { "DeleteFile", [&] { held->DeleteFile(inA); } },
            { "TouchFile", [&] { held->TouchFile(inA); } },
            { "FileStatus", [&] { held->FileStatus(inA); } },
            { "WriteFileAtomic", [&] { held->WriteFileAtomic(inA, "new"); } },
            { "WriteFileNoReplace", [&] { held->WriteFileNoReplace(inA, "new"); } },
        };
        for (const auto& [name, call] : heldRefused) {
            SCOPED_TRACE(name);
            EXPECT_THROW(call(), EInOutError);
        }
        EXPECT_FALSE(held->IsReachedBy(FDir.path() + QChar(u'\0') + QStringLiteral("x")));
        EXPECT_TRUE(held->IsReachedBy(FDir.path()));
    }
    try {
        FPosix.DeleteFile(a);
        ADD_FAILURE() << "not refused";
    } catch (const EInOutError& E) {
        EXPECT_EQ(ExceptionMessage(E),
            QStringLiteral("Cannot use file name \"%1\": invalid argument").arg(ShownPath(a)));
    }
    QFile file;
    EXPECT_THROW(OpenRegularFileForReading(file, a), EInOutError);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(ResolvedPath(sub), QString());
    EXPECT_FALSE(IsFolderInside(sub, FDir.path()));
    EXPECT_FALSE(IsFolderInside(Path("sub"), FDir.path() + QChar(u'\0')));
    std::unique_ptr<TOpenFolder> opened;
    EXPECT_FALSE(OpenFolderInside(FPosix, sub, FDir.path(), opened));
    EXPECT_FALSE(opened);

    // Nothing was made, renamed, emptied, touched or removed.
    EXPECT_EQ(Names(), (QStringList { "a", "c", "l" }));
    EXPECT_EQ(ReadWholeFile(Path("a")), "kept");
    EXPECT_EQ(ReadWholeFile(Path("c")), "other");
    EXPECT_EQ(QFileInfo(Path("a")).lastModified().toSecsSinceEpoch(), 1000000000);
    EXPECT_EQ(QDir(Path("sub")).entryList(QDir::Files), QStringList { "in" });
    EXPECT_FALSE(QFileInfo::exists(Path("new")));
}
