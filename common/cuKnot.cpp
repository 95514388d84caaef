#include "cuKnot.h"

#include "cuCodeWriters.h"
#include "cuFileSystem.h"
#include "cuStdRES.h"
#include "cuSysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Names

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';

inline bool IsBlank(char16_t c)
{
    return c == u' ' || c == kTab || c == kLf || c == kCr;
}

// Characters that end a token of a tag head.
inline bool IsTokenDelimiter(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
    case u'"':
    case u'/':
    case u'<':
    case u'=':
    case u'>':
        return true;
    default:
        return false;
    }
}

[[noreturn]] void RaiseInvalidName(const QString& AName, bool AElementName)
{
    throw EConvertError(AElementName ? QStringLiteral("Invalid knot element name \"%1\"").arg(AName)
                                     : QStringLiteral("Invalid knot attribute name \"%1\"").arg(AName));
}

void CheckName(const QString& AName, bool AElementName)
{
    if (!IsValidKnotName(AName, AElementName))
        RaiseInvalidName(AName, AElementName);
}

QString HexText(const QByteArray& ABytes)
{
    return QString::fromLatin1(ABytes.toHex().toUpper());
}

// The string a lent value's reader would have made of it.
QString LentValueText(TKnotReader* AReader, const QString& AValue);

TKnotName* AcquireKnotName(TKnotName* AName)
{
    AName->Ref.fetch_add(1, std::memory_order_relaxed);
    return AName;
}

void ReleaseKnotName(TKnotName* AName)
{
    if (AName->Ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete AName;
}

// The name of an attribute made without one; never freed (its count
// starts above what its holders give back).
TKnotName* EmptyKnotName()
{
    static TKnotName empty(1, 0, QString());
    return &empty;
}

// A name for attributes written by code: the last few names a thread wrote
// are kept, so that the attributes of one name share one entry. The
// answer is held by the cache; the caller takes its own reference.
TKnotName* SharedKnotName(const QString& AName, uint32_t AHash)
{
    if (AName.isEmpty())
        return EmptyKnotName();
    struct TNameCache
    {
        TKnotName* Slots[64] = {};
        ~TNameCache()
        {
            for (TKnotName* name : Slots)
                if (name)
                    ReleaseKnotName(name);
        }
    };
    thread_local TNameCache cache;
    TKnotName*& slot = cache.Slots[((AHash * 0x9E3779B1u) ^ uint32_t(AName.size())) >> 26];
    if (!slot || slot->Hash != AHash || slot->Name != AName) {
        if (slot)
            ReleaseKnotName(slot);
        slot = new TKnotName(1, AHash, AName);
    }
    return slot;
}

} // namespace

uint32_t KnotNameHash(QStringView AName)
{
    uint32_t h = 0;
    const qsizetype n = qMin<qsizetype>(AName.size(), 8);
    for (qsizetype i = 0; i < n; ++i)
        h = ((h << 2) | (h >> 30)) ^ AName[i].unicode();
    return h;
}

