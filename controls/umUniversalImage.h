// A list of 32-bit ARGB frames loaded from any common picture format, icon
// and cursor files and Targa files, chosen by content,
// and written back as JPEG or PNG.
//
// Loading appends frames; it never clears earlier ones. A failed load
// leaves the frames loaded before it unchanged.
//
// Not thread-safe: one image is used by one thread at a time.
#pragma once

#include "common/cuSysUtils.h"

#include <QImage>
#include <memory>
#include <vector>

class QIODevice;
class QPainter;
class QString;

class TUniversalImage
{
public:
    TUniversalImage();
    ~TUniversalImage();
    TUniversalImage(const TUniversalImage&) = delete;
    TUniversalImage& operator=(const TUniversalImage&) = delete;

    // The file's bytes as LoadFromStream reads them (EFOpenError when the
    // file cannot be opened).
    void LoadFromFile(const QString& fileName);
    // By content, from the stream's position: an icon directory whose
    // frames lie after it the icon reader; else a Targa header (with at
    // least 22 bytes present; of any picture size a frame may have) that
    // declares pixels the Targa reader decodes (TargaPixelsDecodable) the
    // Targa reader; else a first word 0 and a second 1 or 2 the icon
    // reader; anything else the general reader. Each reader refuses what
    // does not hold together before it reserves the picture's memory.
    void LoadFromStream(QIODevice& stream);
    void Clear();
    // A new empty frame, appended; frames are drawn blended.
    QImage* AddImage();

    // The first frame, or nullptr when empty.
    QImage* Image() const { return FImages.empty() ? nullptr : FImages.front().get(); }
    QImage* Images(int index) const { return FImages.at(static_cast<size_t>(index)).get(); }
    int ImageCount() const { return static_cast<int>(FImages.size()); }
    bool IsEmpty() const { return FImages.empty(); }
    // Of the first frame; only valid when not empty.
    int Width() const { return FImages.front()->width(); }
    int Height() const { return FImages.front()->height(); }

    // Draws the frame blended at (x, y); a negative index means the first
    // frame, and nothing is drawn when there is none.
    void DrawTo(QPainter& painter, int x, int y, int index = -1) const;

    // The first frame encoded with default settings into the stream at its
    // position (EGdipException InvalidParameter when empty).
    void SaveAsJpeg(QIODevice& stream) const;
    // The file is created (replaced); EFCreateError when it cannot be.
    void SaveAsJpeg(const QString& fileName) const;
    void SaveAsPng(QIODevice& stream) const;

    // Decode any picture from the source's position and encode it into the
    // target.
    static void ConvertToJpeg(QIODevice& source, QIODevice& dest);
    static void ConvertToPng(QIODevice& source, QIODevice& dest);

private:
    void LoadIconImage(QIODevice& stream);
    void LoadTargaImage(QIODevice& stream);
    void LoadGdiPlusImage(QIODevice& stream);

    std::vector<std::unique_ptr<QImage>> FImages;
};
