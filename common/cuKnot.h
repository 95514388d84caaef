// Knot documents: a tree of named elements (TKnot) with named attributes
// (TKnotParam) and text values, read from and written as a small XML subset,
// with typed reads and writes of attribute values in fixed text formats.
//
// Not thread-safe: a document is used by one thread at a time.
//
// Ownership: an element owns its attributes and, as a TNode, its children.
// A root is held by a TOwnedPtr (New<TKnot>(), TKnot::CreateEx); AddKnot and
// GetKnot hand out children the element keeps owning.
//
// Reading never raises: malformed text sets ksInvalidStructure on the
// element read into, which then holds what was read before the fault.
// Element and attribute names are checked when they are set: a name the
// reader could not read back raises EConvertError.
#pragma once

#include "common/cuDateUtils.h"
#include "common/cuNode.h"
#include "common/cuSysUtils.h"
#include "common/cuTextEncoding.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class TKnot;
class TKnotReader;
class TXmlCodeWriter;

// A source of knot text taken piece by piece: appends about AMax more code
// units (at least one while any are left) to AText and answers whether
// more may follow. Raising stops the reading (the exception leaves it).
using TKnotTextSource = std::function<bool(QString& AText, qsizetype AMax)>;

// Takes a document's top-level elements one by one while it is read, so
// that a long document is never held whole (TKnot::LoadFromSource with a
// sink): Root (may be empty) gets the root once its name and attributes are
// read, before any child; Child gets each child of the root, in order, once
// it is read whole, and the child is freed after the call. When the text
// breaks off inside a child, Child gets that child as far as it was read,
// as a whole reading would have kept it. Raising stops the reading (the
// exception leaves it).
// Child must not keep the child, its descendants or their attributes: the
// values of a child may refer to the reader's text, which moves on once
// Child returns (what it copies or reads out is its own).
struct TKnotChildSink
{
    std::function<void(TKnot& ARoot)> Root;
    std::function<void(TKnot& AChild)> Child;
};

// The longest step of a knot text taken from a source (a knot file, read
// piece by piece): a tag head with its attributes (from "<" to ">" or
// "/>"), or a text value, with the blanks and comments before it, in UTF-16
// code units: 2^27 (a value of bytes of 64 MB, written as hexadecimal).
// A longer step makes the text malformed (TKnot::LoadFromSource), and a
// knot written to a stream (TKnot::SaveToStream, TKnotStreamWriter) raises
// EKnotStepTooLong rather than write one, so that every file written reads
// back. A text given whole (SetAsText) is not bounded.
constexpr qsizetype KnotMaxStepLength = qsizetype(1) << 27;
// The bound in force, read and written alike: KnotMaxStepLength unless
// SetKnotStepBound set another.
qsizetype KnotStepBound();
// Sets the bound (tests write a step a little past a small one); 0 restores
// KnotMaxStepLength. Set it while no knot is read or written.
void SetKnotStepBound(qsizetype ALength);

// A knot written to a stream would hold a step longer than KnotStepBound():
// the writing stops there, and what the stream got is no whole text.
class EKnotStepTooLong : public EInOutError
{
public:
    EKnotStepTooLong(qsizetype ALength, qsizetype ABound);
    QString ClassName() const override { return QStringLiteral("EKnotStepTooLong"); }
    // The step's length and the bound, in UTF-16 code units.
    qsizetype Length() const { return FLength; }
    qsizetype Bound() const { return FBound; }

private:
    qsizetype FLength;
    qsizetype FBound;
};