bool IsValidKnotName(QStringView AName, bool AElementName)
{
    if (AName.isEmpty())
        return false;
    for (const QChar c : AName) {
        if (IsTokenDelimiter(c.unicode()))
            return false;
    }
    if (AElementName && (AName.startsWith(u'?') || AName.startsWith(u"!--")))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// TKnotParam

static_assert(alignof(TKnotName) >= 8, "the flags live in the name pointer's low bits");
static_assert(sizeof(void*) != 8 || sizeof(TKnotParam) == 56);

TKnotParam::TKnotParam(TKnot* AKnot, TKnotName* AName)
    : FNameBits(reinterpret_cast<uintptr_t>(AcquireKnotName(AName)))
{
    if (AKnot)
        AKnot->AppendParam(this);
}

TKnotParam* TKnotParam::CreateNew(TKnot* AKnot)
{
    return new TKnotParam(AKnot, EmptyKnotName());
}

TKnotParam::~TKnotParam()
{
    if (FKnot)
        FKnot->UnlinkParam(this);
    ClearValue();
    ReleaseKnotName(NameEntry());
}

TKnotParam* TKnotParam::Previous() const
{
    if (!FKnot)
        return nullptr;
    TKnotParam* p = FKnot->FFirstParam;
    if (p == this)
        return nullptr;
    while (p && p->FNext != this)
        p = p->FNext;
    return p;
}

void TKnotParam::SetNameEntry(TKnotName* AName)
{
    TKnotName* held = NameEntry();
    if (held == AName)
        return;
    AcquireKnotName(AName);
    FNameBits = reinterpret_cast<uintptr_t>(AName) | (FNameBits & kFlagBits);
    ReleaseKnotName(held);
}

void TKnotParam::SetName(const QString& AName)
{
    CheckName(AName, false);
    SetNameEntry(SharedKnotName(AName, KnotNameHash(AName)));
}

bool TKnotParam::HasValue()
{
    SetProcessed(true);
    return ValueMode() != TKnotParamValueMode::kpvmNone;
}

QString TKnotParam::Path() const
{
    return FKnot ? FKnot->Path() + QLatin1Char('.') + Name() : Name();
}

QString TKnotParam::GetStringValue() const
{
    switch (ValueMode()) {
    case TKnotParamValueMode::kpvmString:
        // the QString handed out outlives the reader's text
        return FLender ? LentValueText(FLender, FStringValue) : FStringValue;
    case TKnotParamValueMode::kpvmBinary:
    case TKnotParamValueMode::kpvmBinaryRef:
        return FBinaryValue ? HexText(*FBinaryValue) : QString();
    case TKnotParamValueMode::kpvmNone:
        break;
    }
    return QString();
}

QStringView TKnotParam::StringValueView(QString& AHexText) const
{
    if (ValueMode() == TKnotParamValueMode::kpvmString)
        return FStringValue;
    AHexText = GetStringValue();
    return AHexText;
}

QByteArray TKnotParam::BinaryValue() const
{
    const TKnotParamValueMode mode = ValueMode();
    if ((mode == TKnotParamValueMode::kpvmBinary || mode == TKnotParamValueMode::kpvmBinaryRef)
        && FBinaryValue)
        return *FBinaryValue;
    return QByteArray();
}

void TKnotParam::SetStringValue(const QString& AValue)
{
    ClearValue();
    SetValueMode(TKnotParamValueMode::kpvmString);
    FStringValue = AValue;
}

void TKnotParam::SetBinaryValue(QIODevice& AValue)
{
    AValue.seek(0);
    const QByteArray bytes = AValue.readAll();
    AValue.seek(0);
    SetBinaryValue(bytes);
}

void TKnotParam::SetBinaryValue(const QByteArray& AValue)
{
    auto* bytes = new QByteArray(AValue);
    ClearValue();
    SetValueMode(TKnotParamValueMode::kpvmBinary);
    FBinaryValue = bytes;
}

void TKnotParam::SetBinaryValueRef(const QByteArray* AValue)
{
    ClearValue();
    SetValueMode(TKnotParamValueMode::kpvmBinaryRef);
    FBinaryValue = AValue;
}

void TKnotParam::ClearValue()
{
    if (ValueMode() == TKnotParamValueMode::kpvmBinary)
        delete FBinaryValue;
    FBinaryValue = nullptr; // FLender too
    SetValueMode(TKnotParamValueMode::kpvmNone);
    FStringValue.clear();
}

// ---------------------------------------------------------------------------
// Reading

// The code units a source is asked for at a time (at least).
constexpr qsizetype kSourcePiece = 256 * 1024;
// The blanks, comments and instructions a document may start with.
constexpr qsizetype kMaxLeadLength = 64 * 1024;

namespace {

std::atomic<qsizetype>& KnotStepBoundSetting()
{
    static std::atomic<qsizetype> bound { KnotMaxStepLength };
    return bound;
}

} // namespace

qsizetype KnotStepBound()
{
    return KnotStepBoundSetting().load(std::memory_order_relaxed);
}

void SetKnotStepBound(qsizetype ALength)
{
    KnotStepBoundSetting().store(ALength > 0 ? ALength : KnotMaxStepLength, std::memory_order_relaxed);
}

EKnotStepTooLong::EKnotStepTooLong(qsizetype ALength, qsizetype ABound)
    : EInOutError(QStringLiteral("A step of %1 characters of knot text, more than the %2 a file may hold")
                      .arg(ALength)
                      .arg(ABound))
    , FLength(ALength)
    , FBound(ABound)
{
}

// Reads knot text into an element in one pass over the UTF-16 code units.
// Iterative, so deep text cannot exhaust the stack; nesting beyond
// TKnot::MaxReadDepth is malformed.
//
// The text is either given whole or taken from a source piece by piece
// into a window that keeps only the part not read yet. Each step of the
// reading (a tag head, a text value, a closing tag) is read from the
// window; a step that fails or runs to the window's end while the source
// has more is undone and read again with more text, so the result is the
// same as reading the whole text at once.
//
// What the window holds is bounded: runs of blanks between elements are
// dropped as they come, the root must start within the first
// kMaxLeadLength code units (after blanks, comments and instructions), and
// a step longer than KnotStepBound() is malformed, so that a damaged text
// (a long run of blanks or of anything else) costs no more memory than a
// few pieces of it. The window grows to hold a step up to the bound (the
// text asked for at a time doubles, but never past the bound), and a step
// past it is malformed also when it happens to fit in the window: where a
// step ends against the pieces of the text decides nothing. With a
// TKnotCostBound, what the document read holds (its elements, attributes,
// the names and texts made for them) is bounded against the text read and
// as a whole (checked before each element, attribute, name or text is
// made): a text of many small elements stops where they pass it.
class TKnotReader
{
public:
    TKnotReader(const QChar* AText, qsizetype ALength)
        : FP(reinterpret_cast<const char16_t*>(AText))
        , FEnd(reinterpret_cast<const char16_t*>(AText) + ALength)
        , FBase(FP)
    {
    }
    // With ACountOnly the reading counts as a whole reading does (ASink
    // must be given: it gets the children, which are freed after it).
    explicit TKnotReader(const TKnotTextSource& ASource, const TKnotChildSink* ASink = nullptr,
        TKnotCostBound* ABound = nullptr, bool ACountOnly = false)
        : FSource(&ASource)
        , FSink(ASink)
        , FMaxStep(KnotStepBound())
        , FBound(ABound && ABound->Allowance >= 0 ? ABound : nullptr)
        , FCountOnly(ACountOnly)
    {
        FP = FEnd = FBase = reinterpret_cast<const char16_t*>(FWindow.constData());
        if (FBound)
            FBound->PeakChecked = 0;
    }
    ~TKnotReader()
    {
        while (FFreeParams) {
            TKnotParam* next = FFreeParams->FNext;
            delete FFreeParams;
            FFreeParams = next;
        }
        for (TKnotName* name : std::as_const(FNameIndex))
            ReleaseKnotName(name);
    }
    TKnotReader(const TKnotReader&) = delete;
    TKnotReader& operator=(const TKnotReader&) = delete;

    // True when the text is a well-formed document; FP must stand at "<".
    bool ReadDocument(TKnot* ARoot);
    // Skips blanks, comments and instructions (taking more text while the
    // skipping runs to the window's end); false when they run on past
    // kMaxLeadLength code units (no document starts near the text's start).
    bool SkipLeadingBlanks()
    {
        for (;;) {
            DropBlanks();
            const char16_t* start = FP;
            SkipBlanks(FP);
            if (Offset() > kMaxLeadLength)
                return false;
            if (!(AtEnd() || FEnd - FP < 4) || !More(start))
                return true;
            FP = start;
        }
    }
    bool AtEnd() const { return FP >= FEnd; }
    char16_t Current() const { return *FP; }
    // The reading stopped at its cost bound.
    bool TooCostly() const { return FTooCostly; }
    // The string a plain value (no quotes or entities to undo) is made as;
    // adds to ACost (when given) what a text made anew takes.
    QString PlainValue(const char16_t* AStart, qsizetype ALength, int64_t* ACost = nullptr);

private:
    // Appends more of the source to the window, dropping what lies before
    // AKeep; FP keeps its place in the text and AKeep becomes the window's
    // start (also when the source has nothing more, and the answer is false).
    bool More(const char16_t*& AKeep);
    void SkipBlanks() { SkipBlanks(FP); }
    // Steps over plain blanks (no comments), which are never read again:
    // a run of them does not stay in the window.
    void DropBlanks()
    {
        while (FP < FEnd && IsBlank(*FP))
            ++FP;
    }
    // The code units of the text before FP.
    qsizetype Offset() const { return FDropped + (FP - FBase); }
    // A token of a tag head runs to the window's end while the source may
    // have more: it may go on there, so nothing is made of it (nor counted
    // against the bound) before the head is read again with more text.
    bool CutShort() const { return FP >= FEnd && FSource && !FExhausted; }
    // A step read from AStart to FP is longer than a step taken from a
    // source may be.
    bool TooLong(const char16_t* AStart) const { return FSource && FP - AStart > FMaxStep; }
    // Whether AMore bytes beside those held pass the cost bound; the first
    // time they do, the reading is marked to stop. Bytes within it are
    // reserved first where the bound asks for that (which may wait).
    bool PassesBound(int64_t AMore)
    {
        if (!FBound)
            return false;
        const int64_t bytes = FHeld + AMore;
        if (bytes <= FBound->BytesPerCodeUnit * int64_t(Offset()) + FBound->Allowance) {
            if (FBound->MaxBytes >= 0 && bytes > FBound->MaxBytes && FBound->Extend)
                FBound->MaxBytes = std::max(FBound->MaxBytes, FBound->Extend(bytes));
            if (FBound->MaxBytes < 0 || bytes <= FBound->MaxBytes) {
                Reserve(bytes);
                FBound->PeakChecked = std::max(FBound->PeakChecked, bytes);
                return false;
            }
        }
        FTooCostly = true;
        FBound->HeldBytes = bytes;
        FBound->ReadCodeUnits = Offset();
        return true;
    }

    // Reserves, where the bound asks for that, ADocument bytes of the
    // document and what the window takes beside them.
    void Reserve(int64_t ADocument)
    {
        const int64_t bytes = ADocument + FWindowCost;
        if (bytes > FReserved && FBound->Reserve)
            FReserved = std::max(bytes, FBound->Reserve(bytes));
    }
    // The window is to hold ACodeUnits: what it takes counts as held by the
    // reading (reserved before the window grows), though not against the
    // bound of the document (a step is bounded by its length).
    void ReserveWindow(qsizetype ACodeUnits)
    {
        if (!FBound || KnotTextCost(ACodeUnits) <= FWindowCost)
            return;
        FWindowCost = KnotTextCost(ACodeUnits);
        Reserve(FHeld);
    }

public:
    // Tells the bound what the document holds at the end of a reading that
    // did not stop at it.
    void ReportHeld()
    {
        if (FBound && !FTooCostly) {
            FBound->HeldBytes = FHeld;
            FBound->ReadCodeUnits = Offset();
        }
    }

private:
    enum THeadResult { hrFailed, hrClosed, hrOpen };

    void SkipBlanks(const char16_t*& p) const;
    THeadResult ReadHead(TKnot* AKnot);
    bool ReadValue(TKnotParam* AParam);
    int MatchClosingTag(const QString& AName);
    // The name's one entry of the document: made (and its cost added to
    // ACost) the first time the name is read.
    TKnotName* CachedName(const char16_t* AStart, qsizetype ALength, int64_t& ACost);
    // The slot of FNames a name of AHash (KnotNameHash) and ALength code
    // units is found in.
    static size_t NameSlot(uint32_t AHash, qsizetype ALength)
    {
        return (AHash ^ (uint32_t(ALength) * 0x9E3779B1u) >> 24) & 255;
    }
    // Takes back what the last tag head made in the caches (names, slots of
    // values), before it is read again with more text: a head read twice
    // makes and counts what it holds once, as it would have been read in
    // one piece, so that the count of a text never depends on where its
    // pieces break. A name or value cut short by the window's end is not
    // kept either.
    void TakeBackHead();
    // Sink children are read as pieces (values lent, each child counted
    // alone), not counted as a whole reading.
    bool InPieces() const { return FSink && !FCountOnly; }
    // ASlots: 1024 of them. Adds to ACost (when given) what a text made
    // anew takes.
    QString ShortValue(const char16_t* AStart, qsizetype ALength, QString* ASlots, int64_t* ACost);
    // An attribute appended to AKnot: one given back earlier, else a new one.
    TKnotParam* NewParam(TKnot* AKnot, TKnotName* AName);
    // A child of the root for the sink: the one handed over last, emptied,
    // else a new one.
    TOwnedPtr<TKnot> NewSinkChild();
    // Takes back a child the sink is done with (its attributes too), so
    // that the next one costs no allocation.
    void Recycle(TOwnedPtr<TKnot> AKnot);

    const char16_t* FP;
    const char16_t* FEnd;
    // The start of the text or window, and the code units dropped before it.
    const char16_t* FBase;
    qsizetype FDropped = 0;
    const TKnotTextSource* FSource = nullptr;
    // Takes the root's children one by one instead of the root.
    const TKnotChildSink* FSink = nullptr;
    // The longest step taken from the source (KnotStepBound when reading began).
    qsizetype FMaxStep = KnotMaxStepLength;
    bool FExhausted = false;
    QString FWindow;
    // The cost bound (nullptr: none), the bytes counted for what is held
    // (with a sink: the root and the child being read), how far they may go
    // as the bound's Reserve answered, what the root holds, and those of
    // the head being read.
    TKnotCostBound* FBound = nullptr;
    int64_t FHeld = 0;
    int64_t FReserved = 0;
    // What the window takes at its largest (as reserved).
    int64_t FWindowCost = 0;
    int64_t FRootHeld = 0;
    int64_t FHeadCost = 0;
    // What the names made for the head being read take (they stay made
    // for the whole document, also once a child is handed over).
    int64_t FHeadNameCost = 0;
    bool FTooCostly = false;
    // Counts as a whole reading without keeping the children (CountKnotReading).
    bool FCountOnly = false;
    // With a sink, once the root's head is read: plain values are lent
    // (TKnotParam::Lent), referring to the window, until the child that
    // holds them is handed over; a field that parses one (a number, a date)
    // takes it from there, and only what is read as a QString is made as a
    // string (PlainValue). FLentParams holds those lent since; they are
    // made as strings before the window moves (once a piece of the source).
    bool FLend = false;
    std::vector<TKnotParam*> FLentParams;
    // Names repeat in a document: each is made once, whatever it starts
    // with, and held by the index (keyed on its whole text) until the
    // reading ends; the slots (not owning) find the names read last without
    // a look-up in the index.
    QHash<QStringView, TKnotName*> FNameIndex;
    TKnotName* FNames[256] = {};
    // What the head being read made: names added to the index, and value
    // slots filled with the text they held before (TakeBackHead).
    std::vector<TKnotName*> FHeadNames;
    std::vector<std::pair<QString*, QString>> FHeadSlots;
    bool FReadingHead = false;
    // Short values repeat too (flags, states, dates): one shared copy per
    // slot saves an allocation each.
    QString FValues[1024];
    // Longer values of a document read whole (see PlainValue), made at the
    // first: 1024 slots.
    std::unique_ptr<QString[]> FLongValues;
    // Emptied attributes (linked by FNext) and the emptied sink child.
    TKnotParam* FFreeParams = nullptr;
    TOwnedPtr<TKnot> FSpareChild;
};

TKnotParam* TKnotReader::NewParam(TKnot* AKnot, TKnotName* AName)
{
    TKnotParam* param = FFreeParams;
    if (!param)
        return new TKnotParam(AKnot, AName);
    FFreeParams = param->FNext;
    // Records of a file mostly name the same attributes in the same order:
    // the one given back holds this name already.
    param->SetNameEntry(AName);
    AKnot->AppendParam(param);
    return param;
}

TOwnedPtr<TKnot> TKnotReader::NewSinkChild()
{
    if (FSpareChild)
        return std::move(FSpareChild);
    return New<TKnot>();
}

void TKnotReader::Recycle(TOwnedPtr<TKnot> AKnot)
{
    // Given back in their order ahead of the others, so that the next
    // element takes them in the order this one had them (see NewParam).
    TKnotParam* first = AKnot->FFirstParam;
    TKnotParam* last = AKnot->FLastParam;
    AKnot->FFirstParam = nullptr;
    AKnot->FLastParam = nullptr;
    for (TKnotParam* param = first; param; param = param->FNext) {
        param->ClearValue();
        param->SetProcessed(false);
        param->FKnot = nullptr;
    }
    if (last) {
        last->FNext = FFreeParams;
        FFreeParams = first;
    }
    // As New<TKnot>() made it.
    AKnot->Clear();
    AKnot->FTreeStyle = {};
    FSpareChild = std::move(AKnot);
}

// Values up to this length are looked up in the cache of shared copies.
constexpr qsizetype kShortValueLength = 12;
// Values up to this length of a document read whole are looked up in a
// cache of their own.
constexpr qsizetype kSharedValueLength = 64;

bool TKnotReader::More(const char16_t*& AKeep)
{
    if (!FSource || FExhausted)
        return false;
    const auto* base = reinterpret_cast<const char16_t*>(FWindow.constData());
    const qsizetype keep = AKeep - base;
    const qsizetype at = FP - base;
    for (TKnotParam* param : FLentParams) {
        if (!param->Lent())
            continue;
        // Made for the child being read: counted with it when it was read.
        param->FStringValue = PlainValue(
            reinterpret_cast<const char16_t*>(param->FStringValue.constData()), param->FStringValue.size());
        param->FLender = nullptr;
    }
    FLentParams.clear();
    // What lies before AKeep goes first, so that only the kept text moves
    // (the window keeps its memory for the text that comes).
    FWindow.remove(0, keep);
    FDropped += keep;
    const qsizetype size = FWindow.size();
    // What is kept is read again: ask for at least as much again, so that
    // a long step costs a bounded number of readings, but not for more than
    // a step may take.
    const qsizetype want = std::max(kSourcePiece, std::min(size, FMaxStep + 1 - size));
    if (size + want > FWindow.capacity())
        ReserveWindow(size + want);
    bool more = true;
    while (more && FWindow.size() == size)
        more = (*FSource)(FWindow, want);
    ReserveWindow(FWindow.capacity());
    FExhausted = !more;
    base = reinterpret_cast<const char16_t*>(FWindow.constData());
    FBase = base;
    AKeep = base;
    FP = base + (at - keep);
    FEnd = base + FWindow.size();
    return FWindow.size() != size;
}

void TKnotReader::SkipBlanks(const char16_t*& p) const
{
    const char16_t* e = FEnd;
    for (;;) {
        while (p < e && IsBlank(*p))
            ++p;
        if (e - p >= 2 && p[0] == u'<') {
            if (p[1] == u'?') {
                const char16_t* q = p + 2;
                while (q + 1 < e && !(q[0] == u'?' && q[1] == u'>'))
                    ++q;
                p = q + 1 < e ? q + 2 : e;
                continue;
            }
            if (e - p >= 4 && p[1] == u'!' && p[2] == u'-' && p[3] == u'-') {
                const char16_t* q = p + 4;
                while (q + 2 < e && !(q[0] == u'-' && q[1] == u'-' && q[2] == u'>'))
                    ++q;
                p = q + 2 < e ? q + 3 : e;
                continue;
            }
        }
        return;
    }
}

TKnotName* TKnotReader::CachedName(const char16_t* AStart, qsizetype ALength, int64_t& ACost)
{
    const QStringView text(AStart, ALength);
    const uint32_t hash = KnotNameHash(text);
    TKnotName*& slot = FNames[NameSlot(hash, ALength)];
    if (slot && slot->Name.size() == ALength
        && std::char_traits<char16_t>::compare(
               reinterpret_cast<const char16_t*>(slot->Name.constData()), AStart, ALength)
            == 0)
        return slot;
    const auto found = FNameIndex.constFind(text);
    if (found != FNameIndex.constEnd()) {
        slot = *found;
        return slot;
    }
    // The index holds the one reference; the key views the name's own text.
    auto* name = new TKnotName(1, hash, text.toString());
    FNameIndex.insert(QStringView(name->Name), name);
    if (FReadingHead)
        FHeadNames.push_back(name);
    const int64_t cost = KnotNameCost(ALength);
    ACost += cost;
    FHeadNameCost += cost;
    slot = name;
    return slot;
}

void TKnotReader::TakeBackHead()
{
    for (auto it = FHeadSlots.rbegin(); it != FHeadSlots.rend(); ++it)
        *it->first = std::move(it->second);
    FHeadSlots.clear();
    for (auto it = FHeadNames.rbegin(); it != FHeadNames.rend(); ++it) {
        TKnotName* name = *it;
        // A name is only ever held by its own slot (not all 256 looked at).
        TKnotName*& slot = FNames[NameSlot(name->Hash, name->Name.size())];
        if (slot == name)
            slot = nullptr;
        FNameIndex.remove(QStringView(name->Name));
        ReleaseKnotName(name);
    }
    FHeadNames.clear();
}

namespace {

// A value of four or more characters that starts like a number (an amount,
// a date) is mostly parsed by its field and dropped: while a table file's
// records are read, such values skip the cache of short values, where they
// would push out the texts that repeat (references, states) and cost a
// look-up that rarely hits; freed at once, their memory serves the next
// one. Shorter ones (flags "0" and "1", small counts) repeat and stay.
bool LooksNumeric(const char16_t* AStart, qsizetype ALength)
{
    return ALength >= 4 && ((AStart[0] >= u'0' && AStart[0] <= u'9') || AStart[0] == u'-');
}

} // namespace

QString TKnotReader::PlainValue(const char16_t* AStart, qsizetype ALength, int64_t* ACost)
{
    if (ALength <= kShortValueLength && !(InPieces() && LooksNumeric(AStart, ALength)))
        return ShortValue(AStart, ALength, FValues, ACost);
    // A document held whole (a transaction of many records) repeats longer
    // texts too (addresses, issuers of documents, notes): a shared copy
    // saves a string each, where a held document costs most.
    if (!InPieces() && ALength <= kSharedValueLength) {
        if (!FLongValues)
            FLongValues = std::make_unique<QString[]>(1024);
        return ShortValue(AStart, ALength, FLongValues.get(), ACost);
    }
    if (ACost)
        *ACost += KnotTextCost(ALength);
    return QString(reinterpret_cast<const QChar*>(AStart), ALength);
}

namespace {

QString LentValueText(TKnotReader* AReader, const QString& AValue)
{
    return AReader->PlainValue(reinterpret_cast<const char16_t*>(AValue.constData()), AValue.size());
}

} // namespace

QString TKnotReader::ShortValue(const char16_t* AStart, qsizetype ALength, QString* ASlots, int64_t* ACost)
{
    uint32_t h = 2166136261u;
    for (qsizetype i = 0; i < ALength; ++i)
        h = (h ^ AStart[i]) * 16777619u;
    QString& slot = ASlots[(h ^ (h >> 15)) & 1023];
    if (slot.size() != ALength
        || std::char_traits<char16_t>::compare(
               reinterpret_cast<const char16_t*>(slot.constData()), AStart, ALength)
            != 0) {
        QString made(reinterpret_cast<const QChar*>(AStart), ALength);
        if (FReadingHead)
            FHeadSlots.emplace_back(&slot, std::move(slot));
        slot = std::move(made);
        if (ACost)
            *ACost += KnotTextCost(ALength);
    }
    return slot;
}

// A tag head from "<" to ">" or "/>".
TKnotReader::THeadResult TKnotReader::ReadHead(TKnot* AKnot)
{
    FHeadNames.clear();
    FHeadSlots.clear();
    FReadingHead = true;
    const auto headRead = qScopeGuard([this] { FReadingHead = false; });
    FHeadNameCost = 0;
    FHeadCost = KnotElementCost;
    if (PassesBound(FHeadCost))
        return hrFailed;
    ++FP;
    SkipBlanks();
    if (AtEnd() || Current() == u'<')
        return hrFailed;
    const char16_t* start = FP;
    while (FP < FEnd && !IsTokenDelimiter(*FP))
        ++FP;
    if (FP == start || CutShort())
        return hrFailed;
    {
        const qsizetype len = FP - start;
        // a name written back would start a comment or an instruction
        if (*start == u'?' || (len >= 3 && start[0] == u'!' && start[1] == u'-' && start[2] == u'-'))
            return hrFailed;
        AKnot->FName = CachedName(start, len, FHeadCost)->Name;
    }
    for (;;) {
        if (AtEnd())
            return hrFailed;
        const char16_t c = Current();
        if (c == u'/') {
            ++FP;
            SkipBlanks();
            if (AtEnd() || Current() != u'>')
                return hrFailed;
            ++FP;
            return PassesBound(FHeadCost) ? hrFailed : hrClosed;
        }
        if (c == u'>') {
            ++FP;
            return PassesBound(FHeadCost) ? hrFailed : hrOpen;
        }
        if (c == u'<')
            return hrFailed;
        // any other character ends the token and is stepped over
        ++FP;
        SkipBlanks();
        if (AtEnd() || Current() == u'<')
            return hrFailed;
        start = FP;
        while (FP < FEnd && !IsTokenDelimiter(*FP))
            ++FP;
        if (FP == start)
            continue; // nothing to name: the character is stepped over
        if (CutShort())
            return hrFailed;
        const qsizetype len = FP - start;
        FHeadCost += KnotAttributeCost;
        TKnotName* name = CachedName(start, len, FHeadCost);
        if (PassesBound(FHeadCost))
            return hrFailed;
        TKnotParam* param = NewParam(AKnot, name);
        if (FP < FEnd && *FP == u'=') {
            ++FP;
            if (!ReadValue(param))
                return hrFailed;
        }
    }
}

// The value after "=": up to a blank, "/" or ">" outside double quotes.
// What a value made takes counts to the head's cost, and one that would
// pass the bound is not made (the answer is false).
bool TKnotReader::ReadValue(TKnotParam* AParam)
{
    const char16_t* start = FP;
    bool inQuotes = false;
    int quotes = 0;
    int amps = 0;
    while (FP < FEnd) {
        const char16_t c = *FP;
        if (c == u'"') {
            inQuotes = !inQuotes;
            ++quotes;
        } else if (c == u'&') {
            ++amps;
        } else if (!inQuotes && (IsBlank(c) || c == u'/' || c == u'>')) {
            break;
        }
        ++FP;
    }
    if (inQuotes || CutShort())
        return false;
    qsizetype len = FP - start;
    if (len == 0)
        return true; // an attribute without value
    if (len >= 2 && start[0] == u'"' && start[len - 1] == u'"') {
        ++start;
        len -= 2;
        quotes -= 2;
    }
    QString value;
    if (PassesBound(FHeadCost + KnotTextCost(len)))
        return false;
    if (FLend && quotes == 0 && amps == 0) {
        // Counted as made whole (as it is made once the window moves on, or
        // not at all), wherever the pieces of the text break.
        FHeadCost += KnotTextCost(len);
    }
    if (quotes != 0 || amps != 0) {
        value = TXmlCodeWriter::XmlStringToString(
            QString(reinterpret_cast<const QChar*>(start), len), quotes, amps);
        FHeadCost += KnotTextCost(value.size());
    } else if (FLend) {
        // made as a string only when read as one (LentValueText)
        AParam->SetValueMode(TKnotParamValueMode::kpvmString);
        AParam->FStringValue = QString::fromRawData(reinterpret_cast<const QChar*>(start), len);
        AParam->FLender = this;
        FLentParams.push_back(AParam);
        return true;
    } else {
        value = PlainValue(start, len, &FHeadCost);
    }
    AParam->SetValueMode(TKnotParamValueMode::kpvmString);
    AParam->FLender = nullptr;
    AParam->FStringValue = std::move(value);
    return true;
}

// At "<": 1 when the closing tag of AName follows (FP moves past its ">"),
// -1 for a closing tag of another name (or one cut at the window's end), 0
// when no closing tag follows.
int TKnotReader::MatchClosingTag(const QString& AName)
{
    const char16_t* q = FP + 1;
    SkipBlanks(q);
    // Cut at the window's end: read again with more text (not as a tag
    // head, whose reading would be counted on the way).
    if (q >= FEnd)
        return FSource && !FExhausted ? -1 : 0;
    if (*q != u'/')
        return 0;
    ++q;
    SkipBlanks(q);
    const qsizetype len = AName.size();
    if (FEnd - q > len
        && std::char_traits<char16_t>::compare(q, reinterpret_cast<const char16_t*>(AName.constData()), len)
            == 0
        && q[len] == u'>') {
        FP = q + len + 1;
        return 1;
    }
    return -1;
}

bool TKnotReader::ReadDocument(TKnot* ARoot)
{
    // A step is read again with more text when it failed or ran to the
    // window's end while the source has more.
    // AHead: the step is the tag head read last, whose names and values
    // made are taken back before it is read again.
    const auto again = [this](const char16_t*& AStart, bool AFailed, bool AHead = false) {
        if (!(AFailed || AtEnd()) || FTooCostly)
            return false;
        if (FEnd - AStart > FMaxStep)
            return false; // too long to be read again with more
        if (AHead)
            TakeBackHead();
        if (!More(AStart))
            return false;
        FP = AStart;
        return true;
    };
    THeadResult head;
    for (;;) {
        const char16_t* start = FP;
        head = ReadHead(ARoot);
        if (!again(start, head == hrFailed, true)) {
            if (TooLong(start))
                return false;
            break;
        }
        ARoot->ClearParams();
        ARoot->FName = QString();
    }
    if (head == hrFailed)
        return false;
    FHeld = FRootHeld = FHeadCost;
    if (FSink && FSink->Root)
        FSink->Root(*ARoot);
    // The root stays with the caller; the children go back to the reader.
    FLend = InPieces();
    // With a sink, the root's child being read: handed over once it is read
    // whole, or as far as it was read when the text breaks off inside it
    // (a tree would hold it so).
    TOwnedPtr<TKnot> pending;
    const auto handOver = [this, &pending] {
        // Whatever was read since the last child is handed over or freed
        // now: the window no longer needs to keep its lent values.
        FLentParams.clear();
        if (!pending)
            return;
        TOwnedPtr<TKnot> child = std::move(pending);
        FSink->Child(*child);
        Recycle(std::move(child));
        if (!FCountOnly)
            FHeld = FRootHeld;
    };
    const auto broken = [&handOver] {
        handOver();
        return false;
    };
    std::vector<TKnot*> open;
    if (head == hrOpen)
        open.push_back(ARoot);
    while (!open.empty()) {
        TKnot* knot = open.back();
        DropBlanks();
        const char16_t* step = FP;
        SkipBlanks();
        if (AtEnd()) {
            if (again(step, true))
                continue;
            return broken(); // not closed
        }
        if (Current() != u'<') {
            // a text value, up to the next "<"
            const char16_t* start = FP;
            const qsizetype lt = QStringView(start, FEnd - start).indexOf(u'<');
            if (lt < 0) {
                if (again(step, true))
                    continue;
                return broken();
            }
            FP = start + lt;
            if (TooLong(step))
                return broken();
            const char16_t* end = FP;
            while (end > start && end[-1] < 33)
                --end;
            const int64_t cost = KnotTextCost(end - start);
            if (PassesBound(cost))
                return broken();
            FHeld += cost;
            QString text(reinterpret_cast<const QChar*>(start), end - start);
            if (text.contains(u'&') || text.contains(u'"'))
                text = TXmlCodeWriter::XmlStringToString(text, -1, -1);
            if (text.isEmpty())
                return broken();
            knot->FKnotValue = std::move(text);
            continue;
        }
        const int closing = MatchClosingTag(knot->FName);
        if (closing < 0) {
            if (again(step, true))
                continue;
            return broken();
        }
        if (closing > 0) {
            open.pop_back();
            if (pending && open.size() == 1)
                handOver();
            // Whatever stands between the closing tag and the next "<" is
            // skipped, and not kept while more text is taken.
            for (;;) {
                const qsizetype lt = QStringView(FP, FEnd - FP).indexOf(u'<');
                if (lt >= 0) {
                    FP += lt;
                    break;
                }
                FP = FEnd;
                const char16_t* keep = FP;
                if (!More(keep))
                    break;
            }
            continue;
        }
        if (open.size() >= size_t(TKnot::MaxReadDepth))
            return broken();
        TOwnedPtr<TKnot> child = FSink && knot == ARoot ? NewSinkChild() : New<TKnot>();
        head = ReadHead(child.get());
        if (again(step, head == hrFailed, true))
            continue;
        if (head == hrFailed || TooLong(step))
            return broken();
        FHeld += FHeadCost;
        // The names made stay for the document, past the child.
        FRootHeld += FHeadNameCost;
        if (FSink && knot == ARoot) {
            pending = std::move(child);
            if (head == hrOpen)
                open.push_back(pending.get());
            else
                handOver();
            continue;
        }
        TKnot* adopted = knot->AdoptSub(std::move(child));
        if (head == hrOpen)
            open.push_back(adopted);
    }
    for (;;) {
        DropBlanks();
        const char16_t* step = FP;
        SkipBlanks();
        // Anything else after the document makes it malformed, whatever follows.
        if (FEnd - FP >= 4 || FEnd - step > FMaxStep)
            return false;
        if (!More(step))
            break;
        FP = step;
    }
    return AtEnd();
}

// ---------------------------------------------------------------------------
// TKnot

TKnot::~TKnot()
{
    ClearParams();
}

TOwnedPtr<TKnot> TKnot::CreateEx(const QString& AName)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetName(AName);
    return knot;
}

