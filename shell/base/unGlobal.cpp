#include "shell/base/unGlobal.h"

#include "model/unUserSession.h"

#include "common/cuDateUtils.h"
#include "common/cuFileSystem.h"
#include "common/cuIniFiles.h"
#include "common/cuLog.h"
#include "common/cuShellServices.h"
#include "common/cuSysUtils.h"
#include "common/cuUtils.h"
#include "common/net/unNetworkTime.h"
#include "common/ui/cuIconSet.h"
#include "common/ui/cuImageList.h"
#include "common/ui/cuStyleColors.h"
#include "common/unApplicationSession.h"
#include "common/unDateTime.h"
#include "controls/baEdits.h"
#include "controls/baPainters.h"
#include "controls/baStyledPainter.h"
#include "engine/unQelCommon.h"
#include "engine/unQelTableFiles.h"
#include "model/unUserSession.h"
#include "shell/base/unSettings.h"
#include "shell/base/unUtils.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMimeDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TGlobal* GGlobal = nullptr;

constexpr int GMTActualizeInterval = 1800000;
constexpr int PinkBarBlinkInterval = 450;
constexpr TColor PinkBarFill = 0xC4C4FF;
constexpr TColor PinkBarBlinkFill = 0xD5D5FF;
constexpr TColor HotFontColor = 0x1090FD;

const QString& SettingsName()
{
    static const QString name = QString::fromLatin1(SettingsSection);
    return name;
}

QString WithSlash(const QString& APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

// The work folder and its missing parents, where the system resolves the
// path (a ".." after a link is the folder above the one the link leads to).
void MakeFolder(const QString& AFolder)
{
    if (!MakeFolderPath(AFolder)) {
        const int error = errno;
        throw EInOutError(FolderNotMadeMessage(AFolder, error));
    }
}

// The folder of the log files: its lines name logins and rights, so it is
// made the owner's and the group's only (0750; within a setgid folder it
// takes that folder's group). With ANarrowExisting, an existing folder of
// this user loses the rights of others.
void MakeLogFolder(const QString& AFolder, bool ANarrowExisting)
{
    // By its bytes, as the folder is made and the log file made in it.
    const QByteArray path = EncodeFileName(AFolder);
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw EInOutError(FolderNotMadeMessage(AFolder, ENOTDIR));
        if (ANarrowExisting && st.st_uid == ::geteuid() && (st.st_mode & 0007) != 0)
            ::chmod(path.constData(), st.st_mode & 07770);
        return;
    }
    if (!MakeFolderPath(AFolder, 0750)) {
        const int error = errno;
        throw EInOutError(FolderNotMadeMessage(AFolder, error));
    }
}

// Three hexadecimal digits.
bool IsValidMachineID(const QString& AID)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{3}$"));
    return pattern.match(AID).hasMatch();
}

// The base image with the overlay drawn over it at (AX, AY).
QImage DrawOver(const QImage& ABase, const QImage& AOver, int AX, int AY)
{
    QImage result = ABase.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!AOver.isNull()) {
        QPainter painter(&result);
        painter.drawImage(AX, AY, AOver);
    }
    return result.convertToFormat(QImage::Format_ARGB32);
}

// A derived image drawn from the pictures of ABase (the list the variant
// goes to) and the overlay lists; AScale scales the shifts (the 24-pixel
// copy of the 16-pixel list).
QImage RenderVariant(const TLayerImage* AItem, TCustomImageList* ABase, TCustomImageList* AOver16,
    TCustomImageList* AOver32, int ANumerator, int ADenominator)
{
    const QImage base = ABase->Image(AItem->BaseImageIndex());
    switch (AItem->Modification()) {
    case limBlackToWhite:
        return IconBlackToWhite(base);
    case limGrayscale:
        return IconGrayscale(base);
    case limOver:
        break;
    }
    const int x = AItem->ShiftX() * ANumerator / ADenominator;
    const int y = AItem->ShiftY() * ANumerator / ADenominator;
    if (AItem->Over16() >= 0)
        return DrawOver(base, AOver16->Image(AItem->Over16()), x, y);
    if (AItem->Over32() >= 0)
        return DrawOver(base, AOver32->Image(AItem->Over32()), x, y);
    // No overlay: the base image itself, so the list keeps one image per
    // registered variant and later variants land at their indexes.
    return base.isNull() ? base : base.convertToFormat(QImage::Format_ARGB32);
}