// A bound on the memory a document read from a source may take: at most
// BytesPerCodeUnit bytes for each code unit of text read so far and
// Allowance bytes beside, and never more than MaxBytes (a bound of the
// whole document, whatever its text: below 0, none). The reader counts what
// it keeps: KnotElementCost bytes for an element, KnotAttributeCost for an
// attribute, KnotNameCost for each name it makes (once a document: names
// and short values repeat, and one made copy serves them all) and
// KnotTextCost for each text value and attribute value it makes; with a
// sink, the root, the names made and the child being read, each value of
// the child counted as made (a value lent from the text counts what its
// string takes). The count of a document read whole or with a sink is that
// of its text alone, wherever the pieces of the source break and whatever
// the sink reads (TKnot::CountReading counts it without the document). Before
// a value is made it is checked at its length as written (escapes and all,
// as its text is copied to be decoded), so a reading may check more than
// the document holds at its end: PeakChecked tells the most ever checked
// against the bound, and a text passes every reading of the same bound
// only if its PeakChecked does. Past the bound the reading stops as on
// malformed text, the element read into gets ksTooCostly beside
// ksInvalidStructure, and HeldBytes (with what would have passed it) and
// ReadCodeUnits tell where it stopped; a reading that ends otherwise leaves
// there what the document holds at its end and the code units read. An
// Allowance below 0: no bound. Extend (may be empty) is asked when the
// bytes would pass MaxBytes, within the bound by the text, with the bytes
// they come to, and answers how far MaxBytes may now go (they pass if that
// is at least as far; MaxBytes keeps the answer); raising stops the reading
// (the exception leaves it). Reserve (may be empty) is asked before the
// bytes held first pass what it answered last (0 at first) with the bytes
// they will come to, the text window the reader holds beside the document
// counted in (the window is no part of the bound: a step is bounded by its
// length), and answers how far they may now go (at least that far): it may
// wait, and raising stops the reading (the exception leaves it).
struct TKnotCostBound
{
    int64_t BytesPerCodeUnit = 0;
    int64_t Allowance = -1;
    int64_t MaxBytes = -1;
    std::function<int64_t(int64_t ABytes)> Extend;
    std::function<int64_t(int64_t ABytes)> Reserve;
    int64_t HeldBytes = 0;
    int64_t ReadCodeUnits = 0;
    int64_t PeakChecked = 0;
};
enum TKnotStyle : uint {
    nsDynamicChildren = 1u << 0,
    nsAllowRewriteParams = 1u << 1,
    nsDeleteEmptyNodes = 1u << 2,
    nsNoCoverQuotes = 1u << 3,
    nsNoIndents = 1u << 4,
    nsNoReturns = 1u << 5,
    nsContinueRow = 1u << 6,
    nsSimpleEncode = 1u << 7,
    nsSharpColorValues = 1u << 8,
    nsNoNiceColors = 1u << 9,
    nsEmptyIsValid = 1u << 10,
};
Q_DECLARE_FLAGS(TKnotStyles, TKnotStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKnotStyles)

enum TKnotState : uint {
    ksProcessed = 1u << 0,
    ksInvalidStructure = 1u << 1,
    // The reading stopped at its TKnotCostBound.
    ksTooCostly = 1u << 2,
};
Q_DECLARE_FLAGS(TKnotStates, TKnotState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKnotStates)

enum class TKnotParamValueMode : uint8_t {
    kpvmNone, // no value: a flag attribute
    kpvmString, // a text
    kpvmBinary, // bytes the attribute owns
    kpvmBinaryRef, // bytes the attribute does not own
};

// The hash of an attribute name: h = 0, then for each of the first eight
// UTF-16 code units c: h = (h rotated left by 2 bits) XOR c.
uint32_t KnotNameHash(QStringView AName);

// Whether a text can be an element or attribute name that the reader reads
// back: not empty, none of TAB, LF, CR, space, double quote, "/", "<", "=",
// ">", and (for elements) not starting a comment ("!--") or an
// instruction ("?").
bool IsValidKnotName(QStringView AName, bool AElementName);

// An attribute name with its hash, shared by the attributes that bear it
// (a document holds millions of attributes and few distinct names).
// Reference-counted: attributes of documents on different threads may
// share one.
struct TKnotName
{
    TKnotName(int ARef, uint32_t AHash, const QString& AName)
        : Ref(ARef)
        , Hash(AHash)
        , Name(AName)
    {
    }
    std::atomic<int> Ref;
    uint32_t Hash;
    QString Name;
};

// One attribute of an element.
class TKnotParam
{
public:
    // Appends a new attribute without name and value to AKnot.
    static TKnotParam* CreateNew(TKnot* AKnot);
    // Frees the attribute and takes it out of its element's list.
    ~TKnotParam();

