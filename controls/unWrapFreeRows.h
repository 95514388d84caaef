// The free rows of the layout builder: labels (also headers and titles),
// spaces, caller's controls and the nested container; buttons, links and
// copy buttons; the expand group.
//
// User interface thread only.
#pragma once

#include "controls/unWrapFieldRows.h"

class QLabel;

class TLabelWrap : public TCustomWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TLabelWrap"); }

    QLabel* Label() const { return FLabel; }
    QString LabelCaption() const;
    void SetLabelCaption(const QString& AValue);
    TColor LabelFontColor() const;
    void SetLabelFontColor(TColor AValue);

    int GetHeight() override;
    int GetWidth() override;
    void FreeControls() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;

protected:
    TLabelWrap(QWidget* AParent, const QString& ACaption, TWrapOptions AOptions);

private:
    friend class TCustomWrapContainer;
    // Sizes the label to its text unless it wraps.
    void Resize();

    QPointer<QLabel> FLabel;
    TColor FFontColor = clWindowText;
};

// A control of the caller, moved onto the row's parent; not freed by
// FreeControls.
class TControlWrap : public TCustomWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TControlWrap"); }

    QWidget* Control() const { return FControl; }

    int GetHeight() override;
    int GetWidth() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;

protected:
    TControlWrap(QWidget* AParent, QWidget* AControl, TWrapOptions AOptions);

private:
    QPointer<QWidget> FControl;
};

class TSpaceWrap : public TCustomWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TSpaceWrap"); }

    int Width() const { return FWidth; }
    void SetWidth(int AValue) { FWidth = AValue; }
    int Height() const { return FHeight; }
    void SetHeight(int AValue) { FHeight = AValue; }

    int GetHeight() override { return FHeight; }
    int GetWidth() override { return FWidth; }
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;

protected:
    TSpaceWrap(QWidget* AParent, int AWidth, int AHeight, TWrapOptions AOptions)
        : TCustomWrap(AParent, AOptions)
        , FWidth(AWidth)
        , FHeight(AHeight)
    {
    }

private:
    int FWidth;
    int FHeight;
};

// A container whose children are laid out inside its own panel, placed
// like a control row.
class TWrapContainer : public TCustomWrapContainer
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TWrapContainer"); }

    QWidget* Panel() const { return FPanel; }
    QWidget* GetChildParent() override { return FPanel; }

    int GetHeight() override;
    int GetWidth() override;
    void FreeControls() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;

protected:
    TWrapContainer(QWidget* AParent, int AWidth, TWrapOptions AOptions);

private:
    QPointer<QWidget> FPanel;
};

// Places a control like a control row (top indent, full height from its
// minimum height, full width or right alignment) and advances the cursor.
void PlaceAsControlRow(TCustomWrap* AWrap, QWidget* AControl, const TRect& ARect, TWrapCursor& ACursor);