void FillFromIconSet(TCustomImageList& AList, TIconList AIcons, int ACount, int APixels)
{
    for (int i = 0; i < ACount; ++i)
        AList.Add(IconImage(AIcons, i, APixels)); // a missing picture: an empty image at its index
}

int PixelsOf(TImageSize ASize)
{
    switch (ASize) {
    case is16:
        return 16;
    case is32:
        return 32;
    case is40:
        return 40;
    }
    return 16;
}

// The picture of the mime list for a file type: its own icon name, its
// generic icon name, else the generic file.
int MimeIconIndex(const QMimeType& AType)
{
    for (const QString& name : { AType.iconName(), AType.genericIconName() }) {
        const int index = IconIndexByName(iclMime, name);
        if (index >= 0)
            return index;
    }
    return IconIndexByName(iclMime, QStringLiteral("text-x-generic"));
}

// The application's default font as a TFont, the size in points.
void DefaultFont(TFont& AFont)
{
    const QFont font = QApplication::font();
    AFont.SetName(font.family());
    int size = font.pointSize();
    if (size <= 0)
        size = font.pixelSize() > 0 ? font.pixelSize() * 72 / 96 : 9;
    AFont.SetSize(size);
    AFont.SetStyle({});
    AFont.SetColor(clWindowText);
}

void SetStylerFont(
    TStyler& AStyler, int AIncrease, TColor AColor, TFontStyles AStyle = {}, int AFixedSize = 0)
{
    TFont font;
    DefaultFont(font);
    font.SetSize(AFixedSize > 0 ? AFixedSize : font.Size() + AIncrease);
    font.SetColor(AColor);
    font.SetStyle(AStyle);
    AStyler.SetFont(font);
}

void InitPainter(TStyledPainter& APainter, TStyler* AStyler, TCustomImageList* AImages,
    TPainterOptions AOptions, int ALeft, int ATop, int ARight, int ABottom)
{
    APainter.SetStyler(AStyler);
    APainter.SetImages(AImages);
    if (AImages) {
        APainter.SetImagesWidth(AImages->Width());
        APainter.SetImagesHeight(AImages->Height());
    }
    APainter.SetOptions(AOptions);
    APainter.Padding().SetBounds(ALeft, ATop, ARight, ABottom);
}

void InitLinkStyler(TPushStyler& AStyler)
{
    AStyler.SetCursor(crHandPoint);
    AStyler.Styles().Adapt().SetFillKind(fkClear);
    AStyler.Styles().Disabled().SetFontColor(clGrayText);
}

void InitBarStyler(TPushStyler& AStyler, TColor AFill)
{
    TPainterStyle& adapt = AStyler.Styles().Adapt();
    adapt.SetFillKind(fkSolid);
    adapt.SetFillColor(AFill);
    adapt.SetEdgeOuter(ekSolid);
}

} // namespace

TGlobal* Global()
{
    return GGlobal;
}

