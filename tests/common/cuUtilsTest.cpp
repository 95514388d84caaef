/*
 * Tests the general helpers: number and text formatting and parsing, integer and string arrays,
 * file names and file search, and the private temporary folder with its unique files. It also
 * covers link detection in text, zlib compression with its bounded piecewise inflater,
 * proportional size fitting, colour names and mixing, rectangles and case-insensitive name masks.
 * The temporary-folder tests change TMPDIR and XDG_RUNTIME_DIR and restore them at the end. The
 * compression tests check that the compressor and inflater each thread reuses give the same
 * results whatever ran before.
 */
#include "common/cuUtils.h"

#include "support/TestLog.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

TEST(cuUtils, TextAndNumberHelpers)
{
    struct Grouped
    {
        int64_t v;
        const char* text;
    };
    // A space separates each group of three digits and the sign stays in front. INT64_MIN, whose
    // magnitude does not fit in int64_t, is still written out in full.
    for (const Grouped& c : { Grouped { -123456, "-123 456" }, Grouped { 1234567, "1 234 567" },
             Grouped { 0, "0" }, Grouped { -999, "-999" }, Grouped { 100000, "100 000" },
             Grouped { INT64_MIN, "-9 223 372 036 854 775 808" } })
        EXPECT_EQ(IntToStrGrouped(c.v), QString::fromLatin1(c.text)) << c.v;

    struct Padded
    {
        int64_t v;
        int digits;
        const char* text;
    };
    // The width counts the sign, so -5 padded to 3 is "-05". A number longer than the width, such
    // as 123 for 2, is never cut.
    for (const Padded& c : { Padded { -5, 3, "-05" }, Padded { 123, 2, "123" }, Padded { 7, 4, "0007" },
             Padded { -5, 1, "-5" }, Padded { 0, 0, "0" } })
        EXPECT_EQ(IntToStrZeroPad(c.v, c.digits), QString::fromLatin1(c.text)) << c.v << " " << c.digits;

    QString name, value;
    // SplitNameValue splits at the first '=' and strips quotes only when they enclose the whole
    // value, so 'a="=b' keeps its lone opening quote. Without '=', the whole text becomes the
    // name, the value is empty and it returns false.
    EXPECT_TRUE(SplitNameValue(QStringLiteral("Language=\"ENU\""), name, value));
    EXPECT_EQ(name, "Language");
    EXPECT_EQ(value, "ENU");
    EXPECT_FALSE(SplitNameValue(QStringLiteral("Silent"), name, value));
    EXPECT_EQ(name, "Silent");
    EXPECT_EQ(value, "");
    EXPECT_TRUE(SplitNameValue(QStringLiteral("a=\"=b"), name, value));
    EXPECT_EQ(value, "\"=b");

    QString text = QStringLiteral("one; two; three");
    // ExtractToken returns the text before the separator and leaves the rest after it. When the
    // separator is absent, it returns the whole remainder and empties the text.
    EXPECT_EQ(ExtractToken(text, QStringLiteral("; ")), "one");
    EXPECT_EQ(text, "two; three");
    EXPECT_EQ(ExtractToken(text, QStringLiteral("|")), "two; three");
    EXPECT_EQ(text, "");

    struct Version
    {
        const char* text;
        bool ok;
        int major, minor;
    };
    // ParseVersion accepts digits as "major" or "major.minor", so "8.01" gives minor 1. A trailing
    // dot, a third part, a letter or an empty text fails and leaves the outputs untouched.
    for (const Version& c :
        { Version { "8.01", true, 8, 1 }, Version { "12", true, 12, 0 }, Version { "8.", false, 0, 0 },
            Version { "8.1.2", false, 0, 0 }, Version { "v8", false, 0, 0 }, Version { "", false, 0, 0 } }) {
        int major = -1, minor = -1;
        EXPECT_EQ(ParseVersion(QString::fromLatin1(c.text), major, minor), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        } else {
            EXPECT_EQ(major, -1) << "left unchanged";
        }
    }
    // Major is compared first, then minor; equal versions are not newer.
    EXPECT_TRUE(IsNewerVersion(8, 2, 8, 1));
    EXPECT_TRUE(IsNewerVersion(9, 0, 8, 99));
    EXPECT_FALSE(IsNewerVersion(8, 1, 8, 1));
    EXPECT_FALSE(IsNewerVersion(7, 9, 8, 0));
}