    TKnotParam(const TKnotParam&) = delete;
    TKnotParam& operator=(const TKnotParam&) = delete;

    TKnot* Knot() const { return FKnot; }
    TKnotParam* Next() const { return FNext; }
    // Walks the element's list from its first attribute.
    TKnotParam* Previous() const;
    const QString& Name() const { return NameEntry()->Name; }
    // Raises EConvertError for a name the reader could not read back.
    void SetName(const QString& AName);
    uint32_t NameHash() const { return NameEntry()->Hash; }
    bool Processed() const { return (FNameBits & kProcessedBit) != 0; }
    void SetProcessed(bool value)
    {
        FNameBits = value ? FNameBits | kProcessedBit : FNameBits & ~kProcessedBit;
    }
    // True unless the attribute is a flag; marks it processed.
    bool HasValue();
    TKnotParamValueMode ValueMode() const
    {
        return TKnotParamValueMode((FNameBits & kModeBits) >> kModeShift);
    }
    // The element's Path, ".", the name.
    QString Path() const;

    // The text value; binary values as upper-case hexadecimal, a flag as "".
    QString GetStringValue() const;
    // The same text without a copy where the attribute holds a text: valid
    // while the value stays unchanged (a value lent by the reader: while the
    // sink has the element). A binary value is made as text into AHexText.
    QStringView StringValueView(QString& AHexText) const;
    void SetStringValue(const QString& AValue);
    // Copies the whole stream (from its start) and sets its position back to 0.
    void SetBinaryValue(QIODevice& AValue);
    void SetBinaryValue(const QByteArray& AValue);
    // Refers to bytes the attribute does not own (they must outlive it).
    void SetBinaryValueRef(const QByteArray* AValue);
    // The bytes of a binary value (empty otherwise).
    QByteArray BinaryValue() const;
    // Makes the attribute a flag without value.
    void ClearValue();

private:
    friend class TKnot;
    friend class TKnotReader;
    // Takes a reference to AName.
    TKnotParam(TKnot* AKnot, TKnotName* AName);

    static constexpr uintptr_t kProcessedBit = 1;
    static constexpr uintptr_t kModeShift = 1;
    static constexpr uintptr_t kModeBits = 6;
    static constexpr uintptr_t kFlagBits = 7;
    TKnotName* NameEntry() const { return reinterpret_cast<TKnotName*>(FNameBits & ~kFlagBits); }
    // Takes a reference to AName and gives back the one held.
    void SetNameEntry(TKnotName* AName);
    void SetValueMode(TKnotParamValueMode AMode)
    {
        FNameBits = (FNameBits & ~kModeBits) | (uintptr_t(AMode) << kModeShift);
    }
    // A text value that refers to the reader FLender's text instead of
    // owning it (see TKnotReader::ReadValue): every read that hands out a
    // QString gets the string the reader would have made.
    bool Lent() const { return ValueMode() == TKnotParamValueMode::kpvmString && FLender; }

    // Documents hold millions of attributes: each is 56 bytes, the name
    // shared and the flags kept in the name pointer's low bits.
    TKnot* FKnot = nullptr;
    TKnotParam* FNext = nullptr;
    // The TKnotName held, with Processed (bit 0) and ValueMode (bits 1-2).
    uintptr_t FNameBits = 0;
    QString FStringValue;
    union {
        // The bytes in the binary modes: owned in kpvmBinary, not in kpvmBinaryRef.
        const QByteArray* FBinaryValue = nullptr;
        // A lent text value's reader (nullptr when the text is owned).
        TKnotReader* FLender;
    };
};

// One element of a knot document.
class TKnot : public TNode
{
    friend struct ::TObjectFactory;

public:
    ~TKnot() override;
    QString ClassName() const override { return QStringLiteral("TKnot"); }

    // An element named AName (empty allowed); New<TKnot>() makes one without name.
    static TOwnedPtr<TKnot> CreateEx(const QString& AName);

