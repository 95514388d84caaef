// The global data module: what the whole program shares for the length of
// the run. Created before anything shows a window and freed after the main
// window, it owns the work, databases and logs folders, the command line,
// the work settings file (Quorvin.ini), the program clock, the application
// session, the user session (created and installed last, freed first), the
// shared image lists with the derived images and shell icons
// appended to them, the cell styles of the grids, the painters and stylers
// forms name in their layouts, and two timers.
//
// Creation reads the settings; destruction writes them (the machine
// identifier is also written as soon as it is made). While it exists it is
// the control kit's IKitGlobals and the one instance Global() answers.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "common/ui/cuCanvas.h"
#include "common/unDateTime.h"
#include "common/unImages.h"
#include "controls/baAppCmpns.h"
#include "controls/baKitGlobals.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QTimer;
class TApplicationSession;
class TCustomImageList;
class TIniFile;
class TLayerImage;
class TLayerImages;
class TPushStyler;
class TStaticStyler;
class TStyledPainter;
class TStyler;

// A cell style of the grids.
struct TCellStyle
{
    TColor Color = clWindow;
    TColor TextColor = clWindowText;
    TFontStyles FontStyle;
};

// What a run of the program is made with (tests inject their own).
struct TGlobalParams
{
    // The command line after the program itself ("WorkPath=...", keys).
    QStringList Arguments;
    // The program clock; nullptr makes a TDateTimeObject.
    std::unique_ptr<TDateTimeObject> Clock;
};

class TGlobal : public QObject, public IKitGlobals
{
    Q_OBJECT
public:
    // The start-up steps of the data module (see the .cpp). Raises the
    // system's exception (EInOutError) when the work or logs folder cannot
    // be created; nothing is installed then.
    explicit TGlobal(TGlobalParams AParams);
    // The steps of the end: handlers off, the machine identifier, the
    // clock's offset and every setting written, then the sessions, the
    // clock and the settings file freed. A write failure is logged.
    ~TGlobal() override;
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // Folders, each ending with "/".
    const QString& WorkPath() const { return FWorkPath; }
    const QString& DataBasesPath() const { return FDataBasesPath; }
    const QString& LogsPath() const { return FLogsPath; }
    // This run's log file: logs folder + "yyyymmdd_hhnnss.txt" of the
    // local time at creation.
    const QString& LogFileName() const { return FLogFileName; }
    // The work settings file, open for the whole run (mode 0600).
    TIniFile* IniFile() const { return FIniFile.get(); }
    // The command line; each lookup consumes the item it finds.
    TCommandLine& CommandLine() { return FCommandLine; }
    // The arguments as the run was given them (TGlobalParams::Arguments).
    const QStringList& Arguments() const { return FArguments; }
    TDateTimeObject* Clock() const { return FClock.get(); }
    TApplicationSession* ApplicationSession() const { return FApplicationSession.get(); }

    // The first account of a new database and the normal run's login:
    // "FirstUserLogin" and "FirstUserPassword" of section "Settings" (read
    // only, never written; "1" and "1" by default).
    const QString& FirstUserLogin() const { return FFirstUserLogin; }
    const QString& FirstUserPassword() const { return FFirstUserPassword; }
    // The maker's support e-mail address shown on the about page:
    // "SupportEMail" of section "Settings" (read only, never written;
    // empty by default).
    const QString& SupportEMail() const { return FSupportEMail; }

    // The tints of three cell styles (the settings' ReadOnlyColor,
    // ImportantColor and BackColor).
    TColor StyleForReadOnlyColor() const;
    TColor StyleForImportantColor() const;
    TColor StyleForBackColor() const;

    // Image lists: the icon set at 16, 24 (the 16-pixel pictures), 32 and 40
    // pixels with the derived images and shell icons appended; iml40New and
    // imlCounters start empty.
    TCustomImageList* iml16() override { return F16.get(); }
    TCustomImageList* iml24() { return F24.get(); }
    TCustomImageList* iml32() { return F32.get(); }
    TCustomImageList* iml40() override { return F40.get(); }
    TCustomImageList* iml40New() { return F40New.get(); }
    TCustomImageList* imlCounters() { return FCounters.get(); }
    TCustomImageList* ImageList(TImageSize ASize);

    // Cell styles.
    TCellStyle& StyleForDeleted() { return FStyleForDeleted; }
    TCellStyle& StyleForReadOnly() { return FStyleForReadOnly; }
    TCellStyle& StyleForImportant() { return FStyleForImportant; }
    TCellStyle& StyleForBack() { return FStyleForBack; }
    TCellStyle& stContent() { return FContent; }
    TCellStyle& stSelection() { return FSelection; }

    // Stylers.
    TPushStyler* LinkStyler() { return FLinkStyler.get(); }
    TPushStyler* LargeLinkStyler() { return FLargeLinkStyler.get(); }
    TPushStyler* WebLinkStyler() { return FWebLinkStyler.get(); }
    TPushStyler* ButtonStyler() { return FButtonStyler.get(); }
    TPushStyler* StdButtonStyler() { return FStdButtonStyler.get(); }
    TStaticStyler* InfoStyler() { return FInfoStyler.get(); }
    TStaticStyler* ExpandStyler() { return FExpandStyler.get(); }
    TPushStyler* GreenBarStyler() { return FGreenBarStyler.get(); }
    TPushStyler* OrangeBarStyler() { return FOrangeBarStyler.get(); }
    TPushStyler* PinkBarStyler() { return FPinkBarStyler.get(); }
    TPushStyler* psFastFilter() { return FpsFastFilter.get(); }
    TPushStyler* psFastFilterActive() { return FpsFastFilterActive.get(); }
    TPushStyler* psFastFilterReset() { return FpsFastFilterReset.get(); }