TEST(cuUtils, DynamicArrays)
{
    TIntegerDynArray a;
    // AddInt returns the new index. AddUniqueInt returns the index already held by a duplicate
    // instead of adding it.
    EXPECT_EQ(AddInt(a, 5), 0);
    EXPECT_EQ(AddInt(a, 7), 1);
    EXPECT_EQ(AddUniqueInt(a, 5), 0);
    EXPECT_EQ(AddUniqueInt(a, 9), 2);
    AddInts(a, { 5, 1 });
    EXPECT_EQ(a, TIntegerDynArray({ 5, 7, 9, 5, 1 }));
    // AddUniqueInts also skips duplicates within its own argument, so 1 is not added and 2 is
    // added once.
    AddUniqueInts(a, { 1, 2, 2 });
    EXPECT_EQ(a, TIntegerDynArray({ 5, 7, 9, 5, 1, 2 }));
    EXPECT_EQ(IndexOfInt(a, 9), 2);
    EXPECT_EQ(IndexOfInt(a, 4), -1);
    // Every element of the first array found in the second is counted, duplicates included, so
    // both 5s count.
    EXPECT_EQ(CountCommonInts({ 5, 5, 3 }, { 5, 1 }), 2);
    // RemoveInt deletes the first occurrence and returns its index, or -1 when the value is
    // absent. The later 5 stays in the array.
    EXPECT_EQ(RemoveInt(a, 5), 0);
    EXPECT_EQ(RemoveInt(a, 42), -1);
    RemoveInts(a, { 9, 2 });
    EXPECT_EQ(a, TIntegerDynArray({ 7, 5, 1 }));
    DeleteInt(a, 1);
    EXPECT_EQ(a, TIntegerDynArray({ 7, 1 }));
    // DeleteInt checks the index against both ends and throws ERangeError outside them.
    EXPECT_THROW(DeleteInt(a, 2), ERangeError);
    EXPECT_THROW(DeleteInt(a, -1), ERangeError);

    TStringDynArray s;
    EXPECT_EQ(AddString(s, QStringLiteral("a")), 0);
    AddString(s, QStringLiteral("B"));
    AddString(s, QStringLiteral("c"));
    EXPECT_EQ(IndexOfString(s, QStringLiteral("b")), -1) << "case-sensitive";
    EXPECT_EQ(IndexOfString(s, QStringLiteral("B")), 1);
    DeleteString(s, 0);
    EXPECT_EQ(s, TStringDynArray({ "B", "c" }));
    // Deleting by value returns the index that was removed.
    EXPECT_EQ(DeleteString(s, QStringLiteral("c")), 1);
    EXPECT_EQ(s, TStringDynArray({ "B" }));
    EXPECT_THROW(DeleteString(s, 1), ERangeError);
}

TEST(cuUtils, FileNames)
{
    struct Case
    {
        const char* name;
        const char* ext;
        const char* base;
    };
    // The extension is taken only from the last path component, after its last dot. "/a.b/c" has
    // none, a trailing dot gives an empty one, and a name that starts with a dot is all extension
    // with an empty base.
    for (const Case& c :
        { Case { "/a/b.tar.gz", "gz", "b.tar" }, Case { "/a.b/c", "", "c" }, Case { "c.", "", "c" },
            Case { ".bashrc", "bashrc", "" }, Case { "x/Report.DOCX", "DOCX", "Report" } }) {
        EXPECT_EQ(ExtractFileExtNoDot(QString::fromLatin1(c.name)), QString::fromLatin1(c.ext)) << c.name;
        EXPECT_EQ(ExtractFileNameNoExt(QString::fromLatin1(c.name)), QString::fromLatin1(c.base)) << c.name;
    }
    // Reserved characters and control characters are removed, and non-Latin letters such as the
    // Cyrillic one are kept.
    EXPECT_EQ(MakeValidFileName(QStringLiteral("a\"*/:<>?\\|b\x01\tс.txt")), QStringLiteral("abс.txt"));
    EXPECT_EQ(MakeValidFileName(QString(300, QLatin1Char('x')) + QLatin1Char('?')).size(), 260);
    EXPECT_EQ(MakeValidFileName(QString(259, QLatin1Char('x')) + QStringLiteral("??yy")).size(), 259)
        << "cut to 260 first, then cleaned";
}