void TKnot::BeforeDestruction()
{
    ClearParams();
    TNode::BeforeDestruction();
}

void TKnot::Clear()
{
    FName.clear();
    FCustomExcludedStyle = {};
    FCustomIncludedStyle = {};
    ClearParams();
    ClearSub();
    FKnotValue.clear();
    FState = {};
}

void TKnot::ClearParams()
{
    TKnotParam* p = FFirstParam;
    FFirstParam = nullptr;
    FLastParam = nullptr;
    while (p) {
        TKnotParam* next = p->FNext;
        p->FKnot = nullptr; // no unlinking: the list is dropped whole
        delete p;
        p = next;
    }
}

void TKnot::AppendParam(TKnotParam* AParam)
{
    AParam->FKnot = this;
    AParam->FNext = nullptr;
    if (FLastParam)
        FLastParam->FNext = AParam;
    else
        FFirstParam = AParam;
    FLastParam = AParam;
}

void TKnot::UnlinkParam(TKnotParam* AParam)
{
    TKnotParam* previous = AParam->Previous();
    if (previous)
        previous->FNext = AParam->FNext;
    else if (FFirstParam == AParam)
        FFirstParam = AParam->FNext;
    if (FLastParam == AParam)
        FLastParam = previous;
    AParam->FNext = nullptr;
    AParam->FKnot = nullptr;
}

