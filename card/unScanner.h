// The scanner of the attached-files panel: one process-wide object over
// SANE (libsane.so.1, loaded at run time with dlopen). A scan asks for the
// device once (a list of the devices SANE finds), shows our options dialog
// (mode, resolution, source), reads the pages on a worker thread under a
// cancellable progress window and delivers each page, as a picture, on the
// user interface thread.
//
// Frames: gray, RGB and three-pass red/green/blue of depth 1, 8 and 16; a
// page of unknown height grows until the end of its data. A page larger
// than 30,000 pixels either way, of more pixels than a picture may have
// (kMaxFramePixels) or of 512 MiB of data fails, before its picture is made.
//
// Errors are shown (caption "Error", error icon), not raised: without the
// library "Не удается подключиться к драйверу сканера", without any device
// "Не найден драйвер сканера"; other SANE failures with SANE's status text.
//
// User interface thread only (the reading runs on the worker).
#pragma once

#include "common/ui/cuBaseForm.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QListWidget;
class QObject;
class QPushButton;
class QWidget;

using TScannerPageProc = std::function<void(const QImage& APage)>;

// Scans with the chosen device (the user picks one when none is chosen
// yet) and passes each page to APage while AOwner lives. False when
// nothing was scanned (cancelled or failed; a failure is shown).
bool ScanPages(QObject* AOwner, const TScannerPageProc& APage);
// Stops delivering pages to the owner (it is being destroyed).
void DetachScannerPages(QObject* AOwner);
// Frees the scanner object (program end): closes SANE and the library.
void FreeScanner();

// The library loaded (empty: "libsane.so.1"); tests point it elsewhere.
// Frees the scanner object.
void SetScannerLibrary(const QString& ALibrary);
// The device chosen (empty: none, the list is shown on the next scan).
QString ScannerDevice();
void SetScannerDevice(const QString& AName);
// The error texts (tests compare with them).
QString ScannerNoLibraryText();
QString ScannerNoDeviceText();

// Picks one of the devices.
class TScanDeviceForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TScanDeviceForm(QWidget* AParent = nullptr);
    QListWidget* lbDevices;
    QPushButton* btOK;
    QPushButton* btCancel;
};

// The scan settings: mode, resolution (dpi) and source, each offered only
// when the device has that option.
class TScanOptionsForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TScanOptionsForm(QWidget* AParent = nullptr);
    QComboBox* cbMode;
    QComboBox* cbResolution;
    QComboBox* cbSource;
    QPushButton* btOK;
    QPushButton* btCancel;
};