TEST(cuUtils, FindFilesAndSubFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    for (const char* n : { "a.htm", "b.HTM", "c.html", "d.htm.bak", ".hidden.htm", "noext", "e.txt" })
        ASSERT_TRUE(WriteWholeFile(root + QLatin1String(n), "x"));
    for (const char* n : { "sub.htm", "Zeta", ".git" })
        ASSERT_TRUE(QDir(root).mkdir(QLatin1String(n)));

    QStringList list;
    // "*.htm" matches the extension exactly in any case and includes the hidden file. It leaves
    // out the folder sub.htm, c.html and d.htm.bak. The list holds bare names with extensions,
    // sorted.
    EXPECT_EQ(FindFiles(root, QStringLiteral("*.htm"), &list, false, true), 3);
    EXPECT_EQ(list, QStringList({ ".hidden.htm", "a.htm", "b.HTM" }))
        << "exact extension, any case, no folders";
    list.clear();
    // With the fourth argument true the list holds full paths, and with the fifth false the last
    // extension is dropped, so d.htm.bak is listed as d.htm.
    EXPECT_EQ(FindFiles(root, QStringLiteral("*.htm*"), &list, true, false), 5);
    EXPECT_EQ(list, QStringList({ root + ".hidden", root + "a", root + "b", root + "c", root + "d.htm" }));
    // "*.*" also matches the name without a dot, giving all seven files and no folders.
    EXPECT_EQ(FindFiles(root, QStringLiteral("*.*"), nullptr, false, false), 7);
    EXPECT_EQ(FindFiles(root, QStringLiteral("?.TXT"), nullptr, false, false), 1);
    EXPECT_EQ(FindFiles(root + QStringLiteral("missing/"), QStringLiteral("*"), nullptr, false, false), 0);

    QStringList folders;
    // GetSubFolders returns names only and leaves out the dot-named folder.
    GetSubFolders(root, folders);
    EXPECT_EQ(folders, QStringList({ "sub.htm", "Zeta" }));

    EXPECT_EQ(GetFileSizeByName(root + QStringLiteral("a.htm")), 1);
    // GetFileSizeByName returns -1 both for a missing name and for a folder.
    EXPECT_EQ(GetFileSizeByName(root + QStringLiteral("missing")), -1);
    EXPECT_EQ(GetFileSizeByName(root + QStringLiteral("Zeta")), -1);
}