// The data module's creation, in this order:
//  1. the work folder: the WorkPath argument as given with "/" added when
//     missing, else the generic data folder (the program's folder when the
//     system names none) + "Quorvin/";
//  2. the databases folder := the work folder, which is created;
//  3. the logs folder: the LogsPath argument, else the work folder + "Log/";
//     created;
//  4. the log file's name;
//  5. no folder icons yet; combo edits' default margins 3;
//  6. Quorvin.ini opened (mode 0600); an existing DataBasesPath folder taken;
//     the first account and the service hosts read;
//  7. the default tints, then every application setting;
//  8. the clock with its stored offset;
//  9. the application session: machine identifier, CloseOnFinish, Silent;
// 10. (the user session is made by the users' module when it logs in)
// 11. the clock-correction timer;
// 12. the derived-image registries handled here, the registered ones drawn;
// 13. UpdateStyleDependent.
TGlobal::TGlobal(TGlobalParams AParams)
    : FArguments(AParams.Arguments)
    , FCommandLine(AParams.Arguments)
{
    CreateFolders();
    SetComEditDefaultMargins(3, 3);

    FIniFile = std::make_unique<TIniFile>(FWorkPath + QStringLiteral("Quorvin.ini"));
    FIniFile->SetFileMode(0600);
    ReadWorkSettings();

    TAppSettings& settings = AppSettings();
    settings.ReadOnlyColor = DefaultReadOnlyColor;
    settings.ImportantColor = DefaultImportantColor;
    settings.BackColor = DefaultBackColor;
    LoadAppSettings(*FIniFile);
    SetActiveStyle(Style());

    FClock = AParams.Clock ? std::move(AParams.Clock) : std::make_unique<TDateTimeObject>();
    FClock->SetInaccuracy(FIniFile->ReadFloat(SettingsName(), QStringLiteral("Inaccuracy"), 0));

    FApplicationSession = std::make_unique<TApplicationSession>();
    CreateMachineID();
    FApplicationSession->SetCloseOnFinish(FCommandLine.ExtractKey(QStringLiteral("CloseOnFinish")));
    FApplicationSession->SetSilent(FCommandLine.ExtractKey(QStringLiteral("Silent")));

    FGMTActualize = new QTimer(this);
    FGMTActualize->setInterval(GMTActualizeInterval);
    connect(FGMTActualize, &QTimer::timeout, this, [this] { GMTActualizeTimer(); });
    FGMTActualize->start();
    FPinkBarBlink = new QTimer(this);
    FPinkBarBlink->setInterval(PinkBarBlinkInterval);
    connect(FPinkBarBlink, &QTimer::timeout, this, [this] { PinkBarBlinkTimer(); });

    CreateImageLists();
    CreateStylers();
    CreatePainters();
    UpdateStyleDependent();
    FPinkBarBlink->start();

    // Nothing below fails: the process-wide instances are installed last.
    SetDateTimeObject(FClock.get());
    ::SetApplicationSession(FApplicationSession.get());
    CreateUserSession();
    FKitGlobalsBefore = SetKitGlobals(this);
    GGlobal = this;
    FInstalled = true;
}

TGlobal::~TGlobal()
{
    for (TImageSize size : { is16, is32, is40 })
        if (TLayerImages* layers = LayerImages(size))
            layers->OnAdded = nullptr;
    for (auto& exts : FFileExts)
        exts.clear();
    FGMTActualize->stop();
    FPinkBarBlink->stop();
    WriteSettingsAtEnd();

    if (FInstalled) {
        SetKitGlobals(FKitGlobalsBefore);
        if (GGlobal == this)
            GGlobal = nullptr;
    }
    if (FInstalled)
        FreeUserSession();
    if (::ApplicationSession() == FApplicationSession.get())
        ::SetApplicationSession(nullptr);
    FApplicationSession.reset();
    if (DateTimeObject() == FClock.get())
        SetDateTimeObject(nullptr);
    FClock.reset();
    FIniFile.reset();
    // painters first: they let go of their stylers and image lists
    for (auto* painter : { &FLinkPainter, &FLargeLinkPainter, &FWebLinkPainter, &FSmallButtonPainter,
             &FLargeButtonPainter, &FStdButtonPainter, &FLargeStdButtonPainter, &FRichSubFormButtonPainter,
             &FInfoPainter, &FExpandPainter, &FGreenBarPainter, &FOrangeBarPainter, &FPinkBarPainter,
             &FspFastFilter, &FspFastFilterActive, &FspFastFilterReset })
        painter->reset();
}

