/*
 * Shared helpers for the rest of the program: small dynamic-array operations, RGB colour
 * arithmetic and text forms, per-user private temporary folders and exclusively created temp
 * files, file-name splitting and case-insensitive wildcard masks, text parsing, link detection and
 * zlib streams. Most functions are stateless. The temporary folder logic keeps a map of fallback
 * folders behind a mutex. The compressors keep per-thread zlib state. Each thread holds one
 * deflate stream that is reset before each compression. A TInflater takes the thread's spare
 * inflate state when it is built and hands it back in its destructor, so back-to-back inflaters on
 * one thread reuse a single state.
 */
#include "cuUtils.h"

#include "cuCurrency.h"
#include "cuFileSystem.h"
#include "cuLog.h"
#include "cuStdRES.h"
#include "cuVariant.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QVarLengthArray>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Every index error from the array helpers goes through here, so they all raise the same
// ERangeError text carrying the bad index.
[[noreturn]] void RaiseIndex(qsizetype index)
{
    throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// Checks the index before removeAt, so an index outside 0..size-1 throws ERangeError instead of
// reaching the container with a bad position.
template <class TArray> void DeleteAt(TArray& array, int index)
{
    if (index < 0 || index >= array.size())
        RaiseIndex(index);
    array.removeAt(index);
}

// An empty folder stays empty rather than becoming "/", so joining it with a name yields a
// relative name.
QString WithSlash(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The first six hexadecimal digits of a new GUID, upper case as Windows
// writes them.
QString GuidDigits()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper();
}

// Creates the file exclusively with mode 0600; errno on failure.
bool CreateExclusive(const QString& fileName, int& error)
{
    // QFile::encodeName gives the byte form the file system expects, matching what QFile itself
    // would open.
    const QByteArray name = QFile::encodeName(fileName);
    // O_EXCL with O_CREAT fails with EEXIST when anything already has the name, so a caller
    // looping over names can tell a collision from other errors. O_NOFOLLOW keeps a link at the
    // name from being followed.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    ::close(fd);
    return true;
}

// One past the last '/', or 0 when there is none. For "/a/b.txt" it is 3.
int NameStart(const QString& fileName)
{
    return static_cast<int>(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// Index of the extension's dot, -1 when the name part has none.
int ExtDot(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot that lies before the name start belongs to a folder and is ignored. For "/x.d/file",
    // the dot at 2 is before the start at 5, so the result is -1. For ".bashrc", the dot at 0 is
    // at the start, so the whole name counts as an extension.
    return dot >= NameStart(fileName) ? static_cast<int>(dot) : -1;
}

bool IsFileMaskWildcard(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('?');
}

} // namespace

// ---------------------------------------------------------------------------
// Dynamic arrays

int AddInt(TIntegerDynArray& array, int value)
{
    array.append(value);
    return static_cast<int>(array.size() - 1);
}

void AddInts(TIntegerDynArray& array, const TIntegerDynArray& values)
{
    array.append(values);
}

// A value already present is not appended again; the index of its first occurrence is returned
// instead.
int AddUniqueInt(TIntegerDynArray& array, int value)
{
    const int i = IndexOfInt(array, value);
    return i >= 0 ? i : AddInt(array, value);
}

void AddUniqueInts(TIntegerDynArray& array, const TIntegerDynArray& values)
{
    for (int v : values)
        AddUniqueInt(array, v);
}

int IndexOfInt(const TIntegerDynArray& array, int value)
{
    return static_cast<int>(array.indexOf(value));
}

// Counts entries of first, duplicates included, that occur anywhere in second. For [1,1,2] against
// [1] the result is 2.
int CountCommonInts(const TIntegerDynArray& first, const TIntegerDynArray& second)
{
    int n = 0;
    for (int v : first)
        if (second.contains(v))
            ++n;
    return n;
}

// Only the first occurrence is removed. Returns the index it had, or -1 when the value is absent.
int RemoveInt(TIntegerDynArray& array, int value)
{
    const int i = IndexOfInt(array, value);
    if (i >= 0)
        array.removeAt(i);
    return i;
}

// One occurrence is removed per entry of values, so a value listed twice removes two copies.
void RemoveInts(TIntegerDynArray& array, const TIntegerDynArray& values)
{
    for (int v : values)
        RemoveInt(array, v);
}

void DeleteInt(TIntegerDynArray& array, int index)
{
    DeleteAt(array, index);
}

int AddString(TStringDynArray& array, const QString& value)
{
    array.append(value);
    return static_cast<int>(array.size() - 1);
}

void DeleteString(TStringDynArray& array, int index)
{
    DeleteAt(array, index);
}

int DeleteString(TStringDynArray& array, const QString& value)
{
    const int i = IndexOfString(array, value);
    if (i >= 0)
        array.removeAt(i);
    return i;
}

int IndexOfString(const TStringDynArray& array, const QString& value)
{
    return static_cast<int>(array.indexOf(value));
}

void DeleteVariant(TVariantDynArray& array, int index)
{
    DeleteAt(array, index);
}

// ---------------------------------------------------------------------------
// Colours

namespace {

struct TColorName
{
    TColor Color;
    const char* Name;
};
// ColorToText and TextToColor scan these in order, so the first entry with a matching colour or
// name wins.
const TColorName kColorNames[] = {
    { clBlack, "Black" },
    { clMaroon, "Maroon" },
    { clGreen, "Green" },
    { clOlive, "Olive" },
    { clNavy, "Navy" },
    { clPurple, "Purple" },
    { clTeal, "Teal" },
    { clGray, "Gray" },
    { clSilver, "Silver" },
    { clRed, "Red" },
    { clLime, "Lime" },
    { clYellow, "Yellow" },
    { clBlue, "Blue" },
    { clFuchsia, "Fuchsia" },
    { clAqua, "Aqua" },
};

// Channel arithmetic can leave 0..255 (darkening below zero, for instance), so results are clamped
// before they become bytes.
quint8 ClampChannel(int v)
{
    return static_cast<quint8>(std::clamp(v, 0, 255));
}

} // namespace

// Subtracts step from each channel of the RGB form, clamping at 0 and 255. For (10, 100, 250) with
// step 20 the result is (0, 80, 230). A negative step lightens the colour.
TColor DarkenColor(TColor color, int step)
{
    const TColor c = ColorToRGB(color);
    return RGB(ClampChannel(GetRValue(c) - step), ClampChannel(GetGValue(c) - step),
        ClampChannel(GetBValue(c) - step));
}

TColor MixColors(TColor color1, TColor color2, int alpha)
{
    const TColor a = ColorToRGB(color1);
    const TColor b = ColorToRGB(color2);
    const int w = std::clamp(alpha, 0, 255);
    // Each channel is a weighted sum with w for color1 and 255 - w for color2, divided by 256.
    // With alpha 128, a channel of 200 against 0 gives 128*200/256 = 100.
    const auto mix = [w](int c1, int c2) { return ClampChannel((w * c1 + (255 - w) * c2) / 256); };
    return RGB(
        mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

TColor GetMiddleColor(TColor color1, TColor color2)
{
    const TColor a = ColorToRGB(color1);
    const TColor b = ColorToRGB(color2);
    // Halfway from c1 toward c2 with integer division. For 10 and 21 the result is 10 + 5 = 15.
    const auto mid = [](int c1, int c2) { return ClampChannel(c1 + (c2 - c1) / 2); };
    return RGB(
        mid(GetRValue(a), GetRValue(b)), mid(GetGValue(a), GetGValue(b)), mid(GetBValue(a), GetBValue(b)));
}

QString ColorToText(TColor color, bool allowNames, bool sharp)
{
    // Names are matched against the colour value as passed, before conversion to RGB.
    if (allowNames)
        for (const TColorName& n : kColorNames)
            if (n.Color == color)
                return QString::fromLatin1(n.Name);
    // Otherwise six upper-case hex digits in red, green, blue order. Red 255, green 128, blue 0
    // gives "FF8000", or "#FF8000" when sharp is set.
    const TColor c = ColorToRGB(color);
    const QString hex = QStringLiteral("%1%2%3")
                            .arg(GetRValue(c), 2, 16, QLatin1Char('0'))
                            .arg(GetGValue(c), 2, 16, QLatin1Char('0'))
                            .arg(GetBValue(c), 2, 16, QLatin1Char('0'))
                            .toUpper();
    return sharp ? QLatin1Char('#') + hex : hex;
}

bool TextToColor(const QString& text, TColor& color)
{
    // A leading '#' is dropped only when exactly six characters follow it. Any other text is tried
    // as it stands.
    const QString hex = text.size() == 7 && text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return isxdigit(c.unicode()) && c.unicode() < 128;
        })) {
        // The parsed value is split into bytes by shifting, so "#FF8000" gives red 0xFF, green
        // 0x80, blue 0x00.
        const uint v = hex.toUInt(nullptr, 16);
        color = RGB(static_cast<quint8>(v >> 16), static_cast<quint8>(v >> 8), static_cast<quint8>(v));
        return true;
    }
    // Text that is not six hex digits falls back to a case-insensitive match against the table
    // names. Unknown text leaves color unchanged and returns false.
    for (const TColorName& n : kColorNames)
        if (text.compare(QLatin1String(n.Name), Qt::CaseInsensitive) == 0) {
            color = n.Color;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// Paths and files

QString GetApplicationFolder()
{
    // The folder of the executable, always ending in '/' so names can be appended directly.
    return WithSlash(QCoreApplication::applicationDirPath());
}

namespace {

// Takes APath as a folder of this user that only this user can enter:
// creates it with mode 0700, or closes an existing one of this user. False,
// with the reason, when something else has the name (another user's folder,
// a file, a link) or it cannot be made.
bool TakePrivateFolder(const QString& APath, QString& AWhy)
{
    const QByteArray name = QFile::encodeName(APath);
    // EEXIST is tolerated here because an existing folder is then checked for type, owner and mode
    // below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        AWhy = ErrnoText(errno);
        return false;
    }
    struct stat st
    {
    };
    // lstat, not stat, so a symbolic link at the name is seen as itself and rejected below as not
    // a folder.
    if (::lstat(name.constData(), &st) != 0) {
        AWhy = ErrnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        AWhy = QStringLiteral("the name is taken by something that is not a folder");
        return false;
    }
    if (st.st_uid != ::getuid()) {
        AWhy = QStringLiteral("the folder belongs to another user");
        return false;
    }
    // Group or other permission bits on this user's own folder are removed. A folder already at
    // 0700 or stricter is left untouched.
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        AWhy = ErrnoText(errno);
        return false;
    }
    return true;
}

// Guards GFreshTempFolders, since GetTempFolder may be called from several threads.
std::mutex GFreshTempMutex;
// The fresh folders made in place of a taken usual name, by the usual name.
QHash<QString, QString> GFreshTempFolders;

} // namespace

// True only for a non-empty path to a real folder (a link does not count) owned by the current
// user, with no group or other permission bits.
bool IsPrivateRuntimeFolder(const QString& APath)
{
    struct stat st
    {
    };
    return !APath.isEmpty() && ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString GetTempFolder()
{
    // The runtime folder is preferred when it passes the private check. A "quorvin" subfolder
    // inside it is taken or made.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (IsPrivateRuntimeFolder(runtime) && TakePrivateFolder(runtime + QStringLiteral("/quorvin"), why))
        return runtime + QStringLiteral("/quorvin/");
    // The second choice is a per-user name in the system temporary folder, made distinct by the
    // numeric user id.
    const QString usual = QDir::tempPath() + QStringLiteral("/quorvin-") + QString::number(::getuid());
    if (TakePrivateFolder(usual, why))
        return usual + QLatin1Char('/');
    // Someone else has the usual name (another user can make it first in a
    // shared temporary folder): a fresh private folder for this process.
    std::lock_guard lock(GFreshTempMutex);
    // operator[] inserts an empty entry the first time a usual name is looked up. The entry then
    // remembers the fallback folder for later calls.
    QString& fresh = GFreshTempFolders[usual];
    QString ignored;
    // A fallback folder made earlier is reused as long as it still passes the private-folder
    // checks.
    if (!fresh.isEmpty() && TakePrivateFolder(fresh, ignored))
        return fresh + QLatin1Char('/');
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700. The
    // pattern buffer then holds the real name.
    QByteArray pattern = QFile::encodeName(usual + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int error = errno;
        fresh.clear();
        throw EOSError(QStringLiteral("Cannot create a temporary folder beside \"%1\" (%2). %3")
                           .arg(usual, why, ErrnoText(error)));
    }
    // The fallback is recorded before returning, so the warning is logged once per fallback folder
    // rather than on every call.
    fresh = QFile::decodeName(pattern);
    WriteLogWarning(QStringLiteral("The temporary folder \"%1\" cannot be used (%2); \"%3\" is used instead")
                        .arg(usual, why, fresh));
    return fresh + QLatin1Char('/');
}

QString GetUniqueTempFileName(const QString& ext)
{
    const QString folder = GetTempFolder();
    if (!ext.isEmpty())
        return folder + GuidDigits() + QLatin1Char('.') + ext;
    // Names are "Fil" plus four random hex digits plus ".tmp", for example "Fil0A3F.tmp".
    std::random_device device;
    std::mt19937 random(device());
    int error = EEXIST;
    // At most 65536 tries. Each one creates the file exclusively. A collision (EEXIST) tries a new
    // random name; any other error stops at once and is reported. On success the file exists,
    // empty and closed, and its full name is returned.
    for (int attempt = 0; attempt < 65536; ++attempt) {
        const QString name = folder + QStringLiteral("Fil")
            + QStringLiteral("%1").arg(random() & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper()
            + QStringLiteral(".tmp");
        if (CreateExclusive(name, error))
            return name;
        if (error != EEXIST)
            break;
    }
    throw EOSError(
        QStringLiteral("Cannot create a temporary file in \"%1\". %2").arg(folder, ErrnoText(error)));
}

void CreateUniqueTempFile(const QString& pattern, const QString& ext, QString& fileName,
    std::unique_ptr<QFile>& stream, const QString& folder)
{
    const QString dir = folder.isEmpty() ? GetTempFolder() : WithSlash(folder);
    // The first "%s" in the pattern, or else the first "%d", is replaced by six GUID digits. A
    // pattern with neither placeholder gives the same name on every attempt.
    const QString placeholder
        = pattern.contains(QLatin1String("%s")) ? QStringLiteral("%s") : QStringLiteral("%d");
    QString reason;
    QString name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString base = pattern;
        // Only the first occurrence is replaced, because replace is given that one position and a
        // length of 2. For pattern "rep%d" and ext "pdf" a name looks like "rep1A2B3C.pdf".
        const qsizetype at = base.indexOf(placeholder);
        if (at >= 0)
            base.replace(at, 2, GuidDigits());
        name = dir + base;
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext;
        auto file = std::make_unique<QFile>(name);
        // NewOnly: created with O_EXCL, an existing file is never opened.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            fileName = name;
            stream = std::move(file);
            return;
        }
        reason = file->errorString();
        // Another attempt is worth making only when the failure came from a name that already
        // exists (a file or a link). Any other failure, such as a missing folder or no permission,
        // ends the loop and is reported with Qt's reason.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            break;
    }
    throw EFCreateError(FormatPickedString(SCannotCreateFile, { ShownPath(name), reason }));
}

// Text after the last dot of the name part, without the dot. "a/b.tar.gz" gives "gz"; a name with
// no dot gives an empty string.
QString ExtractFileExtNoDot(const QString& fileName)
{
    const int dot = ExtDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

// The name part without folder or last extension. "/x/b.tar.gz" gives "b.tar".
QString ExtractFileNameNoExt(const QString& fileName)
{
    const int start = NameStart(fileName);
    const int dot = ExtDot(fileName);
    return dot < 0 ? fileName.mid(start) : fileName.mid(start, dot - start);
}

// The text is cut to 260 characters before filtering. Control characters below 32 and the
// characters reserved in Windows file names are then dropped, so the result can be shorter and may
// be empty.
QString MakeValidFileName(const QString& text)
{
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    QString result;
    const QString cut = text.left(260);
    result.reserve(cut.size());
    for (QChar c : cut)
        if (c.unicode() > 31 && !forbidden.contains(c))
            result.append(c);
    return result;
}

bool MatchesMask(const QString& name, const QString& mask)
{
    return TFileMask(mask).Matches(name);
}

// The mask is case-folded once here so each Matches call folds only the name. "*.*" is turned into
// "*" so it also matches names without a dot.
TFileMask::TFileMask(const QString& mask)
    : FFolded((mask == QLatin1String("*.*") ? QStringLiteral("*") : mask).toCaseFolded())
{
}

bool TFileMask::Matches(QStringView name) const
{
    // Both sides case-folded, then matched with the usual backtracking to
    // the last "*"; "?" takes one character, a surrogate pair whole.
    // A name of plain ASCII (the usual one) folds to its lower case, done
    // here without making a string.
    QVarLengthArray<QChar, 128> ascii;
    QString folded;
    // The ASCII fast path lowers only 'A'..'Z' by adding 32. For ASCII this gives the same result
    // as case folding.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        ascii.reserve(name.size());
        for (const QChar c : name)
            ascii.append(c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(c.unicode() + 32) : c);
    } else {
        folded = name.toString().toCaseFolded();
    }
    // folded stays null on the ASCII path, which is how the code picks the buffer actually filled.
    const QChar* const text = folded.isNull() ? ascii.constData() : folded.constData();
    const QChar* const mask = FFolded.constData();
    const qsizetype textSize = folded.isNull() ? ascii.size() : folded.size(), maskSize = FFolded.size();
    qsizetype t = 0, m = 0, starMask = -1, starText = 0;
    // Length of the character at an index: 2 for a complete surrogate pair, 1 otherwise. This
    // keeps '?' and star backtracking from splitting a pair.
    const auto characterAt = [&](qsizetype AIndex) {
        return text[AIndex].isHighSurrogate() && AIndex + 1 < textSize && text[AIndex + 1].isLowSurrogate()
            ? 2
            : 1;
    };
    while (t < textSize) {
        // A '*' records where it stands in the mask and in the text. Matching then continues as if
        // it took nothing; a later mismatch returns here with one more character taken.
        if (m < maskSize && mask[m] == u'*') {
            starMask = m++;
            starText = t;
        } else if (m < maskSize && mask[m] == u'?') {
            t += characterAt(t);
            ++m;
        } else if (m < maskSize && mask[m] == text[t]) {
            ++t;
            ++m;
        } else if (starMask >= 0) {
            // Mismatch after a star: the star takes one more text character and matching restarts
            // just after the star. For mask "*.txt" and name "a.b.txt", the first '.' fails at
            // 'b', so the star grows to "a.b" and the rest matches.
            m = starMask + 1;
            starText += characterAt(starText);
            t = starText;
        } else {
            return false;
        }
    }
    // When the text is used up, only trailing stars may remain in the mask; they match nothing.
    // For "abc" against mask "abc**" this gives true.
    while (m < maskSize && mask[m] == u'*')
        ++m;
    return m == maskSize;
}

// Returns the number of matching files and appends them to list only when list is not null.
// Existing entries of list are kept.
int FindFiles(
    const QString& folder, const QString& mask, QStringList* list, bool withPath, bool withExtension)
{
    QDir dir(folder);
    const TFileMask matcher(mask);
    // "*.ext": the extension must be exactly ".ext" (Windows also matches
    // the short names of longer extensions; keep that out everywhere).
    QString exactExt;
    // Only a mask of the form "*.ext" with no wildcard and no dot in ext gets this extra rule. The
    // name's last extension must then equal ext, ignoring case.
    if (mask.startsWith(QLatin1String("*.")) && mask.size() > 2) {
        const QString ext = mask.mid(2);
        if (std::none_of(ext.begin(), ext.end(), IsFileMaskWildcard) && !ext.contains(QLatin1Char('.')))
            exactExt = ext;
    }
    // Plain files only, hidden and system entries included, sorted by name without regard to case.
    // That order is the order in which items are appended.
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    const QString prefix = WithSlash(folder);
    int count = 0;
    for (const QString& name : names) {
        if (!matcher.Matches(name))
            continue;
        if (!exactExt.isEmpty() && ExtractFileExtNoDot(name).compare(exactExt, Qt::CaseInsensitive) != 0)
            continue;
        // Both filters must pass before a name is counted. withExtension and withPath shape only
        // the text added to the list, not the count.
        ++count;
        if (list) {
            QString item = withExtension ? name : ExtractFileNameNoExt(name);
            list->append(withPath ? prefix + item : item);
        }
    }
    return count;
}

void GetSubFolders(const QString& folder, QStringList& list)
{
    const QStringList names = QDir(folder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Hidden folders are asked for by the filter but then dropped: any name starting with '.' is
    // skipped. Names are appended without a path and list is not cleared first.
    for (const QString& name : names)
        if (!name.startsWith(QLatin1Char('.')))
            list.append(name);
}

int64_t GetFileSizeByName(const QString& fileName)
{
    QFile file(fileName);
    // -1 marks a folder or a file that cannot be opened for reading; otherwise the size in bytes.
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

// ---------------------------------------------------------------------------
// Texts and numbers

bool SplitNameValue(const QString& text, QString& name, QString& value)
{
    // Splits at the first '='. With no '=', name takes the whole text, value is cleared and the
    // result is false.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0) {
        name = text;
        value.clear();
        return false;
    }
    name = text.left(eq);
    value = text.mid(eq + 1);
    // One pair of surrounding double quotes is removed. name="a b" gives value a b; a lone '"' is
    // kept as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return true;
}

QString ExtractToken(QString& text, const QString& delimiter)
{
    // Returns the text before the first delimiter and removes it, delimiter included, from text.
    // For "a,b,c" with "," the result is "a" and text becomes "b,c". With no delimiter found, or
    // an empty delimiter, the whole text is returned and text becomes empty.
    const qsizetype at = delimiter.isEmpty() ? -1 : text.indexOf(delimiter);
    if (at < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    QString token = text.left(at);
    text.remove(0, at + delimiter.size());
    return token;
}

QString GroupDigits(const QString& digits, QChar separator)
{
    QString result;
    const qsizetype n = digits.size();
    result.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes in wherever a multiple of three digits remains to the right. For
        // "1234567" (n = 7) that happens at i = 1 and i = 4, giving "1 234 567".
        if (i > 0 && (n - i) % 3 == 0)
            result.append(separator);
        result.append(digits.at(i));
    }
    return result;
}

QString IntToStrGrouped(int64_t value)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative int64_t,
    // where signed negation would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const QString digits = GroupDigits(QString::number(magnitude), QLatin1Char(' '));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString IntToStrZeroPad(int64_t value, int digits)
{
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    QString text = QString::number(magnitude);
    // The width counts the minus sign, so -5 with 4 digits is padded to "005" and returned as
    // "-005". A number already wider than the width is not cut.
    const qsizetype width = digits - (negative ? 1 : 0);
    if (text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + text : text;
}

bool ParseVersion(const QString& text, int& major, int& minor)
{
    // "2.13" gives 2 and 13. "3" gives 3 and minor 0. Everything after the first dot must be one
    // integer, so "1.2.3" and "2.x" fail. On failure major and minor are left unchanged.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    bool ok = false;
    const int ma = (dot < 0 ? text : text.left(dot)).toInt(&ok);
    if (!ok)
        return false;
    int mi = 0;
    if (dot >= 0) {
        mi = text.mid(dot + 1).toInt(&ok);
        if (!ok)
            return false;
    }
    major = ma;
    minor = mi;
    return true;
}

bool IsNewerVersion(int major, int minor, int baseMajor, int baseMinor)
{
    return major > baseMajor || (major == baseMajor && minor > baseMinor);
}

// ---------------------------------------------------------------------------
// Links in texts

bool IsURL(const QString& text)
{
    if (text.size() > 2056)
        return false;
    if (text.startsWith(QLatin1String("www.")))
        return true;
    static const char* const schemes[]
        = { "http", "https", "ftp", "file", "news", "nntp", "gopher", "telnet", "wais", "url" };
    for (const char* scheme : schemes) {
        const QLatin1String s(scheme);
        // A text that starts with "http" but continues with 's' fails the ':' check here and is
        // then accepted by the "https" entry. Lower case is required, so callers pass lowered
        // text.
        if (!text.startsWith(s) || text.size() < s.size() + 4)
            continue;
        const QChar a = text.at(s.size() + 1);
        if (text.at(s.size()) == QLatin1Char(':') && a == text.at(s.size() + 2)
            && (a == QLatin1Char('/') || a == QLatin1Char('\\')))
            return true;
    }
    return false;
}

namespace {

// isLetter and isDigit accept letters and digits of any script, not only ASCII.
bool IsEMailChar(QChar c)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.')
        || c == QLatin1Char('_');
}

// A part may not be empty or begin with '-' or '.'; every character must pass IsEMailChar.
bool IsEMailPart(QStringView part)
{
    if (part.isEmpty() || part.front() == QLatin1Char('-') || part.front() == QLatin1Char('.'))
        return false;
    return std::all_of(part.begin(), part.end(), IsEMailChar);
}

// Control characters, space and these punctuation marks split text into candidate link tokens.
// Quotes and brackets other than round and angle ones stay part of a token.
bool IsLinkSeparator(QChar c)
{
    if (c.unicode() <= 32)
        return true;
    switch (c.unicode()) {
    case '!':
    case '(':
    case ')':
    case ',':
    case ';':
    case '<':
    case '>':
        return true;
    default:
        return false;
    }
}

// An absolute path of at least three characters counts as a candidate path.
bool IsPathText(const QString& text)
{
    return text.size() >= 3 && text.startsWith(QLatin1Char('/'));
}

} // namespace

bool IsEMailAddress(const QString& text)
{
    if (text.size() < 6)
        return false;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < at + 2 || text.size() - dot - 1 < 2)
        return false;
    const QStringView view(text);
    if (!IsEMailPart(view.left(at)) || !IsEMailPart(view.mid(at + 1, dot - at - 1)))
        return false;
    const QStringView top = view.mid(dot + 1);
    return std::all_of(top.begin(), top.end(), [](QChar c) { return c.isLetter(); });
}

// The path kinds are tested against the whole text and only with the filesystem unless
// loNoExistenceTest is set. Web and e-mail links are the first matching separator-delimited token,
// reported by start and length in the original text.
bool FindLinkInText(const QString& text, int kinds, int& start, int& length, int& kind, int options)
{
    if (text.isEmpty())
        return false;
    const bool test = (options & loNoExistenceTest) == 0;
    if ((kinds & lkFolderPath) && IsPathText(text) && (!test || QFileInfo(text).isDir())) {
        start = 0;
        length = static_cast<int>(text.size());
        kind = lfFolderPath;
        return true;
    }
    if ((kinds & lkFilePath) && IsPathText(text) && (!test || QFileInfo(text).isFile())) {
        start = 0;
        length = static_cast<int>(text.size());
        kind = lfFilePath;
        return true;
    }
    // Lower case character by character, so that positions stay those of
    // the original text.
    QString lower = text;
    for (QChar& c : lower)
        c = c.toLower();
    const bool web = (kinds & lkWebAddress)
        && (lower.contains(QLatin1Char(':')) || lower.contains(QLatin1String("www.")));
    const bool mail = (kinds & lkEMailAddress) && lower.indexOf(QLatin1Char('@'), 1) >= 0;
    if (!web && !mail)
        return false;
    qsizetype i = 0;
    const qsizetype n = lower.size();
    while (i < n) {
        while (i < n && IsLinkSeparator(lower.at(i)))
            ++i;
        const qsizetype from = i;
        while (i < n && !IsLinkSeparator(lower.at(i)))
            ++i;
        // No token was found, which means only separators were left.
        if (i == from)
            break;
        // Within a token the URL test comes before the e-mail test. A token that passes both is
        // reported as a web address.
        const QString token = lower.mid(from, i - from);
        int found = -1;
        if ((kinds & lkWebAddress) && IsURL(token))
            found = lfWebAddress;
        else if ((kinds & lkEMailAddress) && IsEMailAddress(token))
            found = lfEMailAddress;
        if (found >= 0) {
            start = static_cast<int>(from);
            length = static_cast<int>(i - from);
            kind = found;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Streams

namespace {

// 64 KiB, the piece size for reading and writing compressed streams.
constexpr int kChunk = 64 * 1024;

// A short write throws EZCompressionError with the device's reason. DecompressStream converts this
// into its own error type.
void WriteAll(QIODevice& dest, const char* data, qint64 size)
{
    if (size > 0 && dest.write(data, size) != size)
        throw EZCompressionError(QStringLiteral("Stream write error: %1").arg(dest.errorString()));
}

// The thread's deflate state, kept from one compression to the next and
// reset before each: setting one up and freeing it again (about 270 KB of
// memory, fresh pages every time) cost more than compressing a small file
// such as a transaction. A reset stream writes the same bytes as a new one.
class TThreadDeflater
{
public:
    // Runs when the thread ends, releasing the zlib state only if one was ever set up.
    ~TThreadDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }
    z_stream& Start(int ALevel)
    {
        // Reuse needs the same level. A failed reset falls through to ending the stream and
        // setting up a new one.
        if (FReady && FLevel == ALevel && deflateReset(&FStream) == Z_OK)
            return FStream;
        if (FReady)
            deflateEnd(&FStream);
        FReady = false;
        FStream = z_stream {};
        // Window bits 15 and memory level 8 give the zlib format with header and checksum.
        // inflateInit2 with 15 in this file reads that same format.
        if (deflateInit2(&FStream, ALevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EZCompressionError(QStringLiteral("Compression error"));
        FReady = true;
        FLevel = ALevel;
        return FStream;
    }

private:
    // FReady tells whether FStream holds live zlib state that deflateEnd must release. FLevel is
    // the level that state was set up with.
    z_stream FStream {};
    int FLevel = 0;
    bool FReady = false;
};

} // namespace

// Writes the zlib form of all of source to dest, starting at the current position of dest.
// Afterwards dest is positioned at 0.
void CompressStream(QIODevice& source, QIODevice& dest, bool maximum)
{
    const qint64 size = source.size();
    // An empty source writes nothing at all, not even an empty zlib stream.
    if (size <= 0)
        return;
    // For an in-memory destination, space for at least the source size is reserved up front to
    // avoid regrowing while writing.
    if (auto* buffer = qobject_cast<QBuffer*>(&dest))
        buffer->buffer().reserve(buffer->pos() + size);
    // The whole source is compressed from its start, whatever its position was on entry.
    source.seek(0);
    thread_local TThreadDeflater deflater;
    z_stream& z = deflater.Start(maximum ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION);
    // The input is read in the same pieces whatever its size (the pieces
    // decide the compressed bytes); the buffers are no larger than needed.
    const qint64 inSize = std::min<qint64>(size, kChunk);
    const qint64 outSize = std::min<qint64>(qint64(deflateBound(&z, uLong(inSize))), kChunk);
    QByteArray in(inSize, Qt::Uninitialized);
    QByteArray out(outSize, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 got = source.read(in.data(), inSize);
        if (got < 0)
            throw EZCompressionError(QStringLiteral("Stream read error: %1").arg(source.errorString()));
        // The last piece, or an empty read, is passed with Z_FINISH so deflate emits the trailer.
        // The outer loop stops after that piece.
        flush = source.atEnd() || got == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(got);
        // deflate is called again while it fills the output buffer completely, because more
        // compressed bytes may be pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(outSize);
            if (deflate(&z, flush) == Z_STREAM_ERROR)
                throw EZCompressionError(QStringLiteral("Compression error"));
            WriteAll(dest, out.constData(), outSize - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    dest.seek(0);
}

// Inflates a zlib stream from source into dest. More than maxSize output bytes throws, which
// bounds the output whatever the input claims.
void DecompressStream(QIODevice& source, QIODevice& dest, int64_t maxSize)
{
    // A source already at its end leaves dest untouched and does not seek it.
    if (source.atEnd())
        return;
    z_stream z {};
    if (inflateInit2(&z, 15) != Z_OK)
        throw EZDecompressionError(QStringLiteral("Decompression error"));
    // The guard calls inflateEnd on every exit path, including the exceptions thrown below.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out(kChunk, Qt::Uninitialized);
    int64_t total = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const qint64 got = source.read(in.data(), kChunk);
        if (got < 0)
            throw EZDecompressionError(QStringLiteral("Stream read error: %1").arg(source.errorString()));
        // A source that runs out before the stream end marker throws instead of returning partial
        // output silently.
        if (got == 0)
            throw EZDecompressionError(QStringLiteral("Decompression error: the data ends early"));
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = kChunk;
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
                throw EZDecompressionError(QStringLiteral("Decompression error: %1")
                                               .arg(QString::fromLatin1(z.msg ? z.msg : "data error")));
            const qint64 produced = kChunk - z.avail_out;
            total += produced;
            // The limit is checked after each buffer is produced, so at most one 64 KiB buffer
            // beyond maxSize is ever inflated before the error.
            if (total > maxSize)
                throw EZDecompressionError(
                    QStringLiteral("Decompression error: more than %1 bytes").arg(maxSize));
            // A write failure is rethrown as EZDecompressionError, so callers of this function
            // catch a single error type.
            try {
                WriteAll(dest, out.constData(), produced);
            } catch (const EZCompressionError& e) {
                throw EZDecompressionError(e.Message());
            }
        } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
    dest.seek(0);
}

// Owns one zlib inflate stream and ends it when destroyed.
struct TInflater::TState
{
    z_stream Z {};
    ~TState() { inflateEnd(&Z); }
};

namespace {

// A thread's inflate state left by its last inflater (about 40 KB with the
// window), reset for the next instead of set up anew: a run of small files
// read on one thread (a replay) allocates none. An inflater made while
// another is alive on the thread sets up its own.
std::unique_ptr<TInflater::TState>& SpareInflateState()
{
    // One slot per thread, filled by a TInflater's destructor and emptied by the next TakeState on
    // that thread.
    thread_local std::unique_ptr<TInflater::TState> spare;
    return spare;
}

} // namespace

// The compressed bytes are not copied: next_in points into data, so data must outlive every Read.
// Empty data marks the inflater ended at once, so Read returns 0.
TInflater::TInflater(QByteArrayView data, int64_t maxSize)
    : FMaxSize(maxSize)
{
    TakeState();
    FState->Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    FState->Z.avail_in = static_cast<uInt>(data.size());
    if (data.isEmpty())
        FEnded = true;
}

// Input comes from the callback in 64 KiB pieces as Read needs it.
TInflater::TInflater(TInput input, int64_t maxSize)
    : FInput(std::move(input))
    , FMaxSize(maxSize)
{
    TakeState();
}

void TInflater::TakeState()
{
    std::unique_ptr<TState>& spare = SpareInflateState();
    // The spare is used only if it resets cleanly. reset() then frees a spare that failed, and
    // does nothing when the spare was moved.
    if (spare && inflateReset(&spare->Z) == Z_OK)
        FState = std::move(spare);
    spare.reset();
    if (!FState) {
        auto state = std::make_unique<TState>();
        if (inflateInit2(&state->Z, 15) != Z_OK) {
            state->Z = z_stream {}; // nothing to end
            throw EZDecompressionError(QStringLiteral("Decompression error"));
        }
        FState = std::move(state);
    }
}

// The state goes back to the thread's spare slot only when that slot is empty; otherwise it is
// freed with the inflater. The input pointer is cleared so the spare keeps no pointer into memory
// this inflater was reading.
TInflater::~TInflater()
{
    std::unique_ptr<TState>& spare = SpareInflateState();
    if (!spare) {
        FState->Z.next_in = nullptr;
        FState->Z.avail_in = 0;
        spare = std::move(FState);
    }
}

// Compressed bytes consumed so far, from zlib's own counter, which TakeState's reset brings back
// to 0.
int64_t TInflater::Consumed() const
{
    return static_cast<int64_t>(FState->Z.total_in);
}

// Refills the input from the callback. Returns false when there is no callback, when input already
// ended, or when this call found the end.
bool TInflater::TakeInput()
{
    if (!FInput || FInputEnded)
        return false;
    if (FInputPiece.isEmpty())
        FInputPiece.resize(kChunk);
    const qsizetype got = FInput(FInputPiece.data(), FInputPiece.size());
    // A return of 0 or less from the callback marks the input as finished for good.
    FInputEnded = got <= 0;
    z_stream& z = FState->Z;
    z.next_in = reinterpret_cast<Bytef*>(FInputPiece.data());
    z.avail_in = static_cast<uInt>(std::max<qsizetype>(got, 0));
    return !FInputEnded;
}

// Fills up to maxBytes of buffer and returns how many bytes were produced. This is less than
// maxBytes only at the stream end. Each inflate call is given at most 1 MiB (kChunk * 16) of
// output room.
qsizetype TInflater::Read(char* buffer, qsizetype maxBytes)
{
    z_stream& z = FState->Z;
    qsizetype produced = 0;
    while (!FEnded && produced < maxBytes) {
        // Input is refilled only when zlib has used all it was given.
        if (z.avail_in == 0)
            TakeInput();
        z.next_out = reinterpret_cast<Bytef*>(buffer + produced);
        z.avail_out = static_cast<uInt>(std::min<qsizetype>(maxBytes - produced, kChunk * 16));
        const uInt before = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype got = before - z.avail_out;
        produced += got;
        FTotal += got;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
            throw EZDecompressionError(QStringLiteral("Decompression error: %1")
                                           .arg(QString::fromLatin1(z.msg ? z.msg : "data error")));
        if (FTotal > FMaxSize)
            throw EZDecompressionError(
                QStringLiteral("Decompression error: more than %1 bytes").arg(FMaxSize));
        // Stream end stops further reads. Otherwise a call that produced nothing while zlib lacked
        // input or buffer space means the data ended early, unless the callback may still supply
        // more. For example, once the callback returns 0 and zlib still needs input, the next pass
        // throws.
        if (rc == Z_STREAM_END)
            FEnded = true;
        else if (got == 0 && (rc == Z_BUF_ERROR || z.avail_in == 0)
            && !(z.avail_in == 0 && FInput && !FInputEnded))
            throw EZDecompressionError(QStringLiteral("Decompression error: the data ends early"));
    }
    return produced;
}

namespace {

// Inflates and discards all output in 64 KiB pieces, returning the total byte count. The maxSize
// limit still applies.
int64_t InflatedSizeOf(TInflater& inflater)
{
    QByteArray buffer(kChunk, Qt::Uninitialized);
    while (!inflater.AtEnd())
        inflater.Read(buffer.data(), buffer.size());
    return inflater.Total();
}

} // namespace

int64_t InflatedSize(QByteArrayView data, int64_t maxSize)
{
    TInflater inflater(data, maxSize);
    return InflatedSizeOf(inflater);
}

int64_t InflatedSize(TInflater::TInput input, int64_t maxSize)
{
    TInflater inflater(std::move(input), maxSize);
    return InflatedSizeOf(inflater);
}

// ---------------------------------------------------------------------------
// Geometry and system

// The ratio r = width / height is kept. A landscape size (height < width)
// takes the maximum width and the height maxWidth / r cut to an integer;
// when that height is above the maximum height, the height becomes the
// maximum and the width r * maxHeight cut. Other sizes the same the other
// way round, height first. Computed on integers, so no rounding error
// changes a result that is exact.
bool FitSizeProportionally(int& width, int& height, int maxWidth, int maxHeight)
{
    // Returns false and leaves the sizes alone when either is not positive or the size already
    // fits. 1600 x 900 into 800 x 800 gives 800 x 450; 600 x 1200 into 400 x 400 gives 200 x 400.
    if (width <= 0 || height <= 0 || (width <= maxWidth && height <= maxHeight))
        return false;
    // The products such as nw * h are done in 64 bits, so two large int sizes multiply without
    // overflow.
    const int64_t w = width, h = height;
    int64_t nw, nh;
    if (h < w) {
        nw = maxWidth;
        nh = nw * h / w;
        if (nh > maxHeight) {
            nh = maxHeight;
            nw = w * nh / h;
        }
    } else {
        nh = maxHeight;
        nw = nh * w / h;
        if (nw > maxWidth) {
            nw = maxWidth;
            nh = h * nw / w;
        }
    }
    width = static_cast<int>(nw);
    height = static_cast<int>(nh);
    return true;
}

bool RectsIntersect(const TRect& a, const TRect& b)
{
    return !(b.Left >= a.Right || b.Right < a.Left || b.Top >= a.Bottom || b.Bottom < a.Top);
}

void GetRectSize(const TRect& rect, int& width, int& height)
{
    width = rect.Width();
    height = rect.Height();
}

bool IsVistaOrLater()
{
    return true;
}

// Sizes are bytes of RAM plus swap. Available counts free RAM, buffer memory and free swap. Both
// are zero when sysinfo fails.
void GetVirtualMemoryStatus(uint32_t& total, uint32_t& available)
{
    struct sysinfo info
    {
    };
    if (::sysinfo(&info) != 0) {
        total = available = 0;
        return;
    }
    // Values above the 32-bit range are capped at UINT32_MAX instead of wrapping.
    const auto cap = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); };
    // sysinfo reports memory in units of mem_unit bytes; 0 is treated as 1.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    total = cap((uint64_t(info.totalram) + info.totalswap) * unit);
    available = cap((uint64_t(info.freeram) + info.bufferram + info.freeswap) * unit);
}