void TKnot::SetName(const QString& AName)
{
    if (!AName.isEmpty())
        CheckName(AName, true);
    FName = AName;
}

void TKnot::SetTreeStyle(TKnotStyles AValue)
{
    FTreeStyle = AValue;
    for (TNode* sub = FirstSub(); sub; sub = sub->NextSibling()) {
        auto* knot = dynamic_cast<TKnot*>(sub);
        if (knot && knot->FTreeStyle != AValue)
            knot->SetTreeStyle(AValue);
    }
}

void TKnot::SetDynamicChildren()
{
    FCustomIncludedStyle |= nsDynamicChildren;
}

void TKnot::LocationChanged()
{
    TNode::LocationChanged();
    if (auto* owner = dynamic_cast<TKnot*>(Owner()))
        SetTreeStyle(owner->FTreeStyle);
}

TKnot* TKnot::Processed(TNode* ANode)
{
    auto* knot = dynamic_cast<TKnot*>(ANode);
    if (knot)
        knot->FState |= ksProcessed;
    return knot;
}

TKnot* TKnot::AddKnot(const QString& AName)
{
    CheckName(AName, true);
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->FName = AName;
    return Processed(AdoptSub(std::move(knot)));
}

TKnot* TKnot::FindKnot(QStringView AName)
{
    for (TNode* sub = FirstSub(); sub; sub = sub->NextSibling()) {
        auto* knot = dynamic_cast<TKnot*>(sub);
        if (knot && knot->FName == AName)
            return Processed(knot);
    }
    return nullptr;
}