void TGlobal::CreateFolders()
{
    QString work;
    if (FCommandLine.ExtractParam(QStringLiteral("WorkPath"), work) && !work.isEmpty()) {
        FWorkPath = WithSlash(work);
    } else {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        FWorkPath = data.isEmpty() ? GetApplicationFolder() + QStringLiteral("Quorvin/")
                                   : WithSlash(data) + QStringLiteral("Quorvin/");
    }
    FDataBasesPath = FWorkPath;
    MakeFolder(FWorkPath);

    QString logs;
    const bool logsNamed = FCommandLine.ExtractParam(QStringLiteral("LogsPath"), logs) && !logs.isEmpty();
    FLogsPath = logsNamed ? WithSlash(logs) : FWorkPath + QStringLiteral("Log/");
    // Log lines name logins and rights: the folder is the owner's and the
    // group's only; the program's own folder is narrowed when older.
    MakeLogFolder(FLogsPath, !logsNamed);

    FLogFileName = FLogsPath + DateTimeToQDateTime(Now()).toString(QStringLiteral("yyyyMMdd_HHmmss"))
        + QStringLiteral(".txt");
}

void TGlobal::ReadWorkSettings()
{
    const QString section = SettingsName();
    const QString dataBases = FIniFile->ReadString(section, QStringLiteral("DataBasesPath"), QString());
    // A folder that is not there (a share not mounted yet) is passed by:
    // the database of the work folder is opened, or made, instead.
    if (!dataBases.isEmpty() && DefaultFileSystem().FileStatus(dataBases).Kind == TFileKind::fkFolder)
        FDataBasesPath = WithSlash(dataBases);

    // A key missing or empty gives the default.
    ReadInitialCredentials(*FIniFile);
    FFirstUserLogin = InitialLogin();
    FFirstUserPassword = InitialPassword();

    // Where the program's own services live (configuration; none by default).
    SetInformNotificationHost(FIniFile->ReadString(section, QStringLiteral("NoticeHost"), QString()));
    SetHelpHost(FIniFile->ReadString(section, QStringLiteral("HelpHost"), QString()));
    FSupportEMail = FIniFile->ReadString(section, QStringLiteral("SupportEMail"), QString()).trimmed();
    SetSuggestionsServiceURL(
        FIniFile->ReadString(section, QStringLiteral("SuggestionsServiceURL"), QString()));
    SetDocumentReaderFolder(FIniFile->ReadString(section, QStringLiteral("DocumentReaderFolder"), QString()));
    // The time server: pool.ntp.org unless the key names another; present
    // and empty, it switches the network time off.
    const QString timeServer = FIniFile->ReadString(section, QStringLiteral("TimeServer"), QString());
    if (FIniFile->ValueExists(section, QStringLiteral("TimeServer")) && timeServer.trimmed().isEmpty()) {
        TSntpServer server = NetworkTimeServer();
        server.Host.clear();
        SetNetworkTimeServer(server);
    } else if (!timeServer.isEmpty()) {
        TSntpServer server = NetworkTimeServer();
        const qsizetype colon = timeServer.lastIndexOf(u':');
        bool ok = false;
        const int port = colon > 0 ? timeServer.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0 && port < 65536) {
            server.Host = timeServer.left(colon);
            server.Port = quint16(port);
        } else {
            server.Host = timeServer;
        }
        SetNetworkTimeServer(server);
    }
}

// A stored identifier of three hexadecimal digits is kept; anything else is
// logged and replaced by the first three digits of a new GUID, in upper
// case, written to the file at once.
void TGlobal::CreateMachineID()
{
    const QString key = QStringLiteral("MachineUniqueID");
    QString id = FIniFile->ReadString(SettingsName(), key, QString());
    if (!id.isEmpty() && !IsValidMachineID(id)) {
        WriteLogWarning(QStringLiteral("MachineUniqueID.Invalid ") + id);
        id.clear();
    }
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(3).toUpper();
        FIniFile->WriteString(SettingsName(), key, id);
    }
    FApplicationSession->SetMachineID(id);
}

