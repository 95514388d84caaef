// The image field editor: the picture of an image field (a guest's photo)
// shown in a framed box with a menu to choose, view and clear it. The
// picture is kept as the bytes of a picture file; one larger than the
// allowed size is scaled down first and kept as the smaller of its PNG and
// JPEG encodings.
//
// Placed on a card and bound to its field through TImageFieldControl (it is
// the card's IImageFieldEditor). Pictures are decoded only through
// TUniversalImage and its bounded readers.
//
// User interface thread only.
#pragma once

#include "card/unFieldControls.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <functional>

class QAction;
class QIODevice;
class QMenu;
class TQelImageField;

class TImageSubForm : public QWidget, public IImageFieldEditor
{
    Q_OBJECT
public:
    static constexpr int DesignedWidth = 274;
    static constexpr int DesignedHeight = 248;

    explicit TImageSubForm(QWidget* AParent = nullptr);
    ~TImageSubForm() override;

    // Logs "ImageSubForm.Initialize", stores the values and refreshes.
    void Initialize(bool AIsPerson, int AImageMaxWidth, int AImageMaxHeight);

    // IImageFieldEditor
    QWidget* EditorWidget() override { return this; }
    void ShowValues(TQelImageField* AField) override;
    void ApplyValues(TQelImageField* AField) override;
    bool HasValue() const override { return !FStream.isEmpty(); }
    void SetReadOnly(bool AValue) override;
    std::function<void()> OnChange() const override { return FOnChange; }
    void SetOnChange(std::function<void()> AHandler) override { FOnChange = std::move(AHandler); }

    bool ReadOnly() const { return FReadOnly; }
    bool IsPerson() const { return FIsPerson; }
    int ImageMaxWidth() const { return FImageMaxWidth; }
    int ImageMaxHeight() const { return FImageMaxHeight; }
    // The picture's file bytes; empty: no picture.
    const QByteArray& Stream() const { return FStream; }

    // Takes the picture decoded from the stream's position (restored
    // after), reduced to the limits (0 or less: the form's own) when
    // larger. Nothing decodable changes nothing and fires nothing.
    void SetFromStream(QIODevice& AStream, bool AInformImageCrop, int AImageMaxWidth, int AImageMaxHeight);

    // The commands of the menu.
    void OpenClick();
    void ViewClick();
    void ClearClick();

    QMenu* PopupMenu() const { return pm1; }
    QAction* miOpen = nullptr;
    QAction* miView = nullptr;
    QAction* N3 = nullptr;
    QAction* miClear = nullptr;

    // What the box shows now (the picture or the placeholder) and where.
    const QImage& ShownImage() const { return FShown; }
    QRect ShownRect() const;
    bool ShowsPlaceholder() const { return FStream.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;

private:
    void Refresh();
    void FireChange();

    QMenu* pm1 = nullptr;
    bool FIsPerson = false;
    int FImageMaxWidth = 0;
    int FImageMaxHeight = 0;
    QByteArray FStream;
    bool FReadOnly = false;
    std::function<void()> FOnChange;
    QImage FShown;
};

// The placeholder pictures of the program's resources, found by name
// without regard to case ("NoImagePerson", "NoImageAny"); a null image for
// an unknown name.
QImage ImagePlaceholder(const QString& AName);