TKnot* TKnot::GetKnot(const QString& AName)
{
    TKnot* knot = FindKnot(AName);
    return knot ? knot : AddKnot(AName);
}

TKnot* TKnot::FirstKnot()
{
    return Processed(FirstSub());
}

TKnot* TKnot::LastKnot()
{
    return Processed(LastSub());
}

TKnot* TKnot::NextSiblingKnot()
{
    return Processed(NextSibling());
}

TKnot* TKnot::PreviousSiblingKnot()
{
    return Processed(PreviousSibling());
}

TKnot* TKnot::OwnerKnot()
{
    return Processed(Owner());
}

void TKnot::SetOwnerKnot(TKnot* AValue)
{
    SetLocation(AValue, nullptr);
}

TKnotParam* TKnot::FindParam(QStringView AName) const
{
    const uint32_t hash = KnotNameHash(AName);
    for (TKnotParam* p = FFirstParam; p; p = p->FNext) {
        if (p->NameHash() == hash && p->Name() == AName) {
            p->SetProcessed(true);
            return p;
        }
    }
    return nullptr;
}

bool TKnot::HasParam(QStringView AName) const
{
    return FindParam(AName) != nullptr;
}

bool TKnot::FoundValue(QStringView AName, QString& AValue) const
{
    if (TKnotParam* p = FindParam(AName)) {
        AValue = p->GetStringValue();
        return true;
    }
    AValue.clear();
    return false;
}

bool TKnot::FoundValue(QStringView AName, QStringView& AValue, QString& AHexText) const
{
    if (TKnotParam* p = FindParam(AName)) {
        AValue = p->StringValueView(AHexText);
        return true;
    }
    AValue = QStringView();
    return false;
}