void TGlobal::WriteSettingsAtEnd() noexcept
{
    try {
        if (FApplicationSession)
            FIniFile->WriteString(
                SettingsName(), QStringLiteral("MachineUniqueID"), FApplicationSession->MachineID());
        if (FClock)
            FIniFile->WriteFloat(SettingsName(), QStringLiteral("Inaccuracy"), FClock->Inaccuracy());
        SaveAppSettings(*FIniFile);
    } catch (const std::exception& E) {
        WriteLogException(QStringLiteral("Global.SaveSettings"), E);
    }
}

TColor TGlobal::StyleForReadOnlyColor() const
{
    return AppSettings().ReadOnlyColor;
}

TColor TGlobal::StyleForImportantColor() const
{
    return AppSettings().ImportantColor;
}

TColor TGlobal::StyleForBackColor() const
{
    return AppSettings().BackColor;
}

TCustomImageList* TGlobal::ImageList(TImageSize ASize)
{
    switch (ASize) {
    case is16:
        return F16.get();
    case is32:
        return F32.get();
    case is40:
        return F40.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Image lists

void TGlobal::CreateImageLists()
{
    F16 = std::make_unique<TCustomImageList>(16, 16);
    F24 = std::make_unique<TCustomImageList>(24, 24);
    F32 = std::make_unique<TCustomImageList>(32, 32);
    F40 = std::make_unique<TCustomImageList>(40, 40);
    F40New = std::make_unique<TCustomImageList>(40, 40);
    FCounters = std::make_unique<TCustomImageList>(9, 9);
    const int count16 = LayerImagesBaseCount(is16);
    FillFromIconSet(*F16, icl16, count16, 16);
    FillFromIconSet(*F24, icl16, count16, 24);
    FillFromIconSet(*F32, icl32, LayerImagesBaseCount(is32), 32);
    FillFromIconSet(*F40, icl40, LayerImagesBaseCount(is40), 40);

    CreateLayerImagesLists();
    for (TImageSize size : { is16, is32, is40 }) {
        TLayerImages* layers = LayerImages(size);
        layers->OnAdded
            = [this](TLayerImages* ASender, const TLayerImage* AItem) { LayerImagesAdded(ASender, AItem); };
        // What was registered before: each variant at its index; an index
        // held by an image appended outside the registry stays empty here.
        const int end = layers->BaseImageCount() + layers->DynamicallyAddedImages();
        for (int index = layers->BaseImageCount(); index < end; ++index) {
            if (const TLayerImage* item = layers->FindByResult(index)) {
                LayerImagesAdded(layers, item);
            } else {
                ImageList(size)->Add(QImage());
                if (size == is16)
                    F24->Add(QImage());
            }
        }
    }
}

void TGlobal::LayerImagesAdded(TLayerImages* ASender, const TLayerImage* ALayerImage)
{
    TCustomImageList* list = nullptr;
    if (ASender == LayerImages16())
        list = F16.get();
    else if (ASender == LayerImages32())
        list = F32.get();
    else if (ASender == LayerImages40())
        list = F40.get();
    if (!list || !ALayerImage)
        return;
    list->Add(RenderVariant(ALayerImage, list, F16.get(), F32.get(), 1, 1));
    if (list == F16.get())
        F24->Add(RenderVariant(ALayerImage, F24.get(), F24.get(), F32.get(), 3, 2));
    if (list->Count() - 1 != ALayerImage->ResultImageIndex())
        WriteLogWarning(QStringLiteral("Global.LayerImageIndex %1 %2")
                            .arg(list->Count() - 1)
                            .arg(ALayerImage->ResultImageIndex()));
}

int TGlobal::AddBlackToWhiteImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* ADest)
{
    return ADest->Add(IconBlackToWhite(ASource->Image(ASourceImageIndex)));
}

int TGlobal::AddGrayscaleImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* ADest)
{
    return ADest->Add(IconGrayscale(ASource->Image(ASourceImageIndex)));
}

int TGlobal::AddLayerImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* AOver,
    int AOverImageIndex, int AShiftX, int AShiftY, TCustomImageList* ADest)
{
    return ADest->Add(
        DrawOver(ASource->Image(ASourceImageIndex), AOver->Image(AOverImageIndex), AShiftX, AShiftY));
}