TEST(cuUtils, TemporaryFilesArePrivateAndExclusive)
{
    QTemporaryDir tmp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is cleared so that the folder comes from TMPDIR; both are restored at the
    // end.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = GetTempFolder();
    // The folder under TMPDIR is named by the user id, ends with a slash and has mode 0700.
    EXPECT_EQ(folder, tmp.path() + QStringLiteral("/quorvin-%1/").arg(::getuid()));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // With an extension given, the name is six hex digits and the file is not created.
    const QString named = GetUniqueTempFileName(QStringLiteral("pdf"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{6}\\.pdf$")).match(named.mid(folder.size())).hasMatch())
        << named.toStdString();
    EXPECT_FALSE(QFile::exists(named));

    // Without an extension, the name is "Fil" plus four hex digits and ".tmp", and the file is
    // created.
    const QString reserved = GetUniqueTempFileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Fil[0-9A-F]{4}\\.tmp$"))
                    .match(reserved.mid(folder.size()))
                    .hasMatch())
        << reserved.toStdString();
    EXPECT_TRUE(QFile::exists(reserved));

    QString name;
    std::unique_ptr<QFile> stream;
    // The "%s" in the template is replaced by six hex digits and the stream comes back open.
    // Resetting the pointer closes it so the data can be read back.
    CreateUniqueTempFile(QStringLiteral("Report_%s"), QStringLiteral("odt"), name, stream);
    ASSERT_TRUE(stream && stream->isOpen());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Report_[0-9A-F]{6}\\.odt$"))
                    .match(name.mid(folder.size()))
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(stream->write("data"), 4);
    stream.reset();
    EXPECT_EQ(ReadWholeFile(name), "data");

    // "%d" when there is no "%s"; an explicit folder.
    QTemporaryDir other;
    CreateUniqueTempFile(QStringLiteral("N%d"), QString(), name, stream, other.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/N[0-9A-F]{6}$")).match(name).hasMatch())
        << name.toStdString();

    // Without a placeholder a taken name is never opened or replaced.
    ASSERT_TRUE(WriteWholeFile(other.path() + QStringLiteral("/fixed.txt"), "keep"));
    EXPECT_THROW(
        CreateUniqueTempFile(QStringLiteral("fixed"), QStringLiteral("txt"), name, stream, other.path()),
        EFCreateError);
    EXPECT_EQ(ReadWholeFile(other.path() + QStringLiteral("/fixed.txt")), "keep");
    // A symbolic link planted under the name is not followed.
    ASSERT_TRUE(
        QFile::link(other.path() + QStringLiteral("/fixed.txt"), other.path() + QStringLiteral("/link.txt")));
    EXPECT_THROW(
        CreateUniqueTempFile(QStringLiteral("link"), QStringLiteral("txt"), name, stream, other.path()),
        EFCreateError);
    EXPECT_EQ(ReadWholeFile(other.path() + QStringLiteral("/fixed.txt")), "keep");

    // A temporary folder of the same name that others can enter is closed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // Calling GetTempFolder again sets the existing folder back to mode 0700.
    GetTempFolder();
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    qunsetenv("TMPDIR");
    if (!runtime.isNull())
        qputenv("XDG_RUNTIME_DIR", runtime);
}

// Another user who makes the usual name first (a folder of theirs, or a
// file or link in its place) never gets our files, nor stops us: a fresh
// private folder is used, the same one for the whole process, and the log
// says why. A private runtime folder comes first.
TEST(cuUtils, TemporaryFolderWhenTheUsualNameIsTaken)
{
    // TTestLog captures the log lines so that the single warning in each case can be checked.
    TTestLog log;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString usualName = QStringLiteral("/quorvin-%1").arg(::getuid());
    struct stat st
    {
    };
    enum TTaken { tkOthersFolder, tkFile, tkLink };
    // Each case makes the usual name unusable inside a fresh root: a folder owned by another user
    // (only when run as root), a plain file, or a link to the root.
    for (const TTaken taken : { tkOthersFolder, tkFile, tkLink }) {
        QTemporaryDir root;
        const QString usual = root.path() + usualName;
        const QByteArray usualPath = QFile::encodeName(usual);
        switch (taken) {
        case tkOthersFolder:
            // Only root can give a folder away; others take a folder they
            // cannot keep us out of (a file stands for it below).
            if (::getuid() != 0)
                continue;
            ASSERT_EQ(::mkdir(usualPath.constData(), 0777), 0);
            ASSERT_EQ(::chown(usualPath.constData(), 65534, 65534), 0);
            break;
        case tkFile:
            ASSERT_TRUE(WriteWholeFile(usual, ""));
            break;
        case tkLink:
            ASSERT_TRUE(QFile::link(root.path(), usual));
            break;
        }
        qputenv("TMPDIR", QFile::encodeName(root.path()));
        log.Clear();
        // The replacement is the usual name plus '-' and six letters or digits, and it must be our
        // own directory with mode 0700.
        const QString folder = GetTempFolder();
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^%1-[A-Za-z0-9]{6}/$").arg(QRegularExpression::escape(usual)))
                .match(folder)
                .hasMatch());
        // lstat is used so that a link in place of a folder is seen as a link and fails S_ISDIR.
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A second call with the same TMPDIR returns the same folder, and new temporary file names
        // fall inside it.
        EXPECT_EQ(GetTempFolder(), folder) << "one folder for the process";
        EXPECT_TRUE(GetUniqueTempFileName().startsWith(folder));
        const QStringList lines = log.Lines();
        // One warning line, starting with "W;", names the refused folder and the folder used
        // instead.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(
            lines[0].startsWith(QStringLiteral("W;The temporary folder \"%1\" cannot be used (").arg(usual)))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(folder.chopped(1)));
        // Nothing was made in or through the taken name.
        if (taken == tkOthersFolder) {
            EXPECT_TRUE(QDir(usual).isEmpty());
        }
    }

    // A private runtime folder is preferred; one open to others is not used.
    QTemporaryDir tmp, run;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(run.path()).constData(), 0700), 0);
    // The runtime folder is used, with a "quorvin" subfolder of mode 0700, only while the runtime
    // folder itself is 0700. At 0755 GetTempFolder falls back to TMPDIR.
    EXPECT_EQ(GetTempFolder(), run.path() + QStringLiteral("/quorvin/"));
    ASSERT_EQ(::stat(QFile::encodeName(run.path() + QStringLiteral("/quorvin")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(QFile::encodeName(run.path()).constData(), 0755), 0);
    EXPECT_EQ(GetTempFolder(), tmp.path() + usualName + QLatin1Char('/'));

    qunsetenv("TMPDIR");
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(cuUtils, LinksInText)
{
    struct Url
    {
        const char* text;
        bool ok;
    };
    for (const Url& c : { Url { "http://x", true }, Url { "http:/x", false }, Url { "www.", true },
             Url { "https://a.b", true }, Url { "HTTP://x", false }, Url { "file:\\\\srv", true },
             Url { "ftp:/\\x", false }, Url { "mailto:a@b.cc", false }, Url { "http:", false } })
        EXPECT_EQ(IsURL(QString::fromLatin1(c.text)), c.ok) << c.text;
    EXPECT_FALSE(IsURL(QStringLiteral("www.") + QString(2053, QLatin1Char('a'))));

    struct Mail
    {
        const char* text;
        bool ok;
    };
    // IsEMailAddress needs a local part that is not empty and does not start with '-', and exactly
    // one '@'. The domain must not start or end with a dot, and its last label needs at least two
    // letters. Spaces fail, and non-Latin letters are accepted.
    for (const Mail& c : { Mail { "a@b.cd", true }, Mail { "a@b.c", false }, Mail { "@ab.cd", false },
             Mail { "a@.b.cd", false }, Mail { "-a@b.cd", false }, Mail { "a@bcd.", false },
             Mail { "a.b_c-d@mail.example.org", true }, Mail { "a@b.c1", false }, Mail { "a b@c.de", false },
             Mail { "a@b@c.de", false } })
        EXPECT_EQ(IsEMailAddress(QString::fromLatin1(c.text)), c.ok) << c.text;
    EXPECT_TRUE(IsEMailAddress(QStringLiteral("иван@почта.рф")));

    struct Find
    {
        QString text;
        int kinds;
        int options;
        bool found;
        int start, length, kind;
    };
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/doc.txt");
    WriteWholeFile(file, "x");
    // In kinds, 1 selects web, 2 e-mail, 4 folders and 8 files, as the cases show. A trailing '!',
    // brackets, ';' and '<' end a link. With e-mail left out, the later http link is found. Paths
    // match only when they exist, unless loNoExistenceTest is given.
    const Find cases[] = {
        { "See www.example.com!", 3, 0, true, 4, 15, lfWebAddress },
        { "(mail: Ivan@Example.COM);", 3, 0, true, 7, 16, lfEMailAddress },
        { "write to a@b.cd or http://x.org", 3, 0, true, 9, 6, lfEMailAddress },
        { "write to a@b.cd or http://x.org", 1, 0, true, 19, 12, lfWebAddress },
        { "HTTP://X.ORG<tail>", 1, 0, true, 0, 12, lfWebAddress },
        { "no links here", 3, 0, false, 0, 0, 0 },
        { "@ab.cd", 2, 0, false, 0, 0, 0 },
        { "", 15, 0, false, 0, 0, 0 },
        { dir.path(), 12, 0, true, 0, int(dir.path().size()), lfFolderPath },
        { file, 12, 0, true, 0, int(file.size()), lfFilePath },
        { file + "x", 12, 0, false, 0, 0, 0 },
        { "/no/such/folder", 4, loNoExistenceTest, true, 0, 15, lfFolderPath },
        { "/no/such/file", 8, loNoExistenceTest, true, 0, 13, lfFilePath },
        { "file:///etc/passwd", 1, 0, true, 0, 18, lfWebAddress },
    };
    for (const Find& c : cases) {
        int start = -1, length = -1, kind = -1;
        EXPECT_EQ(FindLinkInText(c.text, c.kinds, start, length, kind, c.options), c.found)
            << c.text.toStdString();
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.text.toStdString();
            EXPECT_EQ(length, c.length) << c.text.toStdString();
            EXPECT_EQ(kind, c.kind) << c.text.toStdString();
        }
    }
}

TEST(cuUtils, CompressStreamIsZlibFormat)
{
    QByteArray data;
    // The data repeats but shifts every thousand bytes, so it compresses without collapsing to
    // almost nothing.
    for (int i = 0; i < 200000; ++i)
        data.append(char('a' + i % 7 + (i / 1000) % 3));
    for (bool maximum : { false, true }) {
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        source.seek(1234); // compression takes the whole source
        QBuffer packed;
        packed.open(QIODevice::ReadWrite);
        CompressStream(source, packed, maximum);
        // CompressStream leaves the target rewound to position 0, ready for DecompressStream to
        // read.
        EXPECT_EQ(packed.pos(), 0);
        const QByteArray z = packed.data();
        ASSERT_GE(z.size(), 2);
        EXPECT_EQ(uint8_t(z[0]), 0x78) << "zlib header, 32 KB window";
        // As the zlib header requires, the first two bytes read as one number must divide by 31.
        // The second byte differs with the compression level.
        EXPECT_EQ((uint8_t(z[0]) * 256 + uint8_t(z[1])) % 31, 0);
        EXPECT_EQ(uint8_t(z[1]), maximum ? 0xDA : 0x9C);
        // zlib itself reads it back
        QByteArray check(data.size(), '\0');
        uLongf size = check.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &size,
                      reinterpret_cast<const Bytef*>(z.constData()), z.size()),
            Z_OK);
        EXPECT_EQ(check, data);

        QBuffer unpacked;
        unpacked.open(QIODevice::ReadWrite);
        DecompressStream(packed, unpacked);
        EXPECT_EQ(unpacked.pos(), 0);
        EXPECT_EQ(unpacked.data(), data);
    }

    // Decompression starts at the source's position; an exhausted or empty
    // source leaves the target alone.
    QByteArray prefixed = "HEAD";
    {
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        QBuffer packed(&prefixed);
        packed.open(QIODevice::WriteOnly | QIODevice::Append);
        // The compressed data is appended after the four-byte prefix, and decompression from
        // position 4 skips that prefix.
        CompressStream(source, packed);
    }
    QBuffer source(&prefixed);
    source.open(QIODevice::ReadOnly);
    source.seek(4);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    DecompressStream(source, out);
    EXPECT_EQ(out.data(), data);
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    // Compressing or decompressing an empty source adds nothing to out.
    CompressStream(empty, out);
    DecompressStream(empty, out);
    EXPECT_EQ(out.data(), data);
}