QString TKnot::ReadStr(QStringView AName, const QString& ADefault) const
{
    TKnotParam* p = FindParam(AName);
    return p ? p->GetStringValue() : ADefault;
}

bool TKnot::ReadBool(QStringView AName, bool ADefault) const
{
    TKnotParam* p = FindParam(AName);
    if (!p)
        return ADefault;
    QString hex;
    const QStringView v = p->StringValueView(hex);
    if (v == u"1")
        return true;
    if (v == u"0")
        return false;
    return ADefault;
}

int TKnot::ReadInt(QStringView AName, int ADefault, int MinValue, int MaxValue) const
{
    QString hex;
    TKnotParam* p = FindParam(AName);
    return p ? ParseInt(p->StringValueView(hex), ADefault, MinValue, MaxValue) : ADefault;
}

double TKnot::ReadFloat(QStringView AName, double ADefault, double MinValue, double MaxValue) const
{
    QString hex;
    TKnotParam* p = FindParam(AName);
    return p ? ParseFloat(p->StringValueView(hex), ADefault, MinValue, MaxValue) : ADefault;
}

TDateTime TKnot::ReadDate(QStringView AName, TDateTime ADefault) const
{
    QString hex;
    TKnotParam* p = FindParam(AName);
    return p ? ParseDate(p->StringValueView(hex), ADefault) : ADefault;
}

TDateTime TKnot::ReadDateTime(QStringView AName, TDateTime ADefault) const
{
    QString hex;
    TKnotParam* p = FindParam(AName);
    return p ? ExtractDateTime(p->StringValueView(hex), ADefault, true, true) : ADefault;
}

TKnotParam* TKnot::WritableParam(const QString& AName)
{
    CheckName(AName, false);
    const uint32_t hash = KnotNameHash(AName);
    if (ActualStyle() & nsAllowRewriteParams) {
        for (TKnotParam* p = FFirstParam; p; p = p->FNext) {
            if (p->NameHash() == hash && p->Name() == AName)
                return p;
        }
    }
    return new TKnotParam(this, SharedKnotName(AName, hash));
}

void TKnot::WriteStr(const QString& AName, const QString& AValue)
{
    WritableParam(AName)->SetStringValue(AValue);
}

void TKnot::WriteBool(const QString& AName, bool AValue)
{
    WriteStr(AName, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TKnot::WriteInt(const QString& AName, int AValue)
{
    WriteStr(AName, QString::number(AValue));
}

void TKnot::WriteFloat(const QString& AName, double AValue)
{
    WriteStr(AName, FloatToStr(AValue, QLatin1Char('.')));
}

void TKnot::WriteDate(const QString& AName, TDateTime AValue)
{
    int y, m, d;
    DecodeDate(AValue, y, m, d);
    WriteStr(AName,
        QStringLiteral("%1.%2.%3")
            .arg(y, 4, 10, QLatin1Char('0'))
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(d, 2, 10, QLatin1Char('0')));
}

void TKnot::WriteTime(const QString& AName, TDateTime AValue, bool ASeconds)
{
    int h, n, s, ms;
    DecodeTime(AValue, h, n, s, ms);
    QString text = QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
    if (ASeconds)
        text += QStringLiteral(":%1").arg(s, 2, 10, QLatin1Char('0'));
    WriteStr(AName, text);
}

void TKnot::WriteStream(const QString& AName, QIODevice& AStream)
{
    WritableParam(AName)->SetBinaryValue(AStream);
}

bool TKnot::IsEmpty() const
{
    return !FFirstParam && !FirstSub() && FKnotValue.isEmpty();
}

bool TKnot::IsEmptyStructure() const
{
    if (FFirstParam || !FKnotValue.isEmpty())
        return false;
    if (ActualStyle() & nsDynamicChildren)
        return !FirstSub();
    for (TNode* sub = FirstSub(); sub; sub = sub->NextSibling()) {
        auto* knot = dynamic_cast<const TKnot*>(sub);
        if (!knot || !knot->IsEmptyStructure())
            return false;
    }
    return true;
}

QString TKnot::Path() const
{
    auto* owner = dynamic_cast<const TKnot*>(Owner());
    if (!owner)
        return FName;
    QString result = owner->Path() + QLatin1Char('.') + FName;
    if (owner->ActualStyle() & nsDynamicChildren)
        result += QLatin1Char('[') + QString::number(IndexInOwner() + 1) + QLatin1Char(']');
    return result;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// A text value in entity mode. The reader skips blanks before a text and
// cuts characters below 33 from its end, so a leading space and a trailing
// space or NUL are written as character references.
QString EscapeTextValue(const QString& AValue)
{
    bool needQuotes;
    QString text = TXmlCodeWriter::StringToXmlString(AValue, false, needQuotes);
    const char16_t first = AValue.front().unicode();
    const char16_t last = AValue.back().unicode();
    const bool escapeLast = last == u' ' || last == 0;
    if (first == u' ' && !(AValue.size() == 1 && escapeLast))
        text.replace(0, 1, QStringLiteral("&#32;"));
    if (escapeLast)
        text.replace(text.size() - 1, 1, last == 0 ? QStringLiteral("&#0;") : QStringLiteral("&#32;"));
    return text;
}

// Raises when the step written since AStart (a tag head, a text value: what
// the reader reads at once) passes the writer's bound.
void CheckStepWritten(const TXmlCodeWriter& AWriter, qsizetype AStart)
{
    const qsizetype length = AWriter.TextLength() - AStart;
    if (AWriter.MaxStepLength() > 0 && length > AWriter.MaxStepLength())
        throw EKnotStepTooLong(length, AWriter.MaxStepLength());
}

} // namespace

void TKnot::WriteElement(TXmlCodeWriter& AWriter) const
{
    const bool oldIndents = AWriter.UseIndents();
    const bool oldReturns = AWriter.UseReturns();
    const TKnotStyles style = ActualStyle();
    AWriter.SetUseIndents(!(style & nsNoIndents));
    AWriter.SetUseReturns(!(style & nsNoReturns));
    const qsizetype head = AWriter.TextLength();
    WriteStartAndParams(AWriter);
    if (!FirstSub() && FKnotValue.isEmpty()) {
        AWriter.EndTagAndClose();
        CheckStepWritten(AWriter, head);
    } else {
        AWriter.EndTag();
        CheckStepWritten(AWriter, head);
        WriteContent(AWriter);
        AWriter.CloseTag(FName);
    }

    AWriter.SetUseIndents(oldIndents);
    AWriter.SetUseReturns(oldReturns);
}

void TKnot::WriteStartAndParams(TXmlCodeWriter& AWriter) const
{
    const TKnotStyles style = ActualStyle();
    AWriter.BeginTag(FName);
    const bool simple = bool(style & nsSimpleEncode);
    const bool noQuotes = bool(style & nsNoCoverQuotes);
    for (const TKnotParam* p = FFirstParam; p; p = p->FNext) {
        switch (p->ValueMode()) {
        case TKnotParamValueMode::kpvmNone:
            AWriter.WriteFlag(p->Name());
            break;
        case TKnotParamValueMode::kpvmString: {
            bool needQuotes;
            const QString value = TXmlCodeWriter::StringToXmlString(p->FStringValue, simple, needQuotes);
            if (noQuotes && !needQuotes && !value.isEmpty())
                AWriter.WriteParam(p->Name(), value);
            else
                AWriter.WriteParamQuote(p->Name(), value);
            break;
        }
        case TKnotParamValueMode::kpvmBinary:
        case TKnotParamValueMode::kpvmBinaryRef: {
            const QString value = p->GetStringValue();
            if (noQuotes && !value.isEmpty())
                AWriter.WriteParam(p->Name(), value);
            else
                AWriter.WriteParamQuote(p->Name(), value);
            break;
        }
        }
    }
}

void TKnot::WriteContent(TXmlCodeWriter& AWriter) const
{
    if (!FKnotValue.isEmpty()) {
        const qsizetype text = AWriter.TextLength();
        AWriter.Write(EscapeTextValue(FKnotValue));
        CheckStepWritten(AWriter, text);
        return;
    }
    AWriter.Writeln();
    AWriter.LevelInc();
    const bool deleteEmpty = bool(ActualStyle() & nsDeleteEmptyNodes);
    for (TNode* sub = FirstSub(); sub; sub = sub->NextSibling())
        WriteContentChild(AWriter, sub, deleteEmpty);
    AWriter.LevelDec();
}

void TKnot::WriteContentChild(TXmlCodeWriter& AWriter, const TNode* ASub, bool ADeleteEmpty)
{
    auto* knot = dynamic_cast<const TKnot*>(ASub);
    if (!knot || (ADeleteEmpty && knot->IsEmptyStructure()))
        return;
    knot->WriteElement(AWriter);
    // a line break after each child, unless the next one continues the row
    const bool oldReturns = AWriter.UseReturns();
    AWriter.SetUseReturns(!(knot->ActualStyle() & nsNoReturns));
    auto* next = dynamic_cast<const TKnot*>(ASub->NextSibling());
    if (!(next && (next->ActualStyle() & nsContinueRow)))
        AWriter.Writeln();
    AWriter.SetUseReturns(oldReturns);
}

QString TKnot::AsText() const
{
    if (FName.isEmpty())
        return QString();
    TXmlCodeWriter writer;
    WriteElement(writer);
    return writer.Text();
}

void TKnot::SetAsText(const QString& AText)
{
    SetTextBuf(AText.constData(), AText.size());
}

void TKnot::SetTextBuf(const QChar* P, qsizetype ALength)
{
    TKnotReader reader(P, ALength);
    ReadText(reader);
}

void TKnot::LoadFromSource(const TKnotTextSource& ASource, TKnotCostBound* ABound)
{
    TKnotReader reader(ASource, nullptr, ABound);
    ReadText(reader);
}

void TKnot::LoadFromSource(
    const TKnotTextSource& ASource, const TKnotChildSink& ASink, TKnotCostBound* ABound)
{
    TKnotReader reader(ASource, &ASink, ABound);
    ReadText(reader);
}

TKnotStates TKnot::CountReading(const TKnotTextSource& ASource, TKnotCostBound& ABound, bool AWithSink)
{
    TKnotChildSink sink;
    sink.Child = [](TKnot&) {};
    TKnotReader reader(ASource, &sink, &ABound, !AWithSink);
    TOwnedPtr<TKnot> root = New<TKnot>();
    root->ReadText(reader);
    return root->State();
}

void TKnot::ReadText(TKnotReader& AReader)
{
    Clear();
    if (!AReader.SkipLeadingBlanks()) {
        FState |= ksInvalidStructure;
    } else if (AReader.AtEnd()) {
        if (!(FTreeStyle & nsEmptyIsValid))
            FState |= ksInvalidStructure;
    } else if (AReader.Current() != u'<' || !AReader.ReadDocument(this)) {
        FState |= ksInvalidStructure;
    }
    if (AReader.TooCostly())
        FState |= ksTooCostly;
    AReader.ReportHeld();
}

// ---------------------------------------------------------------------------
// Buffers, streams and files

void TKnot::LoadFromBuffer(QByteArrayView ABuffer, TTextEncoding AEncoding, bool AContainsEncodingPreamble)
{
    const QString text = DecodeTextBuffer(ABuffer, AEncoding, AContainsEncodingPreamble);
    SetTextBuf(text.constData(), text.size());
}

void TKnot::LoadFromStream(QIODevice& AStream, TTextEncoding AEncoding, bool AStreamContainsEncodingPreamble)
{
    const QByteArray bytes = AStream.readAll();
    LoadFromBuffer(bytes, AEncoding, AStreamContainsEncodingPreamble);
}

void TKnot::LoadFromFile(
    const QString& AFileName, TTextEncoding AEncoding, bool AFileContainsEncodingPreamble)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(AFileName))
            throw Exception(FormatLocalizedString(SFileNotFound, { AFileName }));
        throw Exception(FormatPickedString(SCannotOpenFile, { ShownPath(AFileName), file.errorString() }));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(FormatPickedString(SCannotReadFile, { ShownPath(AFileName), file.errorString() }));
    LoadFromBuffer(bytes, AEncoding, AFileContainsEncodingPreamble);
}