// A picture of the mime list appended to the list of the size (and a
// 16-pixel one to the 24-pixel list too), counted in the size's registry so
// that later variants keep landing at their indexes.
int TGlobal::AppendShellIcon(TImageSize AImageSize, int AMimeIndex)
{
    if (AMimeIndex < 0)
        return -1;
    const QImage image = IconImage(iclMime, AMimeIndex, PixelsOf(AImageSize));
    if (image.isNull())
        return -1;
    CreateLayerImagesLists();
    const int index = LayerImages(AImageSize)->CountAppendedImage();
    ImageList(AImageSize)->Add(image);
    if (AImageSize == is16)
        F24->Add(IconImage(iclMime, AMimeIndex, 24));
    return index;
}

int TGlobal::GetImageIndexForDirectory(TImageSize AImageSize, const QString& APath)
{
    Q_UNUSED(APath); // every folder has the same picture
    int& cached = FDirectoryImageIndex[AImageSize];
    if (cached < 0)
        cached = AppendShellIcon(AImageSize, IconIndexByName(iclMime, QStringLiteral("folder")));
    return cached;
}

int TGlobal::GetImageIndexForFile(TImageSize AImageSize, const QString& APath)
{
    const QString ext = QFileInfo(APath).suffix().toLower();
    QHash<QString, int>& exts = FFileExts[AImageSize];
    const auto found = exts.constFind(ext);
    if (found != exts.constEnd())
        return *found;
    QMimeDatabase db;
    const QFileInfo info(APath);
    const QMimeType type = info.isFile() ? db.mimeTypeForFile(info, QMimeDatabase::MatchDefault)
                                         : db.mimeTypeForFile(APath, QMimeDatabase::MatchExtension);
    const int index = AppendShellIcon(AImageSize, MimeIconIndex(type));
    exts.insert(ext, index);
    return index;
}

// ---------------------------------------------------------------------------
// Stylers and painters

void TGlobal::CreateStylers()
{
    FLinkStyler = std::make_unique<TPushStyler>();
    FLargeLinkStyler = std::make_unique<TPushStyler>();
    FWebLinkStyler = std::make_unique<TPushStyler>();
    for (TPushStyler* styler : { FLinkStyler.get(), FLargeLinkStyler.get(), FWebLinkStyler.get() })
        InitLinkStyler(*styler);

    FButtonStyler = std::make_unique<TPushStyler>();
    FButtonStyler->SetMode(smThemeToolBtn);
    FButtonStyler->SetOptions({ soLargeSigns });
    for (TPainterStyleEx* style :
        { &FButtonStyler->Styles().Checked(), &FButtonStyler->Styles().Pressed() }) {
        style->SetFillKind(fkSolid);
        style->SetFillColor(0xF3DCC0);
        style->SetEdgeOuter(ekSolid);
        style->SetEdgeColor(0xF6C890);
    }
    TPainterStyleEx& hot = FButtonStyler->Styles().Hot();
    hot.SetFillKind(fkSolid);
    hot.SetFillColor(0xFFF3E5);
    hot.SetEdgeOuter(ekSolid);
    hot.SetEdgeColor(0xFFE8CC);

    FStdButtonStyler = std::make_unique<TPushStyler>();
    FStdButtonStyler->SetMode(smThemeStdBtn);
    FStdButtonStyler->Styles().Focused().SetOptions({ psoFocusRect });

    FInfoStyler = std::make_unique<TStaticStyler>();
    FInfoStyler->Style().SetFillKind(fkSolid);

    FExpandStyler = std::make_unique<TStaticStyler>();
    FExpandStyler->SetCursor(crHandPoint);
    FExpandStyler->Style().SetFillKind(fkClear);
    FExpandStyler->Style().SetEdgeOuter(ekDot);
    FExpandStyler->Style().SetEdges({ eBottom });

    FGreenBarStyler = std::make_unique<TPushStyler>();
    InitBarStyler(*FGreenBarStyler, 0xE1F7E1);
    FOrangeBarStyler = std::make_unique<TPushStyler>();
    InitBarStyler(*FOrangeBarStyler, 0xBBE9FF);
    FPinkBarStyler = std::make_unique<TPushStyler>();
    InitBarStyler(*FPinkBarStyler, PinkBarFill);

    FpsFastFilter = std::make_unique<TPushStyler>();
    FpsFastFilterActive = std::make_unique<TPushStyler>();
    FpsFastFilterReset = std::make_unique<TPushStyler>();
    TPainterStyle& reset = FpsFastFilterReset->Styles().Adapt();
    reset.SetFillKind(fkSolid);
    reset.SetFillColor(0xBBE9FF);
    reset.SetEdgeOuter(ekSolid);
    reset.SetEdgeColor(clSilver);
}