// A thread keeps its compressor from one call to the next: whatever came
// before (larger or smaller data, the other level), each call writes the
// bytes a thread compressing for the first time writes.
TEST(cuUtils, CompressStreamWritesTheSameBytesWhateverCameBefore)
{
    auto pack = [](const QByteArray& AData, bool AMaximum) {
        QByteArray data = AData;
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        QBuffer packed;
        packed.open(QIODevice::ReadWrite);
        CompressStream(source, packed, AMaximum);
        return packed.data();
    };
    QByteArray large;
    for (int i = 0; i < 300000; ++i)
        large.append(char('a' + (i % 1000) * 7919 % 26));
    // Sizes and levels alternate so that each call follows one that left different state behind.
    const std::vector<std::pair<QByteArray, bool>> inputs { { large, false },
        { "<Transaction ID=\"1\"/>", false }, { large.left(70000), true }, { "x", true },
        { large.left(65536), false }, { QByteArray(100000, 'z'), false } };
    auto packAll = [&] {
        std::vector<QByteArray> out;
        for (const auto& [data, maximum] : inputs)
            out.push_back(pack(data, maximum));
        return out;
    };
    std::vector<QByteArray> here;
    // Two rounds, so the kept results come from a compressor already used by every input.
    for (int round = 0; round < 2; ++round)
        here = packAll();
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::vector<QByteArray> fresh;
        // A new thread compresses only once, from a clean start. Its bytes must equal the output
        // of this thread's reused compressor.
        std::thread([&] { fresh.push_back(pack(inputs[i].first, inputs[i].second)); }).join();
        EXPECT_EQ(here[i], fresh[0]) << i;
    }
}