    // Empties name, both custom styles, attributes, children, text value
    // and state; keeps TreeStyle.
    void Clear();
    void ClearParams();

    const QString& Name() const { return FName; }
    // Raises EConvertError for a non-empty name the reader could not read back.
    void SetName(const QString& AName);
    const QString& KnotValue() const { return FKnotValue; }
    void SetKnotValue(const QString& AValue) { FKnotValue = AValue; }

    TKnotStyles TreeStyle() const { return FTreeStyle; }
    // Sets the style on the element and its descendants; a descendant that
    // has that style already is left as it is, together with its subtree.
    void SetTreeStyle(TKnotStyles AValue);
    TKnotStyles CustomExcludedStyle() const { return FCustomExcludedStyle; }
    void SetCustomExcludedStyle(TKnotStyles AValue) { FCustomExcludedStyle = AValue; }
    TKnotStyles CustomIncludedStyle() const { return FCustomIncludedStyle; }
    void SetCustomIncludedStyle(TKnotStyles AValue) { FCustomIncludedStyle = AValue; }
    // (TreeStyle without CustomExcludedStyle) plus CustomIncludedStyle.
    TKnotStyles ActualStyle() const { return (FTreeStyle & ~FCustomExcludedStyle) | FCustomIncludedStyle; }
    // Adds nsDynamicChildren to CustomIncludedStyle.
    void SetDynamicChildren();
    TKnotStates State() const { return FState; }

    // Children. Every element handed out gets ksProcessed.
    // AddKnot raises EConvertError for a name the reader could not read back.
    TKnot* AddKnot(const QString& AName);
    TKnot* FindKnot(QStringView AName);
    TKnot* GetKnot(const QString& AName);
    TKnot* FirstKnot();
    TKnot* LastKnot();
    TKnot* NextSiblingKnot();
    TKnot* PreviousSiblingKnot();
    TKnot* OwnerKnot();
    void SetOwnerKnot(TKnot* AValue);
    TKnot* GetFirstKnot() { return FirstKnot(); }
    TKnot* GetLastKnot() { return LastKnot(); }
    TKnot* GetNextSiblingKnot() { return NextSiblingKnot(); }
    TKnot* GetPreviousSiblingKnot() { return PreviousSiblingKnot(); }

    // Attributes, in document order.
    TKnotParam* FirstParam() const { return FFirstParam; }
    TKnotParam* LastParam() const { return FLastParam; }
    // The first attribute of that name (case-sensitive), or nullptr; marks it processed.
    TKnotParam* FindParam(QStringView AName) const;
    bool HasParam(QStringView AName) const;
    // The value text (empty when absent); false when the attribute is absent.
    bool FoundValue(QStringView AName, QString& AValue) const;
    // The same as a view (see TKnotParam::StringValueView).
    bool FoundValue(QStringView AName, QStringView& AValue, QString& AHexText) const;

    // Typed reads: ADefault when the attribute is absent or does not parse.
    QString ReadStr(QStringView AName, const QString& ADefault = QString()) const;
    bool ReadBool(QStringView AName, bool ADefault) const;
    int ReadInt(QStringView AName, int ADefault, int MinValue = 0, int MaxValue = 0) const;
    double ReadFloat(QStringView AName, double ADefault, double MinValue = 0, double MaxValue = 0) const;
    TDateTime ReadDate(QStringView AName, TDateTime ADefault) const;
    TDateTime ReadDateTime(QStringView AName, TDateTime ADefault) const;

    // Typed writes: to the attribute of that name under nsAllowRewriteParams,
    // otherwise (and when there is none) to a new attribute appended.
    // Raise EConvertError for a name the reader could not read back.
    void WriteStr(const QString& AName, const QString& AValue);
    void WriteBool(const QString& AName, bool AValue);
    void WriteInt(const QString& AName, int AValue);
    void WriteFloat(const QString& AName, double AValue);
    void WriteDate(const QString& AName, TDateTime AValue);
    void WriteTime(const QString& AName, TDateTime AValue, bool ASeconds);
    // The bytes of the whole stream, written as upper-case hexadecimal.
    void WriteStream(const QString& AName, QIODevice& AStream);

