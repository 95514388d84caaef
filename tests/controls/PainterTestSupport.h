// Helpers of the painter tests: a recording control client, pixel access.
#pragma once

#include "controls/baPainters.h"

#include <QImage>
#include <stdexcept>
#include <vector>

// A control client that records the change flags it is told and can stand
// for a control on a painter (linked to the painter's notifier).
class TTestClient : public TControlPainterClient
{
public:
    explicit TTestClient(TPainter* APainter = nullptr) { SetPainter(APainter); }
    ~TTestClient() override { SetPainter(nullptr); }

    TPainter* GetPainter() override { return FPainter; }
    void Changed(int AFlags) override { Flags.push_back(AFlags); }
    TSignAt GetSignAt(TSignPlace APlace) override { return Signs[APlace]; }
    bool GetDefaulted() override { return Defaulted; }
    TColor GetParentColor() override { return ParentColor; }
    void DrawParentBackground(TCanvas*, const TRect&) override { ++ParentBackgroundCalls; }
    void BeforeContent(TCanvas*, const TRect& ARect) override
    {
        ContentRect = ARect;
        if (ThrowInContent)
            throw std::runtime_error("client failed");
    }
    void CustomDrawCaption(TCanvas*, TRect& ARect, bool&, QString&) override { CaptionRect = ARect; }
    void CustomDrawImage(TCanvas*, TRect& ARect, bool&, int) override { ImageRect = ARect; }

    void SetPainter(TPainter* APainter)
    {
        if (FPainter)
            FPainter->Notifier()->UnregisterLink(MakeNRNotifyEvent(this, &TTestClient::PainterNotify));
        FPainter = APainter;
        if (FPainter)
            FPainter->Notifier()->RegisterLink(MakeNRNotifyEvent(this, &TTestClient::PainterNotify));
    }
    void PainterNotify(TNotifier*, TNotify* AFirst)
    {
        if (!AFirst) {
            SetPainter(nullptr);
            PainterGone = true;
            return;
        }
        for (TNotify* n = AFirst; n; n = n->Next())
            if (auto* f = dynamic_cast<TFlagsNotify*>(n))
                Changed(f->Flags());
    }

    std::vector<int> Flags;
    TSignAt Signs[5] = { saNone, saNone, saNone, saNone, saNone };
    bool Defaulted = false;
    TColor ParentColor = 0x0000FFFF;
    int ParentBackgroundCalls = 0;
    TRect ContentRect;
    TRect CaptionRect;
    TRect ImageRect;
    bool ThrowInContent = false;
    bool PainterGone = false;

private:
    TPainter* FPainter = nullptr;
};

// A white RGB32 image to draw on.
inline QImage WhiteImage(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The pixel as a TColor ($00BBGGRR).
inline TColor PixelAt(const QImage& AImage, int AX, int AY)
{
    const QRgb p = AImage.pixel(AX, AY);
    return RGB(quint8(qRed(p)), quint8(qGreen(p)), quint8(qBlue(p)));
}