void TGlobal::CreatePainters()
{
    auto make = [](std::unique_ptr<TStyledPainter>& APainter) {
        APainter = std::make_unique<TStyledPainter>();
        return APainter.get();
    };
    InitPainter(*make(FLinkPainter), FLinkStyler.get(), F16.get(), {}, 2, 2, 2, 2);
    InitPainter(*make(FLargeLinkPainter), FLargeLinkStyler.get(), F40.get(), {}, 0, 0, 0, 0);
    FLargeLinkPainter->SetLayout(ilTop);
    InitPainter(*make(FWebLinkPainter), FWebLinkStyler.get(), F16.get(), { poNoAccelChar }, 0, 0, 0, 0);
    InitPainter(*make(FSmallButtonPainter), FButtonStyler.get(), F16.get(), {}, 4, 4, 4, 4);
    InitPainter(*make(FLargeButtonPainter), FButtonStyler.get(), F40.get(), {}, 4, 4, 4, 4);
    FLargeButtonPainter->SetLayout(ilTop);
    InitPainter(*make(FStdButtonPainter), FStdButtonStyler.get(), nullptr, { poWordWrap }, 6, 6, 6, 6);
    InitPainter(
        *make(FLargeStdButtonPainter), FStdButtonStyler.get(), F40.get(), { poWordWrap }, 12, 6, 12, 6);
    FLargeStdButtonPainter->SetLayout(ilTop);
    InitPainter(
        *make(FRichSubFormButtonPainter), FStdButtonStyler.get(), nullptr, { poWordWrap }, 6, 6, 6, 6);
    InitPainter(*make(FInfoPainter), FInfoStyler.get(), nullptr, { poWordWrap }, 0, 0, 0, 0);
    InitPainter(*make(FExpandPainter), FExpandStyler.get(), F16.get(), {}, 0, 0, 0, 0);
    InitPainter(*make(FGreenBarPainter), FGreenBarStyler.get(), nullptr, { poWordWrap }, 8, 8, 0, 8);
    InitPainter(*make(FOrangeBarPainter), FOrangeBarStyler.get(), nullptr, { poWordWrap }, 8, 8, 0, 8);
    InitPainter(*make(FPinkBarPainter), FPinkBarStyler.get(), nullptr, { poWordWrap }, 8, 8, 0, 8);
    InitPainter(*make(FspFastFilter), FpsFastFilter.get(), F16.get(), { poEndEllipsis }, 4, 2, 4, 2);
    InitPainter(
        *make(FspFastFilterActive), FpsFastFilterActive.get(), F16.get(), { poEndEllipsis }, 4, 2, 4, 2);
    InitPainter(
        *make(FspFastFilterReset), FpsFastFilterReset.get(), F16.get(), { poEndEllipsis }, 2, 2, 2, 2);
}