    // No attributes, no children and an empty text value.
    bool IsEmpty() const;
    // No attributes, no text value and, under nsDynamicChildren, no
    // children, otherwise only children with an empty structure.
    bool IsEmptyStructure() const;

    // The name; under an owner the owner's Path, ".", the name and, when the
    // owner's actual style holds nsDynamicChildren, "[position from 1]".
    QString Path() const;

    // Text. AsText is empty when the element has no name.
    QString AsText() const;
    void SetAsText(const QString& AText);
    void SetTextBuf(const QChar* P, qsizetype ALength);
    // Reads the text piece by piece, holding only the part not read yet
    // beside the document (the result is as SetAsText of the whole text).
    // With ABound, the reading stops where the document would pass it.
    void LoadFromSource(const TKnotTextSource& ASource, TKnotCostBound* ABound = nullptr);
    // The same, handing the root's children to ASink instead of keeping
    // them: the element ends with the root's name and attributes and no
    // children; its state tells whether the text was well formed.
    void LoadFromSource(
        const TKnotTextSource& ASource, const TKnotChildSink& ASink, TKnotCostBound* ABound = nullptr);
    // What reading the text whole (LoadFromSource without a sink, with
    // ABound) counts, without keeping the document: the root's children are
    // freed once read, and ABound tells the count that reading makes
    // (HeldBytes, ReadCodeUnits, PeakChecked; the state answered has
    // ksTooCostly where it would stop at the bound, ksInvalidStructure
    // where the text is malformed). With AWithSink, what reading it with a
    // sink counts (the root's children one at a time, as a table file's
    // records are read). A count needs a bound: give an Allowance of 0 or
    // more. The count is that of the text alone, wherever its pieces break,
    // so that a writer counts what a reader will (a file checked as
    // written).
    static TKnotStates CountReading(
        const TKnotTextSource& ASource, TKnotCostBound& ABound, bool AWithSink = false);
    void LoadFromBuffer(QByteArrayView ABuffer, TTextEncoding AEncoding = TTextEncoding::teNone,
        bool AContainsEncodingPreamble = false);
    // Reads from the stream's position to its end.
    void LoadFromStream(QIODevice& AStream, TTextEncoding AEncoding = TTextEncoding::teNone,
        bool AStreamContainsEncodingPreamble = false);
    // Raises "File not found: %1" when the file does not exist, else the
    // read error.
    void LoadFromFile(const QString& AFileName, TTextEncoding AEncoding = TTextEncoding::teNone,
        bool AFileContainsEncodingPreamble = false);
    // The same read piece by piece, handing the root's children to ASink
    // as LoadFromSource does (a byte-order mark is skipped whatever
    // AEncoding; teNone: the mark chooses, and without one teAnsi).
    void LoadFromFile(const QString& AFileName, const TKnotChildSink& ASink,
        TTextEncoding AEncoding = TTextEncoding::teNone);
    void SaveToStream(QIODevice& AStream, TTextEncoding AEncoding = TTextEncoding::teUtf8,
        bool AWriteEncodingPreamble = true, bool AClearSelf = false);
    // Creates or replaces the file, mode 0600 (written under a temporary
    // name in its folder first, created with that mode).
    void SaveToFile(const QString& AFileName, TTextEncoding AEncoding = TTextEncoding::teUtf8,
        bool AWriteEncodingPreamble = true) const;
    // Writes the element and its content to the writer.
    void WriteElement(TXmlCodeWriter& AWriter) const;

    // Conversions of a text as the typed reads convert a value; an empty
    // text gives ADefault.
    static int ParseInt(QStringView AText, int ADefault, int MinValue = 0, int MaxValue = 0);
    static double ParseFloat(QStringView AText, double ADefault, double MinValue = 0, double MaxValue = 0);
    static TDateTime ParseDate(QStringView AText, TDateTime ADefault);
    static TDateTime ParseTime(QStringView AText, TDateTime ADefault);
    // Numbers taken one after the other (digits after skipped non-digits):
    // with ADate year, month, day; with ATime then hour, minute and an
    // optional second. ADefault on any failure and when neither is asked.
    static TDateTime ExtractDateTime(QStringView S, TDateTime ADefault, bool ADate, bool ATime);

