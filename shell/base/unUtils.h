// The shell's small services to forms of every part of the program: the
// save-on-close question, the balloon message, text tests, the fitting of a
// picture into a box, and InstallShellServices, which puts the shell's
// forms into the hooks of the libraries below.
//
// User interface thread only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

class QIcon;
class QTimer;
class TCustomImageList;

// Installs the shell's services (again: the same ones): the style
// the layered image lists ask for, window icons of image-list entries, the
// save-on-close question and the date editor of the control kit. Called
// first by the program's start-up function, and by tests of the libraries
// above. Installs nothing of the record lists or cards.
void InstallShellServices();

// The window icon of an image-list entry: its picture; an empty icon for
// no list or an index out of range.
QIcon ImageListIcon(const TCustomImageList* AImages, int AIndex);

// The question on closing an editor with unsaved changes: 6 save, 7 do not
// save, 2 cancel. With an enabled visual style a task dialog (title
// AMessage, caption "Warning", warning icon, "Save" (default), "Do not
// Save", the common cancel); otherwise a message box with AMessage, yes, no
// and cancel. Both go through the message-box layer.
int ShellPromptSaveOnExit(const QString& AMessage);

// The balloon message: a tool-tip window that takes no focus, centred on
// the active window, the title in bold above the text; hidden after
// 4,000 ms; a new message replaces the shown one.
class TBalloonHint : public QLabel
{
    Q_OBJECT
public:
    TBalloonHint();
    void ShowMessage(const QString& ATitle, const QString& AText);
    QTimer* HideTimer() const { return FHideTimer; }
    const QString& Title() const { return FTitle; }
    const QString& Text() const { return FText; }

private:
    QTimer* FHideTimer;
    QString FTitle;
    QString FText;
};

// The one balloon of the program (made on first use).
TBalloonHint* MessageBalloonHint();
// Logs "MBOXHint " and the text's length; a text whose last character is
// above "!" and neither "." nor "?" gets "."; the title is ATitle, else the
// localization's original application title, else the application title.
void ShowBalloonMessage(const QString& AText, const QString& ATitle = QString());

// The text holds a Latin letter (A-Z, a-z or one of the Latin supplements
// and extensions, as ü or ß) and a letter of another alphabet.
bool HasLatinAndOtherLetters(const QString& AText);

// Replaces the picture by one of the box's size filled with opaque white,
// with the picture drawn centred (offsets truncated): shrunk with its
// proportions kept by a Lanczos-3 resampler when it does not fit, else at
// its own size.
void FitBitmapIntoBox(QImage& ABitmap, int AWidth, int AHeight);
// The picture resampled to AWidth x AHeight (both at least 1) by the
// Lanczos-3 resampler, premultiplied ARGB32.
QImage ResampleLanczos(const QImage& ASource, int AWidth, int AHeight);