// The fonts and colours of the active visual style ("window", "button
// face" and so on are the style's system colours):
// 1. the application's font := the system's message font;
// 2. the read-only, important and back cell styles: the window colour mixed
//    with their tint, weight 230 of 255 for the window colour;
// 3. content and selection cell styles: window and highlight colours;
// 4. the fast-filter stylers: the tool-button styler's mode, options and
//    state styles, the font one point larger (the active one bold);
// 5. tool buttons: the default font in the button-text system colour; large
//    links 14 points, links one point larger, both in the style's button
//    text with a hot colour; information: the button face lightened by 15;
// 6. notice bars: black text, edges 22 darker than the fill (pink 18);
// 7. web links one point larger, underlined, $BC6700 under styles 0 and 1,
//    $F2AD63 under 2 and 3; expanders the same colour with an edge of it.
void TGlobal::UpdateStyleDependent()
{
    QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));

    const TColor window = StyleColorToRGB(clWindow);
    FStyleForReadOnly.Color = MixColors(window, StyleForReadOnlyColor(), 230);
    FStyleForImportant.Color = MixColors(window, StyleForImportantColor(), 230);
    FStyleForBack.Color = MixColors(window, StyleForBackColor(), 230);
    FStyleForDeleted.TextColor = clGrayText;
    FStyleForDeleted.FontStyle = { fsStrikeOut };
    FContent.Color = window;
    FContent.TextColor = StyleColorToRGB(clWindowText);
    FSelection.Color = StyleColorToRGB(clHighlight);
    FSelection.TextColor = StyleColorToRGB(clHighlightText);

    const TColor buttonText = StyleColorToRGB(clBtnText);
    FpsFastFilter->SetMode(FButtonStyler->Mode());
    FpsFastFilter->SetOptions(FButtonStyler->Options());
    FpsFastFilter->SetOptionsEx(FButtonStyler->OptionsEx());
    FpsFastFilter->SetStyles(FButtonStyler->Styles());
    SetStylerFont(*FpsFastFilter, 1, clBtnText);
    FpsFastFilterActive->SetMode(FpsFastFilter->Mode());
    FpsFastFilterActive->SetOptions(FpsFastFilter->Options());
    FpsFastFilterActive->SetOptionsEx(FpsFastFilter->OptionsEx());
    FpsFastFilterActive->SetStyles(FpsFastFilter->Styles());
    SetStylerFont(*FpsFastFilterActive, 1, clBtnText, { fsBold });

    SetStylerFont(*FButtonStyler, 0, clBtnText);
    SetStylerFont(*FLargeLinkStyler, 0, buttonText, {}, 14);
    FLargeLinkStyler->Styles().Hot().SetFontColor(HotFontColor);
    SetStylerFont(*FLinkStyler, 1, buttonText);
    FLinkStyler->Styles().Hot().SetFontColor(HotFontColor);
    SetStylerFont(*FInfoStyler, 0, buttonText);
    FInfoStyler->Style().SetFillColor(DarkenColor(StyleColorToRGB(clBtnFace), -15));

    for (TPushStyler* bar : { FGreenBarStyler.get(), FOrangeBarStyler.get(), FPinkBarStyler.get() }) {
        SetStylerFont(*bar, 0, clBlack);
        TPainterStyle& adapt = bar->Styles().Adapt();
        adapt.SetEdgeColor(DarkenColor(adapt.FillColor(), bar == FPinkBarStyler.get() ? 18 : 22));
    }

    const TColor webLink = Style() <= 1 ? TColor(0xBC6700) : TColor(0xF2AD63);
    SetStylerFont(*FWebLinkStyler, 1, webLink, { fsUnderline });
    FWebLinkStyler->Styles().Hot().SetFontColor(HotFontColor);
    SetStylerFont(*FStdButtonStyler, 0, clBtnText);
    SetStylerFont(*FExpandStyler, 1, webLink);
    FExpandStyler->Style().SetEdgeColor(webLink);
}

int TGlobal::PromptSaveOnExit(const QString& AMessage)
{
    return ShellPromptSaveOnExit(AMessage);
}

// ---------------------------------------------------------------------------
// Timers

void TGlobal::GMTActualizeTimer()
{
    if (FGMTActualize->isActive() && FClock)
        FClock->Actualize();
}

void TGlobal::PinkBarBlinkTimer()
{
    TPainterStyle& adapt = FPinkBarStyler->Styles().Adapt();
    adapt.SetFillColor(adapt.FillColor() == PinkBarFill ? PinkBarBlinkFill : PinkBarFill);
}
