// The picture viewer: one picture, from a file or a stream, in a modeless
// window of its own, scaled to the window with its proportions kept on
// white. With its buttons it turns the shown picture by a quarter either
// way; it never writes anything back.
//
// The window registers itself among the open session forms when created
// and removes itself and frees itself when closed.
//
// User interface thread only.
#pragma once

#include <QImage>
#include <QWidget>

class QAction;
class QIODevice;
class TButtonsControl;

class TImageForm : public QWidget
{
    Q_OBJECT
public:
    // The size the client area keeps when the picture is too large for
    // the work area.
    static constexpr int DesignedClientWidth = 800;
    static constexpr int DesignedClientHeight = 600;

    explicit TImageForm(QWidget* AParent = nullptr);
    ~TImageForm() override;

    // Loads the picture from the file, or without one from the stream
    // rewound to its start; sizes the window and sets the caption. Raises
    // when the picture cannot be read.
    void LoadPicture(
        const QString& ACaption, const QString& AFileName, QIODevice* AStream, bool AShowButtons);

    // The picture as shown now (32 bits a pixel).
    const QImage& Picture() const { return FPicture; }
    // Where the picture is drawn now, in client coordinates.
    QRect PictureRect() const;

    TButtonsControl* ButtonBar() const { return bc1; }
    QAction* acTurn90 = nullptr;
    QAction* acTurn270 = nullptr;

    // Turns the shown picture a quarter clockwise, or counter-clockwise.
    void Turn(bool AClockwise);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void CenterButtons();

    TButtonsControl* bc1 = nullptr;
    QImage FPicture;
};

// Logs "ImageFormExecuteEx", creates the viewer, loads the picture (from
// the file when one is named, else from the stream), shows it modeless and
// returns at once with the window. When loading raises the window is freed
// and the error passes on.
TImageForm* ImageFormExecuteEx(
    const QString& ACaption, const QString& AFileName, QIODevice* AStream, bool AShowButtons);
TImageForm* ImageFormExecute(const QString& ACaption, const QString& AFileName, bool AShowButtons = false);
TImageForm* ImageFormExecute(const QString& ACaption, QIODevice& AStream, bool AShowButtons = false);
