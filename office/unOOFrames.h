// Text frames and graphic objects of a text document. Each collection owns
// one item object that it points at the frame asked for.
//
// Thread-safety: the user interface thread only.
#pragma once

#include "office/unOOCursors.h"

#include <memory>

class TOOBaseFrame
{
public:
    TOOBaseFrame();
    virtual ~TOOBaseFrame();
    TOOBaseFrame(const TOOBaseFrame&) = delete;
    TOOBaseFrame& operator=(const TOOBaseFrame&) = delete;
    virtual void Reset();
    virtual void SetName(const QString& AValue);
    QString Name() const;

#define OO_FR_INT(Name)                                                                                      \
    int Name() const;                                                                                        \
    void Set##Name(int AValue);
    OO_FR_INT(Width)
    OO_FR_INT(Height)
    OO_FR_INT(RelativeWidth)
    OO_FR_INT(RelativeHeight)
    OO_FR_INT(Distance)
    OO_FR_INT(HoriOrientPosition)
    OO_FR_INT(VertOrientPosition)
#undef OO_FR_INT
#define OO_FR_BOOL(Name)                                                                                     \
    bool Name() const;                                                                                       \
    void Set##Name(bool AValue);
    OO_FR_BOOL(BackColorTransparent)
    OO_FR_BOOL(ContentProtected)
    OO_FR_BOOL(PositionProtected)
    OO_FR_BOOL(SizeProtected)
    OO_FR_BOOL(SyncWidthToHeight)
    OO_FR_BOOL(SyncHeightToWidth)
    OO_FR_BOOL(Opaque)
    OO_FR_BOOL(PageToggle)
    OO_FR_BOOL(Print)
#undef OO_FR_BOOL
    TColor BackColor() const;
    void SetBackColor(TColor AValue);
    TOpenShadowFormat ShadowFormat() const;
    void SetShadowFormat(const TOpenShadowFormat& AValue);
    TOpenFSR Surround() const;
    void SetSurround(TOpenFSR AValue);
    TOpenFHO HoriOrient() const;
    void SetHoriOrient(TOpenFHO AValue);
    TOpenRO HoriOrientRelation() const;
    void SetHoriOrientRelation(TOpenRO AValue);
    TOpenFVO VertOrient() const;
    void SetVertOrient(TOpenFVO AValue);
    TOpenRO VertOrientRelation() const;
    void SetVertOrientRelation(TOpenRO AValue);
    TOOMargin* Margin();
    TOOBorder* Border();

    TOOVar FDocument;
    TOOVar FFrameObj;

private:
    std::unique_ptr<TOOBorder> FBorder;
    std::unique_ptr<TOOMargin> FMargin;
};

class TOOTextFrame : public TOOBaseFrame
{
public:
    TOOTextFrame();
    ~TOOTextFrame() override;
    void Reset() override;
    // Forces a new model cursor at the next read.
    void SetName(const QString& AValue) override;
    bool AutoHeight() const;
    void SetAutoHeight(bool AValue);
    // A cursor on the frame's text, rebuilt only when its name changed.
    TOOModelCursor* ModelCursor();

    QString FOldName;

private:
    std::unique_ptr<TOOModelCursor> FModelCursor;
};

class TOOGraphicFrame : public TOOBaseFrame
{
public:
    // Raises "File not found." for a missing file and "File format not
    // support." for one the office cannot read (the picture unchanged).
    void LoadFromFile(const QString& AFileName);

#define OO_GF_BOOL(Name)                                                                                     \
    bool Name() const;                                                                                       \
    void Set##Name(bool AValue);
    OO_GF_BOOL(SurroundContour)
    OO_GF_BOOL(ContourOutside)
    OO_GF_BOOL(HoriMirroredOnEvenPages)
    OO_GF_BOOL(HoriMirroredOnOddPages)
    OO_GF_BOOL(VertMirrored)
    OO_GF_BOOL(IsInverted)
#undef OO_GF_BOOL
#define OO_GF_INT(Name)                                                                                      \
    int Name() const;                                                                                        \
    void Set##Name(int AValue);
    OO_GF_INT(AdjustLuminance)
    OO_GF_INT(AdjustContrast)
    OO_GF_INT(AdjustRed)
    OO_GF_INT(AdjustGreen)
    OO_GF_INT(AdjustBlue)
    OO_GF_INT(Transparency)
#undef OO_GF_INT
    TOpenGraphicCrop Crop() const;
    void SetCrop(const TOpenGraphicCrop& AValue);
    TOpenSize ActualSize() const;
    void SetActualSize(const TOpenSize& AValue);
    double Gamma() const;
    void SetGamma(double AValue);
    TOpenCR ColorMode() const;
    void SetColorMode(TOpenCR AValue);
};

class TOOTextFrames
{
public:
    TOOTextFrames()
        : FTextFrame(std::make_unique<TOOTextFrame>())
    {
    }
    virtual ~TOOTextFrames() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FTextFrame->Reset();
    }
    int Count() const;
    // The one frame object pointed at the text frame of that index.
    TOOTextFrame* GetTextFrame(int AIndex);

    TOOVar FDocument;

private:
    std::unique_ptr<TOOTextFrame> FTextFrame;
};

class TOOGraphicFrames
{
public:
    TOOGraphicFrames()
        : FGraphicFrame(std::make_unique<TOOGraphicFrame>())
    {
    }
    virtual ~TOOGraphicFrames() = default;
    virtual void Reset()
    {
        FDocument.clear();
        FGraphicFrame->Reset();
    }
    int Count() const;
    bool IsExist(const QString& AGraphicFrameName) const;
    // A new graphic object replacing the cursor's selection; named when a
    // name is given. Raises "Cursor must be a Writer property." and "Frame
    // with specified name is already exists." (nothing inserted).
    void Append(const QString& AGraphicFrameName, TOOBaseCursor* ACursor);
    TOOGraphicFrame* GetGraphicFrame(int AIndex);

    TOOVar FDocument;

private:
    std::unique_ptr<TOOGraphicFrame> FGraphicFrame;
};