TEST(cuUtils, DecompressStreamRefusesBadData)
{
    QByteArray data(100000, 'q');
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    CompressStream(source, packed);
    const QByteArray z = packed.data();

    // Runs DecompressStream with a bound on the inflated size, which defaults to kMaxInflatedSize.
    auto inflateOf = [](QByteArray bytes, int64_t max = kMaxInflatedSize) {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        DecompressStream(in, out, max);
    };
    EXPECT_THROW(inflateOf(z.left(z.size() / 2)), EZDecompressionError) << "truncated";
    QByteArray corrupt = z;
    corrupt[5] = char(corrupt[5] ^ 0x55);
    EXPECT_THROW(inflateOf(corrupt), EZDecompressionError);
    EXPECT_THROW(inflateOf(QByteArray("not zlib at all")), EZDecompressionError);
    // The data inflates to exactly 100000 bytes, so a bound of 99999 throws and a bound of 100000
    // passes: the bound is inclusive.
    EXPECT_THROW(inflateOf(z, 99999), EZDecompressionError) << "bounded";
    EXPECT_NO_THROW(inflateOf(z, 100000));
}

// The piecewise inflater gives the same bytes in pieces of any size, stops
// as soon as its bound is passed, and refuses what DecompressStream refuses.
TEST(cuUtils, InflaterReadsInPiecesAndStopsAtItsBound)
{
    QByteArray data;
    for (int i = 0; i < 300000; ++i)
        data.append(char('a' + i % 7 + (i / 1000) % 3));
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QBuffer packed;
    packed.open(QIODevice::ReadWrite);
    CompressStream(source, packed);
    const QByteArray z = packed.data();
    // Piece sizes range from one byte to more than the whole output. Read returns how many bytes
    // it filled, and AtEnd stops the loop.
    for (qsizetype piece : { 1, 7, 4096, 1 << 20 }) {
        TInflater inflater(z, kMaxInflatedSize);
        QByteArray out;
        QByteArray buffer(piece, Qt::Uninitialized);
        while (!inflater.AtEnd())
            out.append(buffer.constData(), inflater.Read(buffer.data(), piece));
        EXPECT_EQ(out, data) << piece;
        EXPECT_EQ(inflater.Total(), data.size());
    }
    // InflatedSize inflates only to count, with the same inclusive bound: the exact size passes
    // and one less throws.
    EXPECT_EQ(InflatedSize(z, data.size()), data.size());
    EXPECT_THROW(InflatedSize(z, data.size() - 1), EZDecompressionError);
    EXPECT_THROW(InflatedSize(z.left(z.size() / 2), kMaxInflatedSize), EZDecompressionError) << "truncated";
    EXPECT_THROW(InflatedSize(QByteArray("not zlib at all"), kMaxInflatedSize), EZDecompressionError);
    // Past the bound it stops at once: a small buffer is all it used.
    TInflater bounded(z, 1000);
    QByteArray buffer(600, Qt::Uninitialized);
    EXPECT_EQ(bounded.Read(buffer.data(), 600), 600);
    EXPECT_THROW(bounded.Read(buffer.data(), 600), EZDecompressionError);
    EXPECT_LE(bounded.Total(), 1200);
}