void TKnot::LoadFromFile(const QString& AFileName, const TKnotChildSink& ASink, TTextEncoding AEncoding)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(AFileName))
            throw Exception(FormatLocalizedString(SFileNotFound, { AFileName }));
        throw Exception(FormatPickedString(SCannotOpenFile, { ShownPath(AFileName), file.errorString() }));
    }
    // The bytes read at a time: the text held beside the document is about
    // a piece and the part of the last one not read yet.
    constexpr qsizetype kFilePiece = 256 * 1024;
    TTextPieces pieces(AEncoding);
    QByteArray buffer(kFilePiece, Qt::Uninitialized);
    LoadFromSource(
        [&](QString& AText, qsizetype AMax) {
            const qint64 got = file.read(buffer.data(), std::clamp<qsizetype>(AMax, 4096, kFilePiece));
            if (got < 0)
                throw Exception(
                    FormatPickedString(SCannotReadFile, { ShownPath(AFileName), file.errorString() }));
            const bool last = got == 0;
            pieces.Append(QByteArrayView(buffer.constData(), qsizetype(got)), last, AText);
            return !last;
        },
        ASink);
}

namespace {

// A writer that hands its finished lines, encoded, to a stream while the
// document is written: a large document (an import's transaction) is never
// held whole as lines and text beside its elements.
class TStreamingXmlCodeWriter final : public TXmlCodeWriter
{
public:
    // The text is a file's, which its reader takes piece by piece: no step
    // is written that the reader would refuse.
    TStreamingXmlCodeWriter(QIODevice& AStream, TTextEncoding AEncoding)
        : FStream(AStream)
        , FEncoding(AEncoding)
    {
        SetMaxStepLength(KnotStepBound());
    }
    void WriteText(QStringView S) override
    {
        // Only the last line is ever written to: the others are finished.
        if (Strings().size() > kFlushLines)
            Flush(Strings().size() - 1);
        TXmlCodeWriter::WriteText(S);
    }
    // Writes the lines left.
    void Finish() { Flush(Strings().size()); }

private:
    static constexpr qsizetype kFlushLines = 1024;

    // Writes the first ACount lines, each followed by CR LF, and drops them.
    void Flush(qsizetype ACount)
    {
        QStringList& lines = Strings();
        qsizetype size = 0;
        for (qsizetype i = 0; i < ACount; ++i)
            size += lines[i].size() + 2;
        FText.clear();
        FText.reserve(size);
        for (qsizetype i = 0; i < ACount; ++i) {
            FText.append(lines[i]);
            FText.append(QLatin1String("\r\n"));
        }
        lines.erase(lines.begin(), lines.begin() + ACount);
        Write(EncodeText(FText, FEncoding));
    }
    void Write(const QByteArray& ABytes)
    {
        if (FStream.write(ABytes) != ABytes.size())
            throw Exception(QStringLiteral("Stream write error"));
    }

    QIODevice& FStream;
    TTextEncoding FEncoding;
    QString FText;
};

} // namespace

struct TKnotStreamWriter::TState
{
    TState(QIODevice& AStream, TTextEncoding AEncoding)
        : Stream(AStream)
        , Writer(AStream, AEncoding)
    {
    }
    QIODevice& Stream;
    TStreamingXmlCodeWriter Writer;
    QByteArray Preamble;
    bool Started = false;
    // The writer's settings before the root's start, given back at its end.
    bool OldIndents = false;
    bool OldReturns = false;
};

TKnotStreamWriter::TKnotStreamWriter(QIODevice& AStream, TTextEncoding AEncoding, bool AWriteEncodingPreamble)
    : FState(std::make_unique<TState>(AStream, AEncoding))
{
    if (AWriteEncodingPreamble)
        FState->Preamble = TextEncodingPreamble(AEncoding);
}

TKnotStreamWriter::~TKnotStreamWriter() = default;

void TKnotStreamWriter::Start(const TKnot& ARoot)
{
    if (!FState->Preamble.isEmpty()) {
        if (FState->Stream.write(FState->Preamble) != FState->Preamble.size())
            throw Exception(QStringLiteral("Stream write error"));
        FState->Preamble.clear();
    }
    // As WriteElement and WriteContent begin an element with children.
    TXmlCodeWriter& writer = FState->Writer;
    FState->OldIndents = writer.UseIndents();
    FState->OldReturns = writer.UseReturns();
    const TKnotStyles style = ARoot.ActualStyle();
    writer.SetUseIndents(!(style & nsNoIndents));
    writer.SetUseReturns(!(style & nsNoReturns));
    const qsizetype head = writer.TextLength();
    ARoot.WriteStartAndParams(writer);
    writer.EndTag();
    CheckStepWritten(writer, head);
    writer.Writeln();
    writer.LevelInc();
    FState->Started = true;
}