    // The deepest nesting the reader accepts; deeper text is malformed.
    static constexpr int MaxReadDepth = 256;

protected:
    TKnot() = default;
    void LocationChanged() override;
    void BeforeDestruction() override;

private:
    friend class TKnotParam;
    friend class TKnotReader;
    friend class TKnotStreamWriter;

    // The start tag with the attributes (WriteElement's first part).
    void WriteStartAndParams(TXmlCodeWriter& AWriter) const;
    // One child of the content with its line end (WriteContent's step).
    static void WriteContentChild(TXmlCodeWriter& AWriter, const TNode* ASub, bool ADeleteEmpty);
    TKnotParam* WritableParam(const QString& AName);
    void AppendParam(TKnotParam* AParam);
    void UnlinkParam(TKnotParam* AParam);
    void WriteContent(TXmlCodeWriter& AWriter) const;
    TKnot* Processed(TNode* ANode);
    void ReadText(TKnotReader& AReader);

    QString FName;
    TKnotParam* FFirstParam = nullptr;
    TKnotParam* FLastParam = nullptr;
    QString FKnotValue;
    TKnotStyles FTreeStyle;
    TKnotStyles FCustomExcludedStyle;
    TKnotStyles FCustomIncludedStyle;
    TKnotStates FState;
};

// The memory of a heap block of ASize bytes with the allocator's share (a
// word of its own, rounded up to 16 bytes).
constexpr int64_t KnotHeapBlock(int64_t ASize)
{
    return (ASize + 8 + 15) / 16 * 16;
}
// What the reader counts for an element and an attribute (TKnotCostBound).
inline constexpr int64_t KnotElementCost = KnotHeapBlock(sizeof(TKnot));
inline constexpr int64_t KnotAttributeCost = KnotHeapBlock(sizeof(TKnotParam));
// The memory of a text of ALength UTF-16 code units that the reader makes
// (a string's block: its 16-byte head, the code units and a terminating
// one; none for an empty text).
constexpr int64_t KnotTextCost(int64_t ALength)
{
    return ALength > 0 ? KnotHeapBlock(16 + 2 * (ALength + 1)) : 0;
}
// What a name takes in the reader's index of the names of a document,
// beside its entry and text: a node of 24 bytes with the buckets' share as
// the index grows.
inline constexpr int64_t KnotNameIndexCost = 40;
// The memory of a name of ALength code units that the reader makes (the
// shared entry, its text and its place in the index). The reader makes each
// name of a document once, whatever it starts with.
constexpr int64_t KnotNameCost(int64_t ALength)
{
    return KnotHeapBlock(sizeof(TKnotName)) + KnotTextCost(ALength) + KnotNameIndexCost;
}

// Writes a document to a stream while children are still added to its root:
// the root's start and attributes with the first children written, each
// child freed once written, then the children left and the root's end. The
// text is the one SaveToStream writes for the whole document, as long as
// the root keeps its name, attributes, text value (none) and style from the
// first write on. A large transaction is so held as its compressed text,
// not as elements.
class TKnotStreamWriter
{
public:
    TKnotStreamWriter(QIODevice& AStream, TTextEncoding AEncoding, bool AWriteEncodingPreamble);
    ~TKnotStreamWriter();
    TKnotStreamWriter(const TKnotStreamWriter&) = delete;
    TKnotStreamWriter& operator=(const TKnotStreamWriter&) = delete;

    // Writes (the first time, after the root's start) and frees every child
    // of ARoot but the last one: a child's line end depends on the child
    // after it. ARoot must have no text value.
    void WriteLeadingChildren(TKnot& ARoot);
    // Writes the children left (kept) and the root's end; a root that was
    // never started is written whole, as SaveToStream writes it.
    void Finish(const TKnot& ARoot);

private:
    void Start(const TKnot& ARoot);

    struct TState;
    std::unique_ptr<TState> FState;
};