// An inflater takes over the state its thread's last one left: after a
// failure, a read stopped part-way or while another inflater is alive, each
// still gives exactly its own stream.
TEST(cuUtils, InflaterAfterAnotherOnTheSameThreadGivesItsOwnBytes)
{
    auto pack = [](QByteArray AData) {
        QBuffer source(&AData);
        source.open(QIODevice::ReadOnly);
        QBuffer packed;
        packed.open(QIODevice::ReadWrite);
        CompressStream(source, packed);
        return packed.data();
    };
    auto readAll = [](TInflater& AInflater) {
        QByteArray out, buffer(333, Qt::Uninitialized);
        while (!AInflater.AtEnd())
            out.append(buffer.constData(), AInflater.Read(buffer.data(), buffer.size()));
        return out;
    };
    QByteArray first, second(5000, 'z');
    for (int i = 0; i < 70000; ++i)
        first.append(char('a' + i * 7 % 26));
    const QByteArray z1 = pack(first), z2 = pack(second);
    QByteArray corrupt = z1;
    corrupt[20] = char(corrupt[20] ^ 0x5A);
    // The second round repeats every step after the first round left an inflater failed, abandoned
    // part-way and suspended.
    for (int round = 0; round < 2; ++round) {
        {
            // This inflater throws on the corrupt stream and is destroyed mid-stream.
            TInflater broken(corrupt, kMaxInflatedSize);
            EXPECT_THROW(readAll(broken), EZDecompressionError);
        }
        {
            // This inflater reads only 100 bytes and goes out of scope unfinished.
            TInflater stopped(z1, kMaxInflatedSize);
            QByteArray buffer(100, Qt::Uninitialized);
            EXPECT_EQ(stopped.Read(buffer.data(), 100), 100);
        }
        // The outer inflater reads 10 bytes, and the inner one then runs a whole other stream
        // before the outer one resumes. Each must still give its own bytes.
        TInflater outer(z2, kMaxInflatedSize);
        QByteArray buffer(10, Qt::Uninitialized);
        QByteArray outerText(buffer.constData(), outer.Read(buffer.data(), 10));
        {
            TInflater inner(z1, kMaxInflatedSize);
            EXPECT_EQ(readAll(inner), first) << round;
            EXPECT_EQ(inner.Consumed(), z1.size()) << round; // counted from this stream only
        }
        outerText.append(readAll(outer));
        EXPECT_EQ(outerText, second) << round;
        TInflater again(z1, kMaxInflatedSize);
        EXPECT_EQ(readAll(again), first) << round;
        EXPECT_EQ(again.Total(), first.size()) << round;
    }
}

TEST(cuUtils, FitSizeProportionally)
{
    struct Case
    {
        int w, h, maxW, maxH;
        bool changed;
        int rw, rh;
    };
    // Sizes are only ever shrunk, by the smaller of the ratios maxW/w and maxH/h, so 4000x3000
    // into 800x800 becomes 800x600. A size already inside is unchanged and returns false. For
    // 1001x3 the height rounds down to 0, and a zero width leaves the size alone.
    const Case cases[] = {
        { 4000, 3000, 800, 800, true, 800, 600 },
        { 100, 50, 800, 800, false, 100, 50 },
        { 3000, 4000, 800, 800, true, 600, 800 },
        { 1000, 1000, 300, 200, true, 200, 200 },
        { 2000, 1000, 800, 100, true, 200, 100 }, // landscape, height limits
        { 1000, 3000, 100, 600, true, 100, 300 }, // portrait, width limits
        { 1001, 3, 100, 100, true, 100, 0 },
        { 0, 50, 10, 10, false, 0, 50 },
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        EXPECT_EQ(FitSizeProportionally(w, h, c.maxW, c.maxH), c.changed) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.rw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.rh) << c.w << "x" << c.h;
    }
}