void TKnotStreamWriter::WriteLeadingChildren(TKnot& ARoot)
{
    if (ARoot.FName.isEmpty() || !ARoot.FKnotValue.isEmpty())
        throw Exception(QStringLiteral("TKnotStreamWriter: a root without name or with a text value"));
    TNode* sub = ARoot.FirstSub();
    if (!sub || !sub->NextSibling())
        return;
    if (!FState->Started)
        Start(ARoot);
    const bool deleteEmpty = bool(ARoot.ActualStyle() & nsDeleteEmptyNodes);
    while (sub && sub->NextSibling()) {
        TKnot::WriteContentChild(FState->Writer, sub, deleteEmpty);
        TNode* next = sub->NextSibling();
        FreeObject(sub);
        sub = next;
    }
}

void TKnotStreamWriter::Finish(const TKnot& ARoot)
{
    TStreamingXmlCodeWriter& writer = FState->Writer;
    if (!FState->Started) {
        if (!FState->Preamble.isEmpty()) {
            if (FState->Stream.write(FState->Preamble) != FState->Preamble.size())
                throw Exception(QStringLiteral("Stream write error"));
            FState->Preamble.clear();
        }
        if (!ARoot.FName.isEmpty())
            ARoot.WriteElement(writer);
        writer.Finish();
        return;
    }
    const bool deleteEmpty = bool(ARoot.ActualStyle() & nsDeleteEmptyNodes);
    for (TNode* sub = ARoot.FirstSub(); sub; sub = sub->NextSibling())
        TKnot::WriteContentChild(writer, sub, deleteEmpty);
    writer.LevelDec();
    writer.CloseTag(ARoot.FName);
    writer.SetUseIndents(FState->OldIndents);
    writer.SetUseReturns(FState->OldReturns);
    writer.Finish();
}

void TKnot::SaveToStream(
    QIODevice& AStream, TTextEncoding AEncoding, bool AWriteEncodingPreamble, bool AClearSelf)
{
    if (AWriteEncodingPreamble) {
        const QByteArray preamble = TextEncodingPreamble(AEncoding);
        if (AStream.write(preamble) != preamble.size())
            throw Exception(QStringLiteral("Stream write error"));
    }
    if (!FName.isEmpty()) {
        TStreamingXmlCodeWriter writer(AStream, AEncoding);
        WriteElement(writer);
        writer.Finish();
    }
    if (AClearSelf)
        Clear();
}

void TKnot::SaveToFile(const QString& AFileName, TTextEncoding AEncoding, bool AWriteEncodingPreamble) const
{
    QByteArray bytes;
    if (AWriteEncodingPreamble)
        bytes = TextEncodingPreamble(AEncoding);
    bytes += EncodeText(AsText(), AEncoding);
    // Exports carry the users' and guests' data: private (0600) from the
    // first byte, whatever the umask or the mode of a file replaced.
    try {
        DefaultFileSystem().WriteFileAtomic(AFileName, bytes, PrivateFileMode, false);
    } catch (const std::exception& e) {
        throw Exception(FormatPickedString(SCannotWriteFile, { ShownPath(AFileName), ExceptionMessage(e) }));
    }
}

// ---------------------------------------------------------------------------
// Conversions

int TKnot::ParseInt(QStringView AText, int ADefault, int MinValue, int MaxValue)
{
    const qsizetype n = AText.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (AText[i] == u'-' || AText[i] == u'+')) {
        negative = AText[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && AText[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && AText[i] == u'0' && (AText[i + 1] == u'x' || AText[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return ADefault;
    // decimal: at most 2^31 (for the negative end); hexadecimal: 32 bits
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        uint digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return ADefault;
        value = value * (hex ? 16 : 10) + digit;
        if (value > limit)
            return ADefault;
    }
    // hexadecimal values above $7FFFFFFF stand for the negative integers of that bit pattern
    int64_t signedValue = hex ? int64_t(int32_t(uint32_t(value))) : int64_t(value);
    if (negative)
        signedValue = -signedValue;
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return ADefault;
    const int result = int(signedValue);
    if (MinValue != MaxValue && (result > MaxValue || result < MinValue))
        return ADefault;
    return result;
}

namespace {

// A well-formed number (digits, an optional point and digits, an optional
// exponent) that no double holds: one too large is the largest double (the
// 15-digit form of the largest double rounds above it), one too small is 0.
double OutOfRangeFloat(const std::string& ANumber)
{
    const size_t exponentAt = std::min(ANumber.find_first_of("eE"), ANumber.size());
    const size_t pointAt = std::min(ANumber.find('.'), exponentAt);
    const size_t first = ANumber.find_first_not_of("0.");
    if (first >= exponentAt)
        return 0;
    // The power of ten of the first significant digit.
    const int64_t leading = first < pointAt ? int64_t(pointAt - first) - 1 : -int64_t(first - pointAt);
    int64_t exponent = 0;
    size_t k = exponentAt + 1;
    const bool negative = k < ANumber.size() && ANumber[k] == '-';
    if (negative)
        ++k;
    for (; k < ANumber.size(); ++k)
        exponent = std::min<int64_t>(exponent * 10 + (ANumber[k] - '0'), 1000000);
    if (negative)
        exponent = -exponent;
    return leading + exponent > 0 ? std::numeric_limits<double>::max() : 0.0;
}

} // namespace

double TKnot::ParseFloat(QStringView AText, double ADefault, double MinValue, double MaxValue)
{
    const qsizetype n = AText.size();
    if (n == 0 || n > 4096)
        return ADefault;
    const qsizetype lastComma = AText.lastIndexOf(u',');
    std::string text;
    text.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        if (c >= 128)
            return ADefault;
        text.push_back(i == lastComma ? '.' : char(c));
    }
    // [sign] digits [. digits] [E [sign] digits], at least one mantissa digit
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t numberStart = i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return ADefault;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return ADefault;
    }
    if (i != text.size())
        return ADefault;
    // from_chars takes no "+" in the exponent
    std::string number;
    number.reserve(text.size());
    for (size_t k = numberStart; k < text.size(); ++k) {
        if (!(text[k] == '+' && k > numberStart))
            number.push_back(text[k]);
    }
    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range && res.ptr == number.data() + number.size())
        value = OutOfRangeFloat(number);
    else if (res.ec != std::errc() || res.ptr != number.data() + number.size() || !std::isfinite(value))
        return ADefault;
    if (negative)
        value = -value;
    if (MinValue != MaxValue && (value > MaxValue || value < MinValue))
        return ADefault;
    return value;
}

TDateTime TKnot::ParseDate(QStringView AText, TDateTime ADefault)
{
    if (AText.isEmpty())
        return ADefault;
    return ExtractDateTime(AText, ADefault, true, false);
}

TDateTime TKnot::ParseTime(QStringView AText, TDateTime ADefault)
{
    if (AText.isEmpty())
        return ADefault;
    return ExtractDateTime(AText, ADefault, false, true);
}

TDateTime TKnot::ExtractDateTime(QStringView S, TDateTime ADefault, bool ADate, bool ATime)
{
    if (!ADate && !ATime)
        return ADefault;
    qsizetype pos = 0;
    // the next run of digits after skipped non-digits; false at the end or on overflow
    auto nextNumber = [&](int& AValue) {
        while (pos < S.size() && !(S[pos] >= u'0' && S[pos] <= u'9'))
            ++pos;
        if (pos >= S.size())
            return false;
        int64_t v = 0;
        while (pos < S.size() && S[pos] >= u'0' && S[pos] <= u'9') {
            v = v * 10 + (S[pos].unicode() - u'0');
            if (v > std::numeric_limits<int>::max())
                return false;
            ++pos;
        }
        AValue = int(v);
        return true;
    };
    TDateTime date = 0;
    if (ADate) {
        int y, m, d;
        if (!nextNumber(y) || !nextNumber(m) || !nextNumber(d) || !TryEncodeDate(y, m, d, date))
            return ADefault;
    }
    TDateTime time = 0;
    if (ATime) {
        int h, n, s = 0;
        if (!nextNumber(h) || !nextNumber(n))
            return ADefault;
        if (!nextNumber(s)) {
            // no further number: no seconds; a number too large fails
            if (pos < S.size())
                return ADefault;
            s = 0;
        }
        if (!TryEncodeTime(h, n, s, 0, time))
            return ADefault;
    }
    if (!ATime)
        return date;
    if (!ADate)
        return time;
    // before 1899-12-30 the time of day counts forward from the day's start
    return date >= 0 ? date + time : date - time;
}