    // Painters.
    TStyledPainter* LinkPainter() { return FLinkPainter.get(); }
    TStyledPainter* LargeLinkPainter() { return FLargeLinkPainter.get(); }
    TStyledPainter* WebLinkPainter() override { return FWebLinkPainter.get(); }
    TStyledPainter* SmallButtonPainter() override { return FSmallButtonPainter.get(); }
    TStyledPainter* LargeButtonPainter() { return FLargeButtonPainter.get(); }
    TStyledPainter* StdButtonPainter() override { return FStdButtonPainter.get(); }
    TStyledPainter* LargeStdButtonPainter() override { return FLargeStdButtonPainter.get(); }
    TStyledPainter* RichSubFormButtonPainter() { return FRichSubFormButtonPainter.get(); }
    TStyledPainter* InfoPainter() override { return FInfoPainter.get(); }
    TStyledPainter* ExpandPainter() override { return FExpandPainter.get(); }
    TStyledPainter* GreenBarPainter() { return FGreenBarPainter.get(); }
    TStyledPainter* OrangeBarPainter() { return FOrangeBarPainter.get(); }
    TStyledPainter* PinkBarPainter() { return FPinkBarPainter.get(); }
    TStyledPainter* spFastFilter() { return FspFastFilter.get(); }
    TStyledPainter* spFastFilterActive() { return FspFastFilterActive.get(); }
    TStyledPainter* spFastFilterReset() { return FspFastFilterReset.get(); }

    // Timers: the 30-minute clock correction (running from creation) and
    // the 450 ms blink of the pink notice bars (running from creation).
    QTimer* tmGMTActualize() const { return FGMTActualize; }
    QTimer* tmPinkBarBlink() const { return FPinkBarBlink; }
    // What the timers do when they fire (also called directly by tests).
    void GMTActualizeTimer();
    void PinkBarBlinkTimer();

    // The index of a folder's icon in the list of the size: appended on the
    // first call for the size and kept for every later call of that size,
    // whatever the path.
    int GetImageIndexForDirectory(TImageSize AImageSize, const QString& APath);
    // The index of a file's icon by its type: the content of an existing
    // file, else its name; one icon per extension (compared without regard
    // to case) and size.
    int GetImageIndexForFile(TImageSize AImageSize, const QString& APath);

    // Derived images appended to ADest; each returns the new index.
    int AddBlackToWhiteImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* ADest);
    int AddGrayscaleImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* ADest);
    int AddLayerImage(TCustomImageList* ASource, int ASourceImageIndex, TCustomImageList* AOver,
        int AOverImageIndex, int AShiftX, int AShiftY, TCustomImageList* ADest);

    // Fonts and colours of the active visual style (see the .cpp).
    void UpdateStyleDependent();

    // The question on closing an editor with unsaved changes: 6 save, 7 do
    // not save, 2 cancel (ShellPromptSaveOnExit).
    int PromptSaveOnExit(const QString& AMessage);

    // The handler of the three derived-image registries.
    void LayerImagesAdded(TLayerImages* ASender, const TLayerImage* ALayerImage);

private:
    void CreateFolders();
    void ReadWorkSettings();
    void CreateMachineID();
    void CreateImageLists();
    void CreateStylers();
    void CreatePainters();
    void WriteSettingsAtEnd() noexcept;
    int AppendShellIcon(TImageSize AImageSize, int AMimeIndex);

    QString FWorkPath;
    QString FDataBasesPath;
    QString FLogsPath;
    QString FLogFileName;
    QString FFirstUserLogin;
    QString FFirstUserPassword;
    QString FSupportEMail;
    QStringList FArguments;
    TCommandLine FCommandLine;
    std::unique_ptr<TIniFile> FIniFile;
    std::unique_ptr<TDateTimeObject> FClock;
    std::unique_ptr<TApplicationSession> FApplicationSession;
    int FDirectoryImageIndex[3] = { -1, -1, -1 };
    QHash<QString, int> FFileExts[3];

    std::unique_ptr<TCustomImageList> F16, F24, F32, F40, F40New, FCounters;
    TCellStyle FStyleForDeleted, FStyleForReadOnly, FStyleForImportant, FStyleForBack, FContent, FSelection;

    std::unique_ptr<TPushStyler> FLinkStyler, FLargeLinkStyler, FWebLinkStyler, FButtonStyler,
        FStdButtonStyler, FGreenBarStyler, FOrangeBarStyler, FPinkBarStyler, FpsFastFilter,
        FpsFastFilterActive, FpsFastFilterReset;
    std::unique_ptr<TStaticStyler> FInfoStyler, FExpandStyler;
    std::unique_ptr<TStyledPainter> FLinkPainter, FLargeLinkPainter, FWebLinkPainter, FSmallButtonPainter,
        FLargeButtonPainter, FStdButtonPainter, FLargeStdButtonPainter, FRichSubFormButtonPainter,
        FInfoPainter, FExpandPainter, FGreenBarPainter, FOrangeBarPainter, FPinkBarPainter, FspFastFilter,
        FspFastFilterActive, FspFastFilterReset;

    QTimer* FGMTActualize = nullptr;
    QTimer* FPinkBarBlink = nullptr;
    IKitGlobals* FKitGlobalsBefore = nullptr;
    bool FInstalled = false;
};

// The one instance; nullptr while none exists.
TGlobal* Global();