TEST(cuUtils, Colours)
{
    // The second argument allows names and the third adds '#'. White is written in hex, and
    // TextToColor rejects "White" too.
    EXPECT_EQ(ColorToText(clRed, true, true), "Red");
    EXPECT_EQ(ColorToText(clRed, false, true), "#FF0000");
    EXPECT_EQ(ColorToText(RGB(0x12, 0xAB, 0x0C), true, false), "12AB0C");
    EXPECT_EQ(ColorToText(clWhite, true, true), "#FFFFFF") << "white has no name";
    // System colours are resolved to RGB before formatting.
    EXPECT_EQ(ColorToText(clWindow, false, true), ColorToText(ColorToRGB(clWindow), false, true));

    struct Parse
    {
        const char* text;
        bool ok;
        TColor color;
    };
    // TextToColor takes a name in any case, or six hex digits with or without '#', read as RRGGBB.
    // On failure the output keeps its old value, checked here through 0xDEAD.
    for (const Parse& c : { Parse { "aqua", true, 0xFFFF00 }, Parse { "#12345G", false, 0 },
             Parse { "#ff0000", true, clRed }, Parse { "0000FF", true, clBlue },
             Parse { "FUCHSIA", true, clFuchsia }, Parse { "White", false, 0 }, Parse { "#FFFFF", false, 0 },
             Parse { "12345", false, 0 }, Parse { "", false, 0 } }) {
        TColor color = 0xDEAD;
        EXPECT_EQ(TextToColor(QString::fromLatin1(c.text), color), c.ok) << c.text;
        EXPECT_EQ(color, c.ok ? c.color : 0xDEAD) << c.text;
    }
    // Each of the fifteen names round-trips through TextToColor and ColorToText.
    for (const char* name : { "Black", "Maroon", "Green", "Olive", "Navy", "Purple", "Teal", "Gray", "Silver",
             "Red", "Lime", "Yellow", "Blue", "Fuchsia", "Aqua" }) {
        TColor color = 0;
        ASSERT_TRUE(TextToColor(QString::fromLatin1(name), color));
        EXPECT_EQ(ColorToText(color), QString::fromLatin1(name));
    }

    // MixColors weights the first colour by the third argument and the second by 255 minus it,
    // then divides the sum by 256. White at 128 gives 255*128/256 = 127, and at 0 the second
    // colour's 200 becomes 200*255/256 = 199.
    EXPECT_EQ(MixColors(clWhite, clBlack, 128), RGB(127, 127, 127));
    EXPECT_EQ(MixColors(clWhite, clBlack, 255), RGB(254, 254, 254));
    EXPECT_EQ(MixColors(RGB(200, 0, 100), RGB(0, 200, 100), 0), RGB(0, 199, 99));
    // GetMiddleColor adds half the signed difference to the first colour, truncating toward zero:
    // 10 + 5/2 = 12 and 0 + 255/2 = 127.
    EXPECT_EQ(GetMiddleColor(RGB(10, 200, 0), RGB(15, 100, 255)), RGB(12, 150, 127));
    EXPECT_EQ(GetMiddleColor(RGB(15, 0, 0), RGB(10, 0, 0)), RGB(13, 0, 0)) << "toward zero: 15 + (-5 / 2)";
    // DarkenColor subtracts the amount from each channel and clamps to 0..255, so a negative
    // amount lightens: 250 + 20 is held at 255.
    EXPECT_EQ(DarkenColor(RGB(10, 100, 250), 20), RGB(0, 80, 230));
    EXPECT_EQ(DarkenColor(RGB(10, 100, 250), -20), RGB(30, 120, 255));
    EXPECT_EQ(DarkenColor(clBtnFace, 0), ColorToRGB(clBtnFace)) << "system colours are resolved";
}

TEST(cuUtils, RectsIntersect)
{
    const TRect a = Rect(10, 10, 20, 20);
    struct Case
    {
        TRect b;
        bool hit;
    };
    for (const Case& c : { Case { Rect(15, 15, 25, 25), true }, Case { Rect(20, 10, 30, 20), false },
             Case { Rect(0, 0, 10, 10), true }, // Right < Left is the test: touching counts
             Case { Rect(0, 0, 9, 9), false }, Case { Rect(10, 20, 20, 30), false },
             Case { Rect(0, 0, 100, 100), true } })
        EXPECT_EQ(RectsIntersect(a, c.b), c.hit)
            << c.b.Left << "," << c.b.Top << "," << c.b.Right << "," << c.b.Bottom;
    int w = 0, h = 0;
    // GetRectSize gives right minus left and bottom minus top, here 7 and 16.
    GetRectSize(Rect(3, 4, 10, 20), w, h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 16);
}

TEST(cuUtils, MatchesMaskIgnoresCase)
{
    const struct
    {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        { "Photo.JPG", "*.jpg", true },
        { "photo.jpeg", "*.jpg", false },
        { "README", "*.*", true },
        { "a.txt", "?.TXT", true },
        { "ab.txt", "?.txt", false },
        { "x[1].txt", "x[1].*", true },
        { "file.txt", "file", false },
        // Runs that need backtracking, other alphabets, a character beyond
        // the basic plane, empty names.
        { "abcabd.ts", "*abd.ts", true },
        { "a.ts.bak", "*.ts", false },
        { "ab", "a*b*", true },
        { "Отчёт.TS", "*.ts", true },
        { "ДОКУМЕНТ.txt", "документ.*", true },
        { "\xF0\x9F\x98\x80.txt", "?.txt", true },
        { "", "*", true },
        { "", "?", false },
    };
    // The mask must match the whole name, and '*' may span dots and needs backtracking. '?'
    // matches exactly one character, even one outside the basic plane that QString stores as two
    // units. '[' is taken literally.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " " << c.mask;
}
