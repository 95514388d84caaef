/*
 * Tests TKnot, a tree of named elements with attributes and a text value, written as XML-like text
 * and read back. The helpers at the top build trees and flatten them into pictures: Parse reads a
 * whole text, and ParsePieces feeds it through KnotTextInPieces. SinkDump reads with a
 * TKnotChildSink that receives each child of the root instead of the root keeping it, and
 * ParseDump checks that all these readings agree. The tests cover exact written forms, escaping,
 * tolerant and strict reading, styles inherited through the tree, typed values and their parsing
 * rules, and buffers, streams and files with their encodings and modes. They also cover the bounds
 * on a single read step and on what a reading may hold.
 */
#include "common/cuKnot.h"

#include "common/cuCodeWriters.h"
#include "common/cuStdRES.h"
#include "support/ActiveLanguage.h"
#include "support/KnotTestSupport.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// A compact picture of a tree: Name(params)='text'[children]; a param is
// its name, or name="value" when it has one.
QString Dump(const TKnot* AKnot)
{
    QString out = AKnot->Name();
    QStringList params;
    for (TKnotParam* p = AKnot->FirstParam(); p; p = p->Next()) {
        // An attribute with no value (kpvmNone) shows as its bare name, which keeps it apart from
        // one whose value is empty.
        if (p->ValueMode() == TKnotParamValueMode::kpvmNone)
            params << p->Name();
        else
            params << p->Name() + QStringLiteral("=\"") + p->GetStringValue() + QLatin1Char('"');
    }
    if (!params.isEmpty())
        out += QLatin1Char('(') + params.join(QLatin1Char(',')) + QLatin1Char(')');
    // The text value shows only when not empty, so an empty value and no value give the same
    // picture.
    if (!AKnot->KnotValue().isEmpty())
        out += QStringLiteral("='") + AKnot->KnotValue() + QLatin1Char('\'');
    QStringList subs;
    // Children are taken to be TKnot; the sibling links come from TNode.
    for (TNode* n = AKnot->FirstSub(); n; n = n->NextSibling())
        subs << Dump(static_cast<TKnot*>(n));
    if (!subs.isEmpty())
        out += QLatin1Char('[') + subs.join(QLatin1Char(',')) + QLatin1Char(']');
    return out;
}

// A fresh tree with the given tree style, read from the whole text at once; its State tells
// whether the text was well formed.
TOwnedPtr<TKnot> Parse(const QString& AText, TKnotStyles ATreeStyle = {})
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetTreeStyle(ATreeStyle);
    knot->SetAsText(AText);
    return knot;
}

// Stands for a malformed reading in the expected pictures.
const QString kInvalid = QStringLiteral("<invalid>");

// The text given to the reader APiece code units at a time.
TOwnedPtr<TKnot> ParsePieces(const QString& AText, qsizetype APiece, TKnotStyles ATreeStyle = {})
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    knot->SetTreeStyle(ATreeStyle);
    knot->LoadFromSource(KnotTextInPieces(AText, APiece));
    return knot;
}

QString DumpOrInvalid(const TKnot& AKnot)
{
    // A malformed reading compares as kInvalid whatever was read before the fault.
    return (AKnot.State() & ksInvalidStructure) ? kInvalid : Dump(&AKnot);
}

// The text read with a sink, APiece code units at a time: the root (which
// keeps no children) with the children handed over put back in, and "!"
// before it for a malformed text.
QString SinkDump(const QString& AText, qsizetype APiece)
{
    TOwnedPtr<TKnot> knot = New<TKnot>();
    QStringList children;
    // Counts calls of the Root callback, which may come at most once and only before any child.
    int roots = 0;
    TKnotChildSink sink;
    sink.Root = [&](TKnot& ARoot) {
        ++roots;
        EXPECT_EQ(&ARoot, knot.get());
        EXPECT_TRUE(children.isEmpty());
    };
    // Each child is flattened while the callback runs, since the reader does not keep it
    // afterwards.
    sink.Child = [&](TKnot& AChild) { children << Dump(&AChild); };
    knot->LoadFromSource(KnotTextInPieces(AText, APiece), sink);
    EXPECT_LE(roots, 1);
    EXPECT_EQ(knot->FirstSub(), nullptr);
    QString out = Dump(knot.get());
    if (!children.isEmpty())
        out += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    // The ! mark lets a malformed reading still be compared on what it handed over.
    return ((knot->State() & ksInvalidStructure) ? QStringLiteral("!") : QString()) + out;
}

// The tree read from the whole text; read piece by piece (pieces of 1, 2,
// 3 and 7 code units), it must come out the same. Read with a sink, whole
// and in pieces, the root's children come one by one and make the same
// tree, also as far as a malformed text was read.
QString ParseDump(const QString& AText)
{
    const TOwnedPtr<TKnot> tree = Parse(AText);
    const QString whole = DumpOrInvalid(*tree);
    // Pieces of 1, 2, 3 and 7 code units put piece ends inside names, entities and tags.
    for (qsizetype piece : { 1, 2, 3, 7 })
        EXPECT_EQ(DumpOrInvalid(*ParsePieces(AText, piece)), whole)
            << AText.toStdString() << " in pieces of " << piece;
    // With a sink, a malformed text must still hand over everything read before the fault, so the
    // sink readings are compared with the whole tree's picture marked with !, not with kInvalid.
    const QString kept
        = ((tree->State() & ksInvalidStructure) ? QStringLiteral("!") : QString()) + Dump(tree.get());
    // AText.size() + 1 gives the sink the whole text in a single piece.
    for (qsizetype piece : { qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), AText.size() + 1 })
        EXPECT_EQ(SinkDump(AText, piece), kept)
            << AText.toStdString() << " with a sink in pieces of " << piece;
    return whole;
}

// A small tree used by several tests: an integer attribute, a child whose value holds a blank and
// a child whose text needs escaping.
TOwnedPtr<TKnot> SettingsSample()
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Settings"));
    root->WriteInt(QStringLiteral("Version"), 2);
    root->AddKnot(QStringLiteral("Item"))->WriteStr(QStringLiteral("Name"), QStringLiteral("a b"));
    root->AddKnot(QStringLiteral("Note"))->SetKnotValue(QStringLiteral("x<y"));
    return root;
}

} // namespace

// --- writing ---------------------------------------------------------------

TEST(Knot, WritesTheSettingsSampleByteExact)
{
    TOwnedPtr<TKnot> root = SettingsSample();
    const QString expected = QStringLiteral("<Settings Version=\"2\">\r\n"
                                            "\t<Item Name=\"a b\"/>\r\n"
                                            "\t<Note>x&lt;y</Note>\r\n"
                                            "</Settings>\r\n");
    // Children are indented by one tab per level and every line ends with CRLF; an element with no
    // content closes itself with />.
    EXPECT_EQ(root->AsText(), expected);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    root->SaveToStream(buffer);
    // By default SaveToStream puts the UTF-8 byte-order mark before the UTF-8 text.
    EXPECT_EQ(buffer.data(), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());

    TOwnedPtr<TKnot> back = Parse(expected);
    EXPECT_FALSE(back->State() & ksInvalidStructure);
    // Reading back decodes &lt; to <, and the written tree is well formed.
    EXPECT_EQ(Dump(back.get()), QStringLiteral("Settings(Version=\"2\")[Item(Name=\"a b\"),Note='x<y']"));
}

// Number-like values of the elements a sink gets are lent from the reader's
// text: every way of reading them (values, typed reads, a saved copy) gives
// what a whole reading gives, and what was copied out stays right after the
// reader has moved on and is gone.
TEST(Knot, LentValuesReadAsOwnStringsDo)
{
    // The records mix dates, an unquoted negative number, leading zeros, an entity among digits,
    // an overlong number, values beyond the double range and a repeated attribute. Number-like
    // values thus take every path of the lent readings.
    const QString text
        = QStringLiteral("<T Version=\"2023.12.29\">"
                         "<R ID=\"R1\" Day=\"2023.12.29\" Neg=-12.50 Q=\"0042\" E=\"1&#50;34\" "
                         "Long=\"12345678901234567890123\" S=\"a b\" N=\"7\" F=\"1\" Stamp=\"2024.02.29 "
                         "23:59:59\" Dash=\"----\">"
                         "<Sub V=\"-9999\" W=\"1e309\"/></R>"
                         "<R Day=2024.02.29 X=\"-1e309\" Day=\"1234\">9876</R><R/></T>");
    const TOwnedPtr<TKnot> tree = Parse(text);
    ASSERT_FALSE(tree->State() & ksInvalidStructure);
    // Everything the old getters give for an element.
    const auto readings = [](TKnot& AKnot) {
        QStringList out { AKnot.AsText() };
        for (TKnotParam* p = AKnot.FirstParam(); p; p = p->Next()) {
            QString hex, found, scratch;
            QStringView view;
            const QStringView direct = p->StringValueView(hex);
            const bool has = AKnot.FoundValue(p->Name(), found);
            const bool hasView = AKnot.FoundValue(p->Name(), view, scratch);
            out << p->Name() + QLatin1Char('=') + p->GetStringValue() + QLatin1Char('|') + direct.toString()
                    + QLatin1Char('|') + found + QLatin1Char('|') + view.toString() + QLatin1Char('|')
                    + AKnot.ReadStr(p->Name()) + QLatin1Char('|')
                    + QString::number(AKnot.ReadInt(p->Name(), -5, -100000, 100000)) + QLatin1Char('|')
                    + QString::number(AKnot.ReadFloat(p->Name(), -5), 'g', 17) + QLatin1Char('|')
                    + QString::number(AKnot.ReadDate(p->Name(), -5), 'g', 17) + QLatin1Char('|')
                    + QString::number(AKnot.ReadDateTime(p->Name(), -5), 'g', 17) + QLatin1Char('|')
                    + QString::number(AKnot.ReadBool(p->Name(), true)) + QString::number(has && hasView);
        }
        return out;
    };
    QList<QStringList> expected;
    // The whole reading gives the expected lines, each child together with its own children.
    for (TKnot* child = tree->FirstKnot(); child; child = child->NextSiblingKnot()) {
        QStringList all = readings(*child);
        for (TKnot* sub = child->FirstKnot(); sub; sub = sub->NextSiblingKnot())
            all += readings(*sub);
        expected << all;
    }
    // Piece sizes from one code unit up to the whole text in one piece.
    for (const qsizetype piece : { qsizetype(1), qsizetype(3), qsizetype(7), text.size() + 1 }) {
        QList<QStringList> got;
        QStringList copiedOut;
        // Values copied out during the sink call go into kept, and must still read right after the
        // reading has ended and the reader is gone.
        TOwnedPtr<TKnot> kept = TKnot::CreateEx(QStringLiteral("Kept"));
        TKnotChildSink sink;
        sink.Child = [&](TKnot& AChild) {
            QStringList all = readings(AChild);
            for (TKnot* sub = AChild.FirstKnot(); sub; sub = sub->NextSiblingKnot())
                all += readings(*sub);
            got << all;
            copiedOut << AChild.AsText();
            for (TKnotParam* p = AChild.FirstParam(); p; p = p->Next()) {
                kept->WriteStr(p->Name(), p->GetStringValue());
                copiedOut << AChild.ReadStr(p->Name());
            }
            // Reading the child's text into a new element makes a copy while the reading goes on.
            kept->AddKnot(QStringLiteral("Copy"))->SetAsText(AChild.AsText());
            // Read at once, the first record's date is lent, not copied.
            if (piece > text.size() && got.size() == 1) {
                QString hex;
                TKnotParam* day = AChild.FindParam(u"Day");
                EXPECT_NE(day->GetStringValue().constData(), day->StringValueView(hex).data());
            }
        };
        TOwnedPtr<TKnot> root = New<TKnot>();
        root->LoadFromSource(KnotTextInPieces(text, piece), sink);
        EXPECT_FALSE(root->State() & ksInvalidStructure);
        // The root keeps its own attribute; only its children go to the sink.
        EXPECT_EQ(root->ReadStr(u"Version"), "2023.12.29");
        EXPECT_EQ(got, expected) << "in pieces of " << piece;
        // Copies made during the reading keep their text afterwards.
        QStringList wanted;
        // Copies made in the same way from the whole reading are what the sink's copies must
        // equal.
        TOwnedPtr<TKnot> wantedKept = TKnot::CreateEx(QStringLiteral("Kept"));
        for (TKnot* child = tree->FirstKnot(); child; child = child->NextSiblingKnot()) {
            wanted << child->AsText();
            for (TKnotParam* p = child->FirstParam(); p; p = p->Next()) {
                wantedKept->WriteStr(p->Name(), p->GetStringValue());
                wanted << child->ReadStr(p->Name());
            }
            wantedKept->AddKnot(QStringLiteral("Copy"))->SetAsText(child->AsText());
        }
        EXPECT_EQ(copiedOut, wanted) << "in pieces of " << piece;
        EXPECT_EQ(kept->AsText(), wantedKept->AsText()) << "in pieces of " << piece;
    }
}

// A file read piece by piece with a sink hands over the children a whole
// reading holds, also where a piece ends inside a character, in the
// encoding its byte-order mark tells (ANSI without one); a file broken off
// far past its first piece reads as malformed.
TEST(Knot, AFileReadWithASinkHandsOverTheChildrenOfAWholeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("table.xml"));
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Table"));
    root->SetDynamicChildren();
    root->WriteStr(QStringLiteral("Version"), QStringLiteral("2"));
    // Well over one piece of 256 KiB, names of every length in Cyrillic.
    for (int i = 0; i < 24000; ++i)
        root->AddKnot(QStringLiteral("Record"))
            ->WriteStr(QStringLiteral("Name"), QString(i % 7 + 1, QChar(u'ж')) + QString::number(i));
    QStringList expected;
    for (TKnot* child = root->FirstKnot(); child; child = child->NextSiblingKnot())
        expected << Dump(child);
    const std::pair<TTextEncoding, bool> encodings[] = { { TTextEncoding::teUtf8, true },
        { TTextEncoding::teUtf16LE, true }, { TTextEncoding::teAnsi, false } };
    for (const auto& [encoding, preamble] : encodings) {
        root->SaveToFile(path, encoding, preamble);
        // Each file must be larger than two pieces of 256 KiB, so the reading spans several
        // pieces.
        ASSERT_GT(QFileInfo(path).size(), 2 * 256 * 1024);
        QStringList children;
        TKnotChildSink sink;
        sink.Child = [&](TKnot& AChild) { children << Dump(&AChild); };
        TOwnedPtr<TKnot> back = New<TKnot>();
        back->LoadFromFile(path, sink);
        EXPECT_FALSE(back->State() & ksInvalidStructure) << int(encoding);
        // With a sink, the root keeps only its own attribute.
        EXPECT_EQ(Dump(back.get()), QStringLiteral("Table(Version=\"2\")")) << int(encoding);
        EXPECT_EQ(children, expected) << int(encoding);
    }
    root->SaveToFile(path);
    QByteArray bytes = ReadWholeFile(path);
    // Cutting the file just before the root's closing tag leaves all records whole but the
    // document unterminated.
    ASSERT_TRUE(WriteWholeFile(path, bytes.left(bytes.lastIndexOf("</Table>"))));
    int children = 0;
    TKnotChildSink sink;
    sink.Child = [&children](TKnot&) { ++children; };
    TOwnedPtr<TKnot> back = New<TKnot>();
    back->LoadFromFile(path, sink);
    EXPECT_TRUE(back->State() & ksInvalidStructure);
    // All 24000 children were handed over before the missing end was found.
    EXPECT_EQ(children, expected.size());

    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    try {
        back->LoadFromFile(missing, sink);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // A missing file raises the localized file-not-found message with its path.
        EXPECT_EQ(e.Message(), FormatLocalizedString(SFileNotFound, { missing }));
    }
}

// A file that cannot be read or written is said in one language: the
// interface's, from what could not be done to why.
TEST(Knot, AFileThatCannotBeReadOrWrittenIsSaidInOneLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder of this path does not exist, so a write must fail.
    const QString unwritable = dir.filePath(QStringLiteral("missing/table.xml"));
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Table"));
    struct TCase
    {
        const char* Name;
        std::function<void()> Act;
        QString English;
        QString Russian;
    };
    // Each case expects the message to start with what could not be done, quoting the path, and
    // then a reason.
    const TCase cases[] = {
        { "a read of a folder", [&] { root->LoadFromFile(folder); },
            QStringLiteral("Cannot open file \"%1\". ").arg(folder),
            QStringLiteral("Не удалось открыть файл \"%1\". ").arg(folder) },
        { "a read of a folder piece by piece", [&] { root->LoadFromFile(folder, TKnotChildSink {}); },
            QStringLiteral("Cannot open file \"%1\". ").arg(folder),
            QStringLiteral("Не удалось открыть файл \"%1\". ").arg(folder) },
        { "a write into a folder that does not exist", [&] { root->SaveToFile(unwritable); },
            QStringLiteral("Cannot write file \"%1\". ").arg(unwritable),
            QStringLiteral("Не удалось записать файл \"%1\". ").arg(unwritable) },
    };
    for (const TCase& test : cases)
        for (const uint16_t language : { LangEnglishUS, LangRussian }) {
            SCOPED_TRACE(std::string(test.Name) + (language == LangRussian ? ", in Russian" : ""));
            // Switches the interface language for this iteration only.
            const TActiveLanguage active(language);
            QString said;
            try {
                test.Act();
                ADD_FAILURE() << "nothing raised";
            } catch (const Exception& E) {
                said = E.Message();
            }
            EXPECT_TRUE(said.startsWith(language == LangRussian ? test.Russian : test.English))
                << said.toStdString();
            // The names, in quotes, left out; the reason a read of a folder
            // meets is Qt's own, translated where the program loads Qt's
            // translations.
            const QString words = QString(said).remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
            // In Russian the English word Cannot must not appear; in English no Cyrillic letter
            // may appear.
            const QRegularExpression other(
                language == LangRussian ? QStringLiteral("Cannot") : QStringLiteral("[\\x{0400}-\\x{04FF}]"));
            EXPECT_FALSE(words.contains(other)) << said.toStdString();
        }
}

// A short text read as a string from a lent value is the reader's shared
// copy, as in a whole reading: repeated texts of a table file (rooms,
// states) are held once however many records name them.
TEST(Knot, LentShortTextsAreSharedCopies)
{
    // Room38 comes quoted in one record and bare in the other, yet both readings must share one
    // string.
    const QString text
        = QStringLiteral("<T><R Room=\"Room38\" N=\"12345\"/><R Room=Room38 N=\"12345\"/></T>");
    QList<QString> rooms, numbers;
    TKnotChildSink sink;
    sink.Child = [&](TKnot& AChild) {
        rooms << AChild.ReadStr(u"Room");
        numbers << AChild.ReadStr(u"N");
    };
    TOwnedPtr<TKnot> root = New<TKnot>();
    // The whole text in one piece, so all values are lent from a single window.
    root->LoadFromSource(KnotTextInPieces(text, text.size()), sink);
    ASSERT_EQ(rooms.size(), 2);
    EXPECT_EQ(rooms[0], "Room38");
    // isSharedWith compares string storage, so equal contents alone would not pass.
    EXPECT_TRUE(rooms[0].isSharedWith(rooms[1]));
    // Number-like texts are strings of their own (they rarely repeat).
    EXPECT_EQ(numbers[1], "12345");
    EXPECT_FALSE(numbers[0].isSharedWith(numbers[1]));
}

TEST(Knot, ElementForms)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    EXPECT_EQ(k->AsText(), QStringLiteral("<A/>\r\n"));
    // An attribute with a name and no value is written as the bare name.
    TKnotParam::CreateNew(k.get())->SetName(QStringLiteral("flag"));
    EXPECT_EQ(k->AsText(), QStringLiteral("<A flag/>\r\n"));
    k->AddKnot(QStringLiteral("B"))->AddKnot(QStringLiteral("C"));
    // An element with children gets its closing tag on a line of its own, one tab deeper per
    // level.
    EXPECT_EQ(k->AsText(), QStringLiteral("<A flag>\r\n\t<B>\r\n\t\t<C/>\r\n\t</B>\r\n</A>\r\n"));
    // a text value is written and the children are not
    k->SetKnotValue(QStringLiteral("t"));
    EXPECT_EQ(k->AsText(), QStringLiteral("<A flag>t</A>\r\n"));
    // an element without name has no text
    EXPECT_EQ(New<TKnot>()->AsText(), QString());
    // a child written alone gets no line break after it
    EXPECT_EQ(k->FirstKnot()->AsText(), QStringLiteral("<B>\r\n\t<C/>\r\n</B>\r\n"));
}

TEST(Knot, EscapesValuesAndReadsThemBack)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    // The value holds every character that needs care inside a quoted attribute.
    const QString value = QStringLiteral(u"q\"l<\tЖ'&>");
    k->WriteStr(QStringLiteral("v"), value);
    k->SetKnotValue(QStringLiteral(u"  x \"&\" y\r\n  "));
    const QString text = k->AsText();
    // In the attribute, the quote, <, > and & become entities and the tab becomes &#9;, while the
    // apostrophe and Ж stay raw. In the text value, the first and last blank and the CR LF become
    // numeric references, so the reader's trimming gives the blanks back.
    EXPECT_EQ(text,
        QStringLiteral(
            u"<A v=\"q&quot;l&lt;&#9;Ж'&amp;&gt;\">&#32; x &quot;&amp;&quot; y&#13;&#10; &#32;</A>\r\n"));
    TOwnedPtr<TKnot> back = Parse(text);
    EXPECT_EQ(back->ReadStr(u"v"), value);
    EXPECT_EQ(back->KnotValue(), k->KnotValue());
}

TEST(Knot, TextValuesWithBlanksAtTheEndsSurvive)
{
    // Values made only of blanks, with a blank at one end, or holding a NUL, must each read back
    // unchanged and well formed.
    const QString cases[] = {
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral(" a"),
        QStringLiteral("a "),
        QString(QChar(0)),
        QStringLiteral("a") + QChar(0),
        QString(QChar(0)) + QStringLiteral("a"),
        QStringLiteral("\t"),
        QStringLiteral("\r\n"),
    };
    for (const QString& value : cases) {
        TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
        k->SetKnotValue(value);
        TOwnedPtr<TKnot> back = Parse(k->AsText());
        EXPECT_FALSE(back->State() & ksInvalidStructure) << k->AsText().toStdString();
        EXPECT_EQ(back->KnotValue(), value) << k->AsText().toStdString();
    }
}

TEST(Knot, BinaryValuesAreUpperCaseHex)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    QByteArray bytes("\x00\x1F\xAB\xFF", 4);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(2);
    k->WriteStream(QStringLiteral("b"), stream);
    EXPECT_EQ(stream.pos(), 0); // the whole stream, position back at 0
    TKnotParam* p = k->FindParam(u"b");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ValueMode(), TKnotParamValueMode::kpvmBinary);
    EXPECT_EQ(p->BinaryValue(), bytes);
    // A binary value reads as a string of upper-case hex digits, two per byte.
    EXPECT_EQ(k->ReadStr(u"b"), QStringLiteral("001FABFF"));

    const QByteArray external("\x01\x02", 2);
    TKnotParam* ref = TKnotParam::CreateNew(k.get());
    ref->SetName(QStringLiteral("r"));
    ref->SetBinaryValueRef(&external);
    EXPECT_EQ(k->AsText(), QStringLiteral("<A b=\"001FABFF\" r=\"0102\"/>\r\n"));
    k->SetCustomIncludedStyle(nsNoCoverQuotes);
    // Hex digits need no quotes under nsNoCoverQuotes.
    EXPECT_EQ(k->AsText(), QStringLiteral("<A b=001FABFF r=0102/>\r\n"));
    TOwnedPtr<TKnot> back = Parse(k->AsText());
    EXPECT_EQ(back->ReadStr(u"b"), QStringLiteral("001FABFF"));
    // Read back, the hex is an ordinary string value, not binary.
    EXPECT_EQ(back->FindParam(u"b")->ValueMode(), TKnotParamValueMode::kpvmString);
}

// --- reading ---------------------------------------------------------------

TEST(Knot, ReadsWellFormedAndMalformedText)
{
    // The table shows how tolerant the reader is. Blanks inside tags are skipped, but not before
    // the > of a closing tag. A value may be unquoted, and quotes inside a bare value are kept.
    // Single quotes do not delimit a value, and a doubled quote stands for one. Blanks around =
    // split x and 1 into two bare attributes.
    struct Case
    {
        // A text value keeps only what follows the last child, trimmed and decoded one level.
        // Unknown or out-of-range references stay as written. Stray text after a child or after
        // the root is dropped, but a second element after the root is malformed. A raw control
        // character that trims to nothing is malformed, and so is a name that would read as a
        // comment or an instruction.
        QString text;
        QString tree; // kInvalid for ksInvalidStructure
    } cases[] = {
        { QString(), kInvalid },
        { QStringLiteral(" \t\r\n"), kInvalid },
        { QStringLiteral("<!-- only a comment --> <?pi?>"), kInvalid },
        { QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><A x=\"1\"/>"),
            QStringLiteral("A(x=\"1\")") },
        { QStringLiteral("<A/>"), QStringLiteral("A") },
        { QStringLiteral(" \r\n<A/> <!-- after --> \r\n"), QStringLiteral("A") },
        { QStringLiteral("< A >< / A>"), QStringLiteral("A") },
        { QStringLiteral("< A >< / A >"), kInvalid },
        { QStringLiteral("<A/ >"), QStringLiteral("A") },
        { QStringLiteral("<A x = \"1\"/>"), QStringLiteral("A(x,1)") },
        { QStringLiteral("<A x='a b'/>"), QStringLiteral("A(x=\"'a\",b')") },
        { QStringLiteral("<A x=1 y=a\"b c\"d/>"), QStringLiteral("A(x=\"1\",y=\"a\"b c\"d\")") },
        { QStringLiteral("<A x=/>"), QStringLiteral("A(x)") },
        { QStringLiteral("<A x=\"\"/>"), QStringLiteral("A(x=\"\")") },
        { QStringLiteral("<A x=\"a\"\"b\"/>"), QStringLiteral("A(x=\"a\"b\")") },
        { QStringLiteral("<A x=\"&#65;&lt;\" y=a<b/>"), QStringLiteral("A(x=\"A<\",y=\"a<b\")") },
        { QStringLiteral("<A x=\"1\" x=\"2\" f/>"), QStringLiteral("A(x=\"1\",x=\"2\",f)") },
        { QStringLiteral(u"<Ж ф=\"ё\">я</Ж>"), QStringLiteral(u"Ж(ф=\"ё\")='я'") },
        { QStringLiteral("<A><B/>tail</A>"), QStringLiteral("A='tail'[B]") },
        { QStringLiteral("<A>x<B/>y</A>"), QStringLiteral("A='y'[B]") },
        { QStringLiteral("<A>  x &amp;amp; \r\n </A>"), QStringLiteral("A='x &amp;'") },
        { QStringLiteral("<A>&#65;&#70000;&apos;a & b</A>"), QStringLiteral("A='A&#70000;&apos;a & b'") },
        { QStringLiteral("<A>a\"\"b</A>"), QStringLiteral("A='a\"b'") },
        { QStringLiteral("<A>&#1;</A>"), QStringLiteral("A='\x01'") },
        { QStringLiteral("<R><A>t</A>junk<B/></R>"), QStringLiteral("R[A='t',B]") },
        { QStringLiteral("<A>t</A>junk"), QStringLiteral("A='t'") },
        { QStringLiteral("<A><!-- c --><B/><?p?></A>"), QStringLiteral("A[B]") },
        { QStringLiteral("<A><B>1</B><B>2</B></A>"), QStringLiteral("A[B='1',B='2']") },
        { QStringLiteral("<A>t</A>junk<B/>"), kInvalid }, // a second element after the root
        { QStringLiteral("<A/><B/>"), kInvalid },
        { QStringLiteral("<A/>x"), kInvalid },
        { QStringLiteral("x<A/>"), kInvalid },
        { QStringLiteral("<A></B>"), kInvalid },
        { QStringLiteral("<A>"), kInvalid },
        { QStringLiteral("<A>text"), kInvalid },
        { QStringLiteral("<A"), kInvalid },
        { QStringLiteral("<A x"), kInvalid },
        { QStringLiteral("<A x=\"1/>"), kInvalid },
        { QStringLiteral("<A/x>"), kInvalid },
        { QStringLiteral("<A/"), kInvalid },
        { QStringLiteral("<>"), kInvalid },
        { QStringLiteral("</A>"), kInvalid },
        { QStringLiteral("<A <B/>"), kInvalid },
        { QStringLiteral("<A x<B/>"), kInvalid },
        { QStringLiteral("<A><B></A>"), kInvalid },
        { QStringLiteral("<A></A >"), kInvalid },
        { QStringLiteral("<A></AB>"), kInvalid },
        { QStringLiteral("<A></a>"), kInvalid },
        { QStringLiteral("<A>\x01</A>"), kInvalid }, // a text that is cut to nothing
        { QStringLiteral("<A><!-- unterminated </A>"), kInvalid },
        { QStringLiteral("<A><?pi unterminated </A>"), kInvalid },
        { QStringLiteral("< ?x/>"), kInvalid }, // names the writer could not write back
        { QStringLiteral("< !--x/>"), kInvalid },
        { QStringLiteral("<A><  ?x/></A>"), kInvalid },
        { QStringLiteral("< !-x ?y/>"), QStringLiteral("!-x(?y)") },
        // records under a root, as a table file holds them
        { QStringLiteral("<T a=\"x\">v<R i=\"1\"/><R i=\"2\"><S>t</S><S/></R></T>"),
            QStringLiteral("T(a=\"x\")='v'[R(i=\"1\"),R(i=\"2\")[S='t',S]]") },
        { QStringLiteral("<T><R i=\"1\"/><R i=\"2\"><S/>"), kInvalid }, // broken inside a record
        { QStringLiteral("<T><R i=\"1\"/><R i=\"2\""), kInvalid }, // broken inside a record's head
        { QStringLiteral("<T><R i=\"1\"/></X>"), kInvalid },
    };
    // ParseDump also checks the same outcome in pieces and with a sink.
    for (const Case& c : cases)
        EXPECT_EQ(ParseDump(c.text), c.tree) << c.text.toStdString();
}

TEST(Knot, EmptyTextIsValidOnlyUnderEmptyIsValid)
{
    // Under nsEmptyIsValid, a text of blanks and a comment reads as an empty, valid tree.
    TOwnedPtr<TKnot> k = Parse(QStringLiteral(" <!-- c --> "), nsEmptyIsValid);
    EXPECT_FALSE(k->State() & ksInvalidStructure);
    EXPECT_TRUE(k->IsEmpty());
    // Back under the default style, an empty text is malformed.
    k->SetTreeStyle({});
    k->SetAsText(QString());
    EXPECT_TRUE(k->State() & ksInvalidStructure);
    // the state lasts until the next read or Clear
    k->SetAsText(QStringLiteral("<A/>"));
    EXPECT_FALSE(k->State() & ksInvalidStructure);
    k->SetAsText(QStringLiteral("<"));
    EXPECT_TRUE(k->State() & ksInvalidStructure);
    k->Clear();
    // Clear resets every state flag.
    EXPECT_EQ(k->State(), TKnotStates());
}

TEST(Knot, ReadingReplacesTheWholeContent)
{
    TOwnedPtr<TKnot> k = SettingsSample();
    k->SetCustomIncludedStyle(nsNoIndents);
    k->SetTreeStyle(nsNoReturns);
    // Reading starts with a Clear: the sample's name, attribute, children and custom included
    // style are gone.
    k->SetAsText(QStringLiteral("<B y=\"2\"/>"));
    EXPECT_EQ(Dump(k.get()), QStringLiteral("B(y=\"2\")"));
    EXPECT_EQ(k->CustomIncludedStyle(), TKnotStyles());
    EXPECT_EQ(k->TreeStyle(), TKnotStyles(nsNoReturns)); // kept by Clear
}

TEST(Knot, NestingDepthIsLimited)
{
    auto nested = [](int depth) {
        QString text;
        for (int i = 0; i < depth; ++i)
            text += QStringLiteral("<a>");
        for (int i = 0; i < depth; ++i)
            text += QStringLiteral("</a>");
        return text;
    };
    // MaxReadDepth levels including the root, so the deepest element has level MaxReadDepth - 1
    // with the root at level 0.
    TOwnedPtr<TKnot> ok = Parse(nested(TKnot::MaxReadDepth));
    EXPECT_FALSE(ok->State() & ksInvalidStructure);
    EXPECT_EQ(ok->LastAbsoluteSub()->Level(), TKnot::MaxReadDepth - 1);
    // One level more is malformed.
    EXPECT_TRUE(Parse(nested(TKnot::MaxReadDepth + 1))->State() & ksInvalidStructure);
    // far deeper text is refused without exhausting the stack
    QString deep;
    // 200000 opening tags and no closing ones.
    for (int i = 0; i < 200000; ++i)
        deep += QStringLiteral("<a>");
    EXPECT_TRUE(Parse(deep)->State() & ksInvalidStructure);
}

// --- round trip ------------------------------------------------------------

namespace {

// Builds random trees from a seed, so a failing seed can be replayed; with ANoAmpersands no &
// appears in names or values.
class TTreeGenerator
{
public:
    explicit TTreeGenerator(quint32 ASeed, bool ANoAmpersands)
        : FRandom(ASeed)
        , FNoAmpersands(ANoAmpersands)
    {
    }

    QString Name()
    {
        // Punctuation, Cyrillic letters, digits, & and ; that a name may contain.
        static const QString chars = QStringLiteral(u"abcXYZ_:.-!?'жЯё019&;");
        QString name;
        const int len = 1 + int(FRandom.bounded(6));
        while (name.size() < len) {
            const QChar c = chars[int(FRandom.bounded(chars.size()))];
            if (FNoAmpersands && c == QLatin1Char('&'))
                continue;
            name += c;
        }
        // A name the writer would refuse gets an n in front.
        return IsValidKnotName(name, true) ? name : QStringLiteral("n") + name;
    }

    QString Value(bool ANonEmpty)
    {
        // Characters that need escaping in values: quotes, markup characters, tab, CR and LF, a
        // no-break space, one character outside the basic plane, NUL and the code 1.
        static const QString chars
            = QStringLiteral(u"ab Z\"'<>&;#/=\t\r\nжЁ\u00A0\U0001F600") + QChar(0) + QChar(1);
        QString value;
        // ANonEmpty adds one, so a text value has at least one code unit.
        const int len = int(FRandom.bounded(8)) + (ANonEmpty ? 1 : 0);
        while (value.size() < len) {
            const QChar c = chars[int(FRandom.bounded(chars.size()))];
            if (FNoAmpersands && c == QLatin1Char('&'))
                continue;
            value += c;
        }
        return value;
    }

    // Adds up to three attributes of random kinds: bare, binary of up to four bytes, or string
    // (two chances in four). Below depth 4, two times in three it then adds one to four children;
    // otherwise it sets a text value half the time.
    void Fill(TKnot* AKnot, int ADepth)
    {
        const int params = int(FRandom.bounded(4));
        for (int i = 0; i < params; ++i) {
            switch (FRandom.bounded(4)) {
            case 0:
                TKnotParam::CreateNew(AKnot)->SetName(Name());
                break;
            case 1: {
                QByteArray bytes(int(FRandom.bounded(5)), Qt::Uninitialized);
                for (char& b : bytes)
                    b = char(FRandom.bounded(256));
                QBuffer stream(&bytes);
                stream.open(QIODevice::ReadOnly);
                AKnot->WriteStream(Name(), stream);
                break;
            }
            default:
                AKnot->WriteStr(Name(), Value(false));
            }
        }
        // Children and a text value exclude each other, since the writer writes only the value
        // when both are set.
        if (ADepth < 4 && FRandom.bounded(3) != 0) {
            const int subs = 1 + int(FRandom.bounded(4));
            for (int i = 0; i < subs; ++i)
                Fill(AKnot->AddKnot(Name()), ADepth + 1);
        } else if (FRandom.bounded(2) == 0) {
            AKnot->SetKnotValue(Value(true));
        }
    }

private:
    QRandomGenerator FRandom;
    bool FNoAmpersands;
};

} // namespace

TEST(Knot, RandomTreesSurviveARoundTrip)
{
    const TKnotStyles styles[] = {
        {}, nsNoIndents | nsNoReturns, nsNoCoverQuotes,
        nsSimpleEncode, // values without "&": simple mode writes it raw
    };
    for (const TKnotStyles style : styles) {
        for (quint32 seed = 1; seed <= 150; ++seed) {
            // Seeds 1 to 150 for each style.
            TTreeGenerator generator(seed, bool(style & nsSimpleEncode));
            TOwnedPtr<TKnot> tree = TKnot::CreateEx(generator.Name());
            tree->SetTreeStyle(style);
            generator.Fill(tree.get(), 0);
            const QString text = tree->AsText();
            TOwnedPtr<TKnot> back = Parse(text, style);
            ASSERT_FALSE(back->State() & ksInvalidStructure) << "seed " << seed << "\n" << text.toStdString();
            ASSERT_EQ(Dump(back.get()), Dump(tree.get())) << "seed " << seed << "\n" << text.toStdString();
            // Writing the tree read back must give the same text.
            ASSERT_EQ(back->AsText(), text) << "seed " << seed;
            // Read in pieces: the same tree.
            TOwnedPtr<TKnot> pieces = ParsePieces(text, 1 + seed % 5, style);
            ASSERT_EQ(DumpOrInvalid(*pieces), Dump(tree.get())) << "seed " << seed;
        }
    }
}

// --- styles ----------------------------------------------------------------

TEST(Knot, AllowRewriteParams)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    k->WriteStr(QStringLiteral("a"), QStringLiteral("1"));
    // By default a second write of the same name adds another attribute.
    k->WriteStr(QStringLiteral("a"), QStringLiteral("2"));
    EXPECT_EQ(k->AsText(), QStringLiteral("<A a=\"1\" a=\"2\"/>\r\n"));
    EXPECT_EQ(k->ReadStr(u"a"), QStringLiteral("1")); // the first wins
    // With nsAllowRewriteParams, WriteInt overwrites the first attribute of that name and appends
    // b as a new one.
    k->SetCustomIncludedStyle(nsAllowRewriteParams);
    k->WriteInt(QStringLiteral("a"), 3);
    k->WriteInt(QStringLiteral("b"), 4);
    EXPECT_EQ(k->AsText(), QStringLiteral("<A a=\"3\" a=\"2\" b=\"4\"/>\r\n"));
}

TEST(Knot, DynamicChildrenPaths)
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("Root"));
    TKnot* list = root->AddKnot(QStringLiteral("List"));
    list->AddKnot(QStringLiteral("Item"));
    TKnot* second = list->AddKnot(QStringLiteral("Item"));
    second->WriteStr(QStringLiteral("v"), QString());
    EXPECT_EQ(second->Path(), QStringLiteral("Root.List.Item"));
    list->SetDynamicChildren();
    // Under dynamic children the second Item's path carries its number, [2].
    EXPECT_EQ(second->Path(), QStringLiteral("Root.List.Item[2]"));
    EXPECT_EQ(second->FindParam(u"v")->Path(), QStringLiteral("Root.List.Item[2].v"));
    // The owner's own path is unchanged.
    EXPECT_EQ(list->Path(), QStringLiteral("Root.List"));
}

TEST(Knot, NoIndentsNoReturnsAndContinueRow)
{
    TOwnedPtr<TKnot> root = SettingsSample();
    root->SetTreeStyle(nsNoIndents);
    EXPECT_EQ(root->AsText(),
        QStringLiteral(
            "<Settings Version=\"2\">\r\n<Item Name=\"a b\"/>\r\n<Note>x&lt;y</Note>\r\n</Settings>\r\n"));
    root->SetTreeStyle(nsNoReturns);
    EXPECT_EQ(root->AsText(),
        QStringLiteral("<Settings Version=\"2\"><Item Name=\"a b\"/><Note>x&lt;y</Note></Settings>\r\n"));
    // only the element itself: its content and the break after it
    root->SetTreeStyle({});
    root->FirstKnot()->SetCustomIncludedStyle(nsNoReturns);
    EXPECT_EQ(root->AsText(),
        QStringLiteral(
            "<Settings Version=\"2\">\r\n\t<Item Name=\"a b\"/><Note>x&lt;y</Note>\r\n</Settings>\r\n"));
    root->FirstKnot()->SetCustomIncludedStyle({});
    // nsContinueRow on Note drops the break before it, giving the same text as nsNoReturns on
    // Item.
    root->LastKnot()->SetCustomIncludedStyle(nsContinueRow);
    EXPECT_EQ(root->AsText(),
        QStringLiteral(
            "<Settings Version=\"2\">\r\n\t<Item Name=\"a b\"/><Note>x&lt;y</Note>\r\n</Settings>\r\n"));
}

TEST(Knot, DeleteEmptyNodes)
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("R"));
    root->AddKnot(QStringLiteral("Empty"))->AddKnot(QStringLiteral("AlsoEmpty"));
    root->AddKnot(QStringLiteral("Text"))->SetKnotValue(QStringLiteral("t"));
    root->AddKnot(QStringLiteral("Param"))->WriteBool(QStringLiteral("b"), true);
    TKnot* dynamic = root->AddKnot(QStringLiteral("Dyn"));
    dynamic->SetDynamicChildren();
    dynamic->AddKnot(QStringLiteral("E"));
    // Empty holds only an empty child: it is empty in structure, though not empty itself.
    EXPECT_TRUE(root->FirstKnot()->IsEmptyStructure());
    EXPECT_FALSE(root->FirstKnot()->IsEmpty());
    EXPECT_FALSE(dynamic->IsEmptyStructure()); // dynamic children count even when empty
    // nsDeleteEmptyNodes leaves Empty and its child out of the text; Dyn keeps its empty child E.
    root->SetCustomIncludedStyle(nsDeleteEmptyNodes);
    EXPECT_EQ(root->AsText(),
        QStringLiteral(
            "<R>\r\n\t<Text>t</Text>\r\n\t<Param b=\"1\"/>\r\n\t<Dyn>\r\n\t\t<E/>\r\n\t</Dyn>\r\n</R>\r\n"));
}

TEST(Knot, NoCoverQuotesAndSimpleEncode)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    k->WriteStr(QStringLiteral("a"), QStringLiteral("1"));
    k->WriteStr(QStringLiteral("b"), QStringLiteral("x y"));
    k->WriteStr(QStringLiteral("c"), QStringLiteral("p/q"));
    k->WriteStr(QStringLiteral("d"), QString());
    k->WriteStr(QStringLiteral("e"), QStringLiteral("<\"&"));
    k->SetCustomIncludedStyle(nsNoCoverQuotes);
    // Without cover quotes, a value goes bare unless it holds a blank or a slash or is empty;
    // escapes still apply to bare values.
    EXPECT_EQ(k->AsText(), QStringLiteral("<A a=1 b=\"x y\" c=\"p/q\" d=\"\" e=&lt;&quot;&amp;/>\r\n"));
    k->SetCustomIncludedStyle(nsSimpleEncode);
    // nsSimpleEncode writes < and & raw and doubles the quote instead of escaping it.
    EXPECT_EQ(k->AsText(), QStringLiteral("<A a=\"1\" b=\"x y\" c=\"p/q\" d=\"\" e=\"<\"\"&\"/>\r\n"));
    k->SetCustomIncludedStyle(nsSimpleEncode | nsNoCoverQuotes);
    EXPECT_EQ(k->AsText(), QStringLiteral("<A a=1 b=\"x y\" c=\"p/q\" d=\"\" e=\"<\"\"&\"/>\r\n"));
    // Either form reads back to the same tree.
    EXPECT_EQ(Dump(Parse(k->AsText()).get()), Dump(k.get()));
}

TEST(Knot, TreeStyleIsInheritedThroughTheTree)
{
    TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("R"));
    TKnot* child = root->AddKnot(QStringLiteral("C"));
    TKnot* grandchild = child->AddKnot(QStringLiteral("G"));
    root->SetTreeStyle(nsNoIndents);
    EXPECT_EQ(grandchild->TreeStyle(), TKnotStyles(nsNoIndents));
    // a new child takes its owner's style
    EXPECT_EQ(root->AddKnot(QStringLiteral("N"))->TreeStyle(), TKnotStyles(nsNoIndents));
    // a descendant that has the style already is left as it is, with its subtree
    grandchild->SetTreeStyle(nsNoReturns);
    root->SetTreeStyle(nsNoIndents);
    EXPECT_EQ(grandchild->TreeStyle(), TKnotStyles(nsNoReturns));
    // an element moved under another owner takes that owner's style with its subtree
    TOwnedPtr<TKnot> other = TKnot::CreateEx(QStringLiteral("O"));
    other->SetTreeStyle(nsDynamicChildren);
    // SetOwnerKnot moves child with its subtree under other.
    child->SetOwnerKnot(other.get());
    EXPECT_EQ(child->TreeStyle(), TKnotStyles(nsDynamicChildren));
    EXPECT_EQ(grandchild->TreeStyle(), TKnotStyles(nsDynamicChildren));
    // the actual style
    child->SetCustomExcludedStyle(nsDynamicChildren);
    child->SetCustomIncludedStyle(nsNoReturns);
    // The actual style is the tree style minus the custom excluded bits plus the custom included
    // ones: nsDynamicChildren taken out, nsNoReturns added.
    EXPECT_EQ(child->ActualStyle(), TKnotStyles(nsNoReturns));
}

// --- elements and attributes ------------------------------------------------

TEST(Knot, NavigationMarksElementsProcessed)
{
    TOwnedPtr<TKnot> root = Parse(QStringLiteral("<R><A/><B/><A x=\"2\"/></R>"));
    // FirstSub reaches the child without marking it.
    TKnot* a = static_cast<TKnot*>(root->FirstSub());
    EXPECT_FALSE(a->State() & ksProcessed);
    EXPECT_EQ(root->FirstKnot(), a);
    // FirstKnot marks the element it returns as processed.
    EXPECT_TRUE(a->State() & ksProcessed);
    TKnot* b = a->NextSiblingKnot();
    EXPECT_EQ(b->Name(), QStringLiteral("B"));
    EXPECT_EQ(b->PreviousSiblingKnot(), a);
    EXPECT_EQ(root->LastKnot()->ReadInt(u"x", 0), 2);
    EXPECT_EQ(root->FindKnot(u"A"), a); // the first of that name
    // Element names match with case.
    EXPECT_EQ(root->FindKnot(u"a"), nullptr);
    EXPECT_EQ(root->GetKnot(QStringLiteral("A")), a);
    // GetKnot adds a child of that name when none is there.
    TKnot* added = root->GetKnot(QStringLiteral("Z"));
    EXPECT_EQ(root->LastKnot(), added);
    EXPECT_EQ(added->OwnerKnot(), root.get());
    EXPECT_TRUE(root->State() & ksProcessed);
}

TEST(Knot, AttributeLookupAndProcessedFlags)
{
    TOwnedPtr<TKnot> k = Parse(QStringLiteral("<A ABCDEFGHx=\"1\" ABCDEFGHy=\"2\" f/>"));
    // A one-letter name hashes to its code, 65 for A. Each further character shifts the hash left
    // by two bits and XORs its code, so AB gives (65 << 2) ^ 66.
    EXPECT_EQ(KnotNameHash(u"A"), 65u);
    EXPECT_EQ(KnotNameHash(u"AB"), (65u << 2) ^ 66u);
    // Only the first eight characters count, so names sharing them collide, and a lookup must
    // still compare whole names.
    EXPECT_EQ(KnotNameHash(u"ABCDEFGHx"), KnotNameHash(u"ABCDEFGHy"));
    EXPECT_EQ(KnotNameHash(u"ABCDEFGHx"), KnotNameHash(u"ABCDEFGH"));
    EXPECT_EQ(k->ReadStr(u"ABCDEFGHy"), QStringLiteral("2"));
    // ABCDEFGH has the same hash but no attribute of that exact name, so the default comes back.
    EXPECT_EQ(k->ReadStr(u"ABCDEFGH", QStringLiteral("d")), QStringLiteral("d"));
    TKnotParam* first = k->FirstParam();
    EXPECT_TRUE(first->Processed() == false);
    // HasParam marks the attribute it finds as processed.
    EXPECT_TRUE(k->HasParam(u"ABCDEFGHx"));
    EXPECT_TRUE(first->Processed());
    TKnotParam* flag = k->LastParam();
    EXPECT_FALSE(flag->HasValue());
    EXPECT_TRUE(flag->Processed());
    QString value = QStringLiteral("junk");
    // A bare attribute is found with an empty value; a missing one clears the output too.
    EXPECT_TRUE(k->FoundValue(u"f", value));
    EXPECT_EQ(value, QString());
    EXPECT_FALSE(k->FoundValue(u"g", value));
    EXPECT_EQ(value, QString());
    // freeing an attribute takes it out of the list
    delete first->Next();
    EXPECT_EQ(first->Next(), flag);
    EXPECT_EQ(flag->Previous(), first);
    // renaming recomputes the hash
    first->SetName(QStringLiteral("n"));
    EXPECT_EQ(k->ReadStr(u"n"), QStringLiteral("1"));
    k->ClearParams();
    EXPECT_EQ(k->FirstParam(), nullptr);
}

// Attributes of one name share it: renaming or freeing one leaves the
// others as they were, whichever thread reads, writes or frees them.
TEST(Knot, AttributesSharingANameStayApart)
{
    const QString text = QStringLiteral("<A><R a=\"1\" b=\"2\" c=\"3\"/><R a=\"4\" b=\"5\" c=\"6\"/></A>");
    TOwnedPtr<TKnot> k = Parse(text);
    TKnot* r1 = k->FirstKnot();
    TKnot* r2 = r1->NextSiblingKnot();
    // Renaming r1's first attribute must not touch r2's attribute of the same name.
    r1->FirstParam()->SetName(QStringLiteral("x"));
    EXPECT_EQ(r1->ReadStr(u"x"), QStringLiteral("1"));
    EXPECT_EQ(r2->FirstParam()->Name(), QStringLiteral("a"));
    EXPECT_EQ(r2->ReadStr(u"a"), QStringLiteral("4"));
    // the first and the last freed: the list and its ends stay whole
    delete r2->FirstParam();
    delete r2->LastParam();
    ASSERT_EQ(r2->FirstParam(), r2->LastParam());
    EXPECT_EQ(r2->FirstParam()->Previous(), nullptr);
    r2->WriteStr(QStringLiteral("c"), QStringLiteral("7"));
    EXPECT_EQ(r2->LastParam()->Previous(), r2->FirstParam());
    EXPECT_EQ(r2->AsText(), Parse(QStringLiteral("<R b=\"5\" c=\"7\"/>"))->AsText());

    // Four threads parse and change documents of their own at the same time.
    std::vector<TOwnedPtr<TKnot>> documents(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < documents.size(); ++i)
        threads.emplace_back([&, i] {
            documents[i] = Parse(text);
            // WriteStr of b adds a second b after c, since rewriting is off.
            documents[i]->FirstKnot()->WriteStr(QStringLiteral("b"), QString::number(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < documents.size(); ++i) {
        TKnot* r = documents[i]->FirstKnot();
        EXPECT_EQ(r->LastParam()->Name(), QStringLiteral("b"));
        EXPECT_EQ(r->LastParam()->GetStringValue(), QString::number(i));
        EXPECT_EQ(r->LastParam()->Previous()->Name(), QStringLiteral("c"));
    }
    // Freeing the four documents must leave the first tree's names intact.
    documents.clear();
    EXPECT_EQ(k->FirstKnot()->LastParam()->Name(), QStringLiteral("c"));
}

TEST(Knot, NamesTheReaderCannotReadBackAreRefused)
{
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QString()); // a new element may have no name
    EXPECT_EQ(k->Name(), QString());
    k->SetName(QStringLiteral(u"Имя:1"));
    // Blanks, /, =, the quote, <, > and tab would break the text, so each is refused for elements,
    // attributes and renames.
    const QString bad[] = { QStringLiteral("a b"), QStringLiteral("a/b"), QStringLiteral("a=b"),
        QStringLiteral("a\""), QStringLiteral("<a"), QStringLiteral("a>"), QStringLiteral("a\tb") };
    for (const QString& name : bad) {
        EXPECT_THROW(k->AddKnot(name), EConvertError) << name.toStdString();
        EXPECT_THROW(k->WriteStr(name, QStringLiteral("v")), EConvertError) << name.toStdString();
        EXPECT_THROW(k->SetName(name), EConvertError) << name.toStdString();
    }
    EXPECT_THROW(k->AddKnot(QString()), EConvertError);
    EXPECT_THROW(k->WriteInt(QString(), 1), EConvertError);
    // names that would read as a comment or an instruction
    EXPECT_THROW(k->AddKnot(QStringLiteral("!--x")), EConvertError);
    EXPECT_THROW(k->AddKnot(QStringLiteral("?x")), EConvertError);
    // ! alone for an element and ? for an attribute are allowed; only element names starting with
    // !-- or ? would read as a comment or an instruction.
    k->AddKnot(QStringLiteral("!x"));
    k->WriteStr(QStringLiteral("?x"), QStringLiteral("1"));
    EXPECT_THROW(TKnotParam::CreateNew(k.get())->SetName(QStringLiteral("a b")), EConvertError);
    EXPECT_EQ(k->FirstSub()->SubCount(), 0);
    EXPECT_EQ(k->SubCount(), 1); // nothing was added by the refused calls
}

TEST(Knot, ClearEmptiesAllButTheTreeStyle)
{
    TOwnedPtr<TKnot> k = SettingsSample();
    k->SetTreeStyle(nsNoIndents);
    k->SetCustomIncludedStyle(nsNoReturns);
    k->SetCustomExcludedStyle(nsNoIndents);
    k->SetKnotValue(QStringLiteral("v"));
    // The failed read sets ksInvalidStructure, which the Clear below must reset.
    k->SetAsText(QStringLiteral("<broken"));
    k->Clear();
    EXPECT_TRUE(k->IsEmpty());
    EXPECT_EQ(k->Name(), QString());
    EXPECT_EQ(k->State(), TKnotStates());
    EXPECT_EQ(k->CustomIncludedStyle(), TKnotStyles());
    EXPECT_EQ(k->CustomExcludedStyle(), TKnotStyles());
    EXPECT_EQ(k->TreeStyle(), TKnotStyles(nsNoIndents));
}

// --- typed values -----------------------------------------------------------

TEST(Knot, ReadBoolAndStr)
{
    TOwnedPtr<TKnot> k = Parse(QStringLiteral("<A t=\"1\" f=\"0\" x=\"true\" e=\"\" flag/>"));
    EXPECT_TRUE(k->ReadBool(u"t", false));
    EXPECT_FALSE(k->ReadBool(u"f", true));
    // A text other than 1 or 0 gives the default.
    EXPECT_TRUE(k->ReadBool(u"x", true));
    EXPECT_FALSE(k->ReadBool(u"x", false));
    EXPECT_TRUE(k->ReadBool(u"missing", true));
    // A bare attribute reads as an empty string, not as the default.
    EXPECT_EQ(k->ReadStr(u"flag", QStringLiteral("d")), QString());
    EXPECT_EQ(k->ReadStr(u"missing", QStringLiteral("d")), QStringLiteral("d"));
    k->WriteBool(QStringLiteral("w"), true);
    k->WriteBool(QStringLiteral("z"), false);
    EXPECT_EQ(k->ReadStr(u"w"), QStringLiteral("1"));
    EXPECT_EQ(k->ReadStr(u"z"), QStringLiteral("0"));
}

TEST(Knot, ParseIntTable)
{
    // Accepts an optional sign with decimal digits, or hexadecimal after $ or 0x; $FFFFFFFF wraps
    // to -1, while $100000000, beyond 32 bits, gives the default. Decimal outside int, blanks,
    // fractions and stray characters give the default too. A range applies only when MinValue
    // differs from MaxValue.
    struct Case
    {
        QString text;
        int min, max;
        int expected; // default is -7
    } cases[] = {
        { QStringLiteral("12"), 0, 0, 12 },
        { QStringLiteral("-12"), 0, 0, -12 },
        { QStringLiteral("+12"), 0, 0, 12 },
        { QStringLiteral("$1F"), 0, 0, 31 },
        { QStringLiteral("0x1f"), 0, 0, 31 },
        { QStringLiteral("0X10"), 0, 0, 16 },
        { QStringLiteral("-$10"), 0, 0, -16 },
        { QStringLiteral("$FFFFFFFF"), 0, 0, -1 },
        { QStringLiteral("$100000000"), 0, 0, -7 },
        { QStringLiteral("2147483647"), 0, 0, 2147483647 },
        { QStringLiteral("-2147483648"), 0, 0, int(-2147483648LL) },
        { QStringLiteral("2147483648"), 0, 0, -7 },
        { QStringLiteral("12"), 1, 10, -7 },
        { QStringLiteral("10"), 1, 10, 10 },
        { QStringLiteral("0"), 1, 10, -7 },
        { QStringLiteral("5"), 3, 3, 5 }, // MinValue = MaxValue: no range
        { QString(), 0, 0, -7 },
        { QStringLiteral("$"), 0, 0, -7 },
        { QStringLiteral("0x"), 0, 0, -7 },
        { QStringLiteral("-"), 0, 0, -7 },
        { QStringLiteral("1.5"), 0, 0, -7 },
        { QStringLiteral(" 1"), 0, 0, -7 },
        { QStringLiteral("1 "), 0, 0, -7 },
        { QStringLiteral("12a"), 0, 0, -7 },
        { QStringLiteral("$G"), 0, 0, -7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKnot::ParseInt(c.text, -7, c.min, c.max), c.expected) << c.text.toStdString();
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    k->WriteInt(QStringLiteral("n"), -42);
    EXPECT_EQ(k->ReadStr(u"n"), QStringLiteral("-42"));
    EXPECT_EQ(k->ReadInt(u"n", 0), -42);
    // -42 is outside -10..10, so the default 9 comes back.
    EXPECT_EQ(k->ReadInt(u"n", 9, -10, 10), 9);
    EXPECT_EQ(k->ReadInt(u"missing", 9), 9);
}

TEST(Knot, WriteFloatForms)
{
    // -0 is written as 0. 0.1 + 0.2 is 0.30000000000000004, which is 0.3 at 15 digits, and
    // 9999999999999999 rounds to 1E16.
    struct Case
    {
        double value;
        QString text;
    } cases[] = {
        { 0, QStringLiteral("0") },
        { -0.0, QStringLiteral("0") },
        { 0.0001, QStringLiteral("0.0001") },
        { 0.00009, QStringLiteral("9E-5") },
        { 123.5, QStringLiteral("123.5") },
        { -123.5, QStringLiteral("-123.5") },
        { 999999999999999.0, QStringLiteral("999999999999999") },
        { 1e15, QStringLiteral("1E15") },
        { 1.5e20, QStringLiteral("1.5E20") },
        { -1.5e-20, QStringLiteral("-1.5E-20") },
        { 0.1 + 0.2, QStringLiteral("0.3") },
        { 1.0 / 3, QStringLiteral("0.333333333333333") },
        { 9999999999999999.0, QStringLiteral("1E16") },
        { 1234567.25, QStringLiteral("1234567.25") },
    };
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    for (const Case& c : cases) {
        k->WriteFloat(QStringLiteral("v"), c.value);
        EXPECT_EQ(k->LastParam()->GetStringValue(), c.text) << c.value;
        // ParseFloat of each written text equals std::stod of it.
        EXPECT_EQ(TKnot::ParseFloat(c.text, -7), std::stod(c.text.toStdString())) << c.value;
    }
}

TEST(Knot, ParseFloatTable)
{
    // A comma is taken as the decimal point, but a thousands separator of either kind is refused.
    // Values beyond range become the largest double or 0 before the range check, so 1E400 fails a
    // maximum of 1e300. nan, inf, hex and blanks give the default.
    struct Case
    {
        QString text;
        double min, max;
        double expected; // default is -7
    } cases[] = {
        { QStringLiteral("1.5"), 0, 0, 1.5 },
        { QStringLiteral("1,5"), 0, 0, 1.5 },
        { QStringLiteral("1,234.5"), 0, 0, -7 },
        { QStringLiteral("1.234,5"), 0, 0, -7 },
        { QStringLiteral("1E15"), 0, 0, 1e15 },
        { QStringLiteral("1.5E20"), 0, 0, 1.5e20 },
        { QStringLiteral("9E-5"), 0, 0, 9e-5 },
        { QStringLiteral("1e+3"), 0, 0, 1000 },
        { QStringLiteral("-0.25"), 0, 0, -0.25 },
        { QStringLiteral("+2"), 0, 0, 2 },
        { QStringLiteral(".5"), 0, 0, 0.5 },
        { QStringLiteral("5."), 0, 0, 5 },
        { QStringLiteral("12"), 1, 10, -7 },
        { QStringLiteral("10"), 1, 10, 10 },
        { QString(), 0, 0, -7 },
        { QStringLiteral("."), 0, 0, -7 },
        { QStringLiteral("1E"), 0, 0, -7 },
        { QStringLiteral("1 000"), 0, 0, -7 },
        { QStringLiteral("NAN"), 0, 0, -7 },
        { QStringLiteral("INF"), 0, 0, -7 },
        // Beyond the doubles: the largest one, or 0.
        { QStringLiteral("1E400"), 0, 0, std::numeric_limits<double>::max() },
        { QStringLiteral("-1.79769313486232E308"), 0, 0, -std::numeric_limits<double>::max() },
        { QStringLiteral("0.00001E-320"), 0, 0, 0 },
        { QStringLiteral("1e99999999999999999999"), 0, 0, std::numeric_limits<double>::max() },
        { QStringLiteral("1E400"), 0, 1e300, -7 },
        { QStringLiteral("0x10"), 0, 0, -7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKnot::ParseFloat(c.text, -7, c.min, c.max), c.expected) << c.text.toStdString();
    TOwnedPtr<TKnot> k = Parse(QStringLiteral("<A f=\"2,5\"/>"));
    EXPECT_EQ(k->ReadFloat(u"f", 0), 2.5);
    // 2.5 is outside 3..4, so the default 0 comes back.
    EXPECT_EQ(k->ReadFloat(u"f", 0, 3, 4), 0);
    EXPECT_EQ(k->ReadFloat(u"missing", 1.25), 1.25);
}

// The extremes of the doubles are written so that they read back (15
// digits, toward zero where rounding up would pass the largest double).
TEST(Knot, ExtremeFloatsSurviveAWriteAndAReload)
{
    constexpr double Max = std::numeric_limits<double>::max();
    constexpr double Tiny = std::numeric_limits<double>::denorm_min();
    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    k->WriteFloat(QStringLiteral("max"), Max);
    k->WriteFloat(QStringLiteral("min"), -Max);
    k->WriteFloat(QStringLiteral("tiny"), Tiny);
    k->WriteFloat(QStringLiteral("negtiny"), -Tiny);
    // The largest double would round up at 15 digits to 1.79769313486232E308, past the largest
    // double, so its last digit is cut toward zero instead.
    EXPECT_EQ(k->ReadStr(u"max"), QStringLiteral("1.79769313486231E308"));
    EXPECT_EQ(k->ReadStr(u"min"), QStringLiteral("-1.79769313486231E308"));
    // The smallest denormal is written at 15 digits and still reads back as itself.
    EXPECT_EQ(k->ReadStr(u"tiny"), QStringLiteral("4.94065645841247E-324"));
    for (int reload = 0; reload < 2; ++reload) {
        TOwnedPtr<TKnot> read = Parse(k->AsText());
        EXPECT_NEAR(read->ReadFloat(u"max", 0) / Max, 1, 1e-14);
        EXPECT_NEAR(read->ReadFloat(u"min", 0) / Max, -1, 1e-14);
        EXPECT_EQ(read->ReadFloat(u"tiny", 0), Tiny);
        EXPECT_EQ(read->ReadFloat(u"negtiny", 0), -Tiny);
        // written again as read, the text stays
        k->Clear();
        k->SetName(QStringLiteral("A"));
        for (const char16_t* name : { u"max", u"min", u"tiny", u"negtiny" })
            k->WriteFloat(QString::fromUtf16(name), read->ReadFloat(name, 0));
    }
    // After two rounds of reading and rewriting, the text of max is unchanged.
    EXPECT_EQ(k->ReadStr(u"max"), QStringLiteral("1.79769313486231E308"));
}

// A text given in pieces: AHead, ABlanks blanks made as they are asked
// for, ATail; records the most code units the reader asked for at a time
// (what it keeps of the text shows there) and the calls.
struct TBlankSource
{
    QString Head;
    qsizetype Blanks = 0;
    QString Tail;
    qsizetype MostAsked = 0;
    int Calls = 0;
    // Each call hands over the head whole, then blanks up to AMax at a time, and last the tail,
    // with false to say the text is over.
    TKnotTextSource Source()
    {
        return [this](QString& AText, qsizetype AMax) {
            ++Calls;
            MostAsked = std::max(MostAsked, AMax);
            if (!Head.isEmpty()) {
                AText += std::exchange(Head, QString());
                return true;
            }
            if (Blanks > 0) {
                const qsizetype n = std::min(Blanks, AMax);
                AText += QString(n, u' ');
                Blanks -= n;
                return true;
            }
            AText += std::exchange(Tail, QString());
            return false;
        };
    }
};

// Long runs of blanks between elements, after a closing tag and after the
// document are not kept while more text is taken; a text that does not
// start a document near its start is malformed without reading on.
TEST(Knot, LongRunsOfBlanksAreNotKept)
{
    // 4 Mi blanks, far more than the pieces of 256 Ki code units the reader asks for.
    constexpr qsizetype Run = qsizetype(4) << 20;
    constexpr qsizetype Piece = 256 * 1024;
    struct TCase
    {
        const char* Name;
        QString Head, Tail;
        QStringList Children; // empty: malformed
    };
    const TCase cases[] = {
        { "between records", QStringLiteral("<T a=\"1\"><R n=\"1\"/>"), QStringLiteral("<R n=\"2\"/></T>"),
            { "1", "2" } },
        { "after a closing tag", QStringLiteral("<T><R n=\"1\"><S/></R>"), QStringLiteral("<R n=\"2\"/></T>"),
            { "1", "2" } },
        { "after the document", QStringLiteral("<T><R n=\"1\"/></T>"), QStringLiteral("\r\n"), { "1" } },
        { "text after the document", QStringLiteral("<T><R n=\"1\"/></T>x"), QStringLiteral("y"), { "1" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Head, then Run blanks made only as they are asked for, then Tail.
        TBlankSource source { c.Head, Run, c.Tail };
        TOwnedPtr<TKnot> root = New<TKnot>();
        QStringList seen;
        TKnotChildSink sink;
        sink.Child = [&](TKnot& AChild) { seen.append(AChild.ReadStr(u"n")); };
        root->LoadFromSource(source.Source(), sink);
        EXPECT_EQ(bool(root->State() & ksInvalidStructure), c.Children.isEmpty());
        if (!c.Children.isEmpty()) {
            EXPECT_EQ(seen, c.Children);
        }
        // The reader never asked for more than one piece, so it did not keep the blanks and grow
        // its window.
        EXPECT_LE(source.MostAsked, Piece) << "blanks were kept";
        // The same text whole reads the same.
        TOwnedPtr<TKnot> whole = Parse(c.Head + QString(Run, u' ') + c.Tail);
        EXPECT_EQ(bool(whole->State() & ksInvalidStructure), c.Children.isEmpty());
    }
    // Before the document: refused within the first piece.
    TBlankSource lead { QString(), qsizetype(1) << 30, QStringLiteral("<T/>") };
    TOwnedPtr<TKnot> root = New<TKnot>();
    root->LoadFromSource(lead.Source());
    EXPECT_TRUE(root->State() & ksInvalidStructure);
    // At most two calls to the source, so the reader gave up within the first piece.
    EXPECT_LE(lead.Calls, 2);
    // A short lead of blanks and comments is read as before.
    EXPECT_FALSE(Parse(QStringLiteral(" \r\n<!-- c --><?x?>\n<T/>"))->State() & ksInvalidStructure);
}

TEST(Knot, DatesAndTimes)
{
    const TDateTime d = EncodeDate(2024, 2, 9);
    const TDateTime t = EncodeTime(7, 5, 3, 0);
    // Date fields are year, month and day in that order, with any non-digit text between them. A
    // time needs at least hours and minutes, under 24 hours and 60 minutes. When both are asked
    // for, both must be there, and -1.25 for 1899.12.29 06:00 shows the time counted away from
    // zero on a negative day.
    struct Case
    {
        QString text;
        bool date, time;
        TDateTime expected; // default is -1
    } cases[] = {
        { QStringLiteral("2024.02.09"), true, false, d },
        { QStringLiteral("2024-2-9"), true, false, d },
        { QStringLiteral("09 x 2024.02.09"), true, false, -1 }, // 9, 2024, 2: month 2024
        { QStringLiteral("2024.02.30"), true, false, -1 },
        { QStringLiteral("2024.02"), true, false, -1 },
        { QStringLiteral("99999999999.1.1"), true, false, -1 },
        { QStringLiteral("07:05:03"), false, true, t },
        { QStringLiteral("07:05"), false, true, EncodeTime(7, 5, 0, 0) },
        { QStringLiteral("7"), false, true, -1 },
        { QStringLiteral("24:00"), false, true, -1 },
        { QStringLiteral("12:60"), false, true, -1 },
        { QStringLiteral("12:00:99999999999"), false, true, -1 },
        { QStringLiteral("2024.02.09 07:05:03"), true, true, d + t },
        { QStringLiteral("2024.02.09"), true, true, -1 }, // the time is missing
        { QStringLiteral("1899.12.29 06:00"), true, true, -1.25 },
        { QStringLiteral("2024.02.09"), false, false, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKnot::ExtractDateTime(c.text, -1, c.date, c.time), c.expected) << c.text.toStdString();
    // Any non-digit text may stand between the date fields.
    EXPECT_EQ(TKnot::ExtractDateTime(u"x2024y02z09", -1, true, false), d);
    EXPECT_EQ(TKnot::ParseDate(u"", 5), 5);
    // ParseDate ignores a time after the date.
    EXPECT_EQ(TKnot::ParseDate(u"2024.02.09 07:05", 5), d);
    EXPECT_EQ(TKnot::ParseTime(u"07:05:03", 5), t);
    EXPECT_EQ(TKnot::ParseTime(u"", 5), 5);

    TOwnedPtr<TKnot> k = TKnot::CreateEx(QStringLiteral("A"));
    k->WriteDate(QStringLiteral("d"), d + t);
    k->WriteTime(QStringLiteral("s"), d + t, true);
    k->WriteTime(QStringLiteral("m"), t, false);
    // Dates are written as yyyy.mm.dd, and times with or without seconds as the flag says.
    EXPECT_EQ(k->AsText(), QStringLiteral("<A d=\"2024.02.09\" s=\"07:05:03\" m=\"07:05\"/>\r\n"));
    EXPECT_EQ(k->ReadDate(u"d", 0), d);
    EXPECT_EQ(k->ReadDate(u"missing", 3), 3);
    EXPECT_EQ(TKnot::ParseTime(k->ReadStr(u"s"), 0), t);
    k->WriteStr(QStringLiteral("dt"), QStringLiteral("2024.02.09 07:05:03"));
    EXPECT_EQ(k->ReadDateTime(u"dt", 0), d + t);
    // A date with no time does not satisfy ReadDateTime, so the default 4 comes back.
    EXPECT_EQ(k->ReadDateTime(u"d", 4), 4);
}

// --- buffers, streams and files ---------------------------------------------

TEST(Knot, LoadFromBufferEncodings)
{
    const QString text = QStringLiteral(u"<Я a=\"ё\"/>");
    const QString tree = QStringLiteral(u"Я(a=\"ё\")");
    // teNone asks for detection: by the byte-order mark, or ANSI when there is none. With an
    // encoding given, the preamble flag says three bytes of mark are to be skipped, whatever they
    // hold.
    struct Case
    {
        QByteArray bytes;
        TTextEncoding encoding;
        bool preamble;
        QString tree;
    } cases[] = {
        { QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::teNone, false, tree },
        { QByteArray("\xFF\xFE") + EncodeText(text, TTextEncoding::teUtf16LE), TTextEncoding::teNone, false,
            tree },
        { QByteArray("\xFE\xFF") + EncodeText(text, TTextEncoding::teUtf16BE), TTextEncoding::teNone, false,
            tree },
        { EncodeText(text, TTextEncoding::teAnsi), TTextEncoding::teNone, false, tree },
        { text.toUtf8(), TTextEncoding::teUtf8, false, tree },
        { QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TTextEncoding::teUtf8, true, tree },
        // the flag says a mark is there when it is not: the first three bytes are lost
        { QByteArray("   ") + text.toUtf8(), TTextEncoding::teUtf8, true, tree },
        { text.toUtf8(), TTextEncoding::teUtf8, true, kInvalid },
    };
    for (const Case& c : cases) {
        TOwnedPtr<TKnot> k = New<TKnot>();
        k->LoadFromBuffer(c.bytes, c.encoding, c.preamble);
        EXPECT_EQ((k->State() & ksInvalidStructure) ? kInvalid : Dump(k.get()), c.tree)
            << c.bytes.toHex().toStdString();
    }
}

TEST(Knot, StreamsAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    TOwnedPtr<TKnot> root = SettingsSample();
    // Private from the first byte whatever the umask, and when replacing a
    // file others could read.
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // With umask 022 a new file would be 0644, and the old file was 0644; the saved file must
    // still be 0600.
    const mode_t umaskBefore = ::umask(022);
    root->SaveToFile(path);
    ::umask(umaskBefore);
    EXPECT_EQ(ReadWholeFile(path), QByteArray("\xEF\xBB\xBF") + root->AsText().toUtf8());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the settings file remains, so no temporary file was left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("settings.xml") });
    EXPECT_EQ(Dump(root.get()),
        QStringLiteral("Settings(Version=\"2\")[Item(Name=\"a b\"),Note='x<y']")); // not cleared

    TOwnedPtr<TKnot> back = New<TKnot>();
    back->LoadFromFile(path);
    EXPECT_EQ(Dump(back.get()), Dump(root.get()));

    root->SaveToFile(path, TTextEncoding::teUtf16BE, false);
    // A UTF-16 BE file without a mark must be read with its encoding given.
    back->LoadFromFile(path, TTextEncoding::teUtf16BE);
    EXPECT_EQ(Dump(back.get()), Dump(root.get()));

    // a stream is read from its position to its end
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Four bytes of junk come before the text; the reading starts after them.
    buffer.write("junk");
    root->SaveToStream(buffer, TTextEncoding::teUtf16LE, true, true);
    EXPECT_TRUE(root->IsEmpty()); // cleared after rendering
    buffer.seek(4);
    back->LoadFromStream(buffer);
    EXPECT_EQ(Dump(back.get()), QStringLiteral("Settings(Version=\"2\")[Item(Name=\"a b\"),Note='x<y']"));

    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    try {
        back->LoadFromFile(missing);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), FormatLocalizedString(SFileNotFound, { missing }));
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": ") + missing)) << e.what();
    }
    // a file that exists but cannot be read passes its own error on
    EXPECT_THROW(back->LoadFromFile(dir.path()), Exception);
}

// The longest step of a text read from a source is exact: a tag head or a
// text value of the bound reads, one code unit more is malformed, whether
// the step fits in the first piece of the text, in a window grown to hold
// it, or in pieces that end anywhere.
TEST(Knot, AStepIsReadUpToTheBoundWherePiecesEnd)
{
    // The bound is global, so the guard sets it back to 0 however the test ends.
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    constexpr qsizetype Bound = 300000; // above the first piece the reader asks for
    SetKnotStepBound(Bound);
    struct TCase
    {
        const char* Name;
        QString Head, Tail; // around the step's value; the step is Head, value and Tail
        QString Before, After; // around the step
    };
    const TCase cases[] = {
        { "record", QStringLiteral("<R v=\""), QStringLiteral("\"/>"), QStringLiteral("<T>"),
            QStringLiteral("</T>") },
        { "root", QStringLiteral("<T v=\""), QStringLiteral("\"/>"), QString(), QString() },
        { "text value", QString(), QString(), QStringLiteral("<T><R>"), QStringLiteral("</R></T>") },
    };
    const auto asAsked = [](const QString& AText) -> TKnotTextSource {
        // Hands over exactly AMax code units per call, saying false with the last of the text.
        return [AText, at = qsizetype(0)](QString& AOut, qsizetype AMax) mutable {
            AOut += AText.mid(at, AMax);
            at += AMax;
            return at < AText.size();
        };
    };
    for (const TCase& c : cases)
        for (const qsizetype length : { Bound, Bound + 1 }) {
            // The value fills the step to exactly length code units, head and tail included.
            const qsizetype value = length - c.Head.size() - c.Tail.size();
            const QString text = c.Before + c.Head + QString(value, u'x') + c.Tail + c.After;
            const std::pair<const char*, TKnotTextSource> sources[] = {
                { "whole", KnotTextInPieces(text, text.size()) },
                { "as asked", asAsked(text) },
                { "odd pieces", KnotTextInPieces(text, 7919) },
            };
            for (const auto& [name, source] : sources) {
                SCOPED_TRACE(std::string(c.Name) + ", " + name + ", " + std::to_string(length));
                TOwnedPtr<TKnot> knot = New<TKnot>();
                knot->LoadFromSource(source);
                // Exactly the bound reads; one code unit more is malformed.
                ASSERT_EQ(bool(knot->State() & ksInvalidStructure), length > Bound);
                if (length > Bound)
                    continue;
                // A step at the root leaves no children, so the value is looked for on the root
                // itself.
                const TKnot* holder = knot->FirstKnot() ? knot->FirstKnot() : knot.get();
                EXPECT_EQ(
                    c.Head.isEmpty() ? holder->KnotValue().size() : holder->ReadStr(u"v").size(), value);
            }
        }
}

// What is written to a stream reads back: a step the reader takes (with its
// escapes counted as written) is written, one of a code unit more raises
// before the text is whole, and the reader refuses the text written before.
TEST(Knot, AStreamHoldsNoStepItsReaderRefuses)
{
    const auto restore = qScopeGuard([] { SetKnotStepBound(0); });
    // The value repeats characters that are escaped on writing, so the step in the written text is
    // longer than the value.
    const QString value = QStringLiteral("a \"b\" <c> & Имя\t").repeated(40);
    struct TCase
    {
        const char* Name;
        std::function<TOwnedPtr<TKnot>()> Make;
        // The step in the text written: from AOpen (inclusive) to AClose (inclusive).
        const char* Open;
        const char* Close;
    };
    const TCase cases[] = {
        { "attribute",
            [&] {
                TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("T"));
                root->AddKnot(QStringLiteral("R"))->WriteStr(QStringLiteral("v"), value);
                return root;
            },
            "<R", "/>" },
        { "root attribute",
            [&] {
                TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("T"));
                root->WriteStr(QStringLiteral("v"), value);
                root->AddKnot(QStringLiteral("R"));
                return root;
            },
            "<T", ">" },
        { "text value",
            [&] {
                TOwnedPtr<TKnot> root = TKnot::CreateEx(QStringLiteral("T"));
                root->AddKnot(QStringLiteral("R"))->SetKnotValue(value);
                return root;
            },
            "<R>", "</R>" },
    };
    // Writes UTF-8 without a mark and returns the text written.
    const auto written = [](TKnot& AKnot) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        AKnot.SaveToStream(buffer, TTextEncoding::teUtf8, false);
        return QString::fromUtf8(buffer.data());
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetKnotStepBound(0);
        const TOwnedPtr<TKnot> knot = c.Make();
        const QString text = written(*knot);
        const QString open = QString::fromLatin1(c.Open), close = QString::fromLatin1(c.Close);
        // A text value's step runs from after its tag to the next "<".
        const bool textValue = open.endsWith(u'>');
        const qsizetype from = text.indexOf(open) + (textValue ? open.size() : 0);
        const qsizetype to = textValue ? text.indexOf(close, from) : text.indexOf(close, from) + close.size();
        // An attribute's step runs from the tag's start to the end of its closing sequence, both
        // included. A text value's step runs from after its opening tag up to its closing tag.
        const qsizetype step = to - from;
        ASSERT_GT(step, value.size());

        // At a bound equal to the step, the write succeeds and a reading in pieces of 1000 gives
        // the tree back.
        SetKnotStepBound(step);
        EXPECT_EQ(written(*knot), text);
        TOwnedPtr<TKnot> back = New<TKnot>();
        back->LoadFromSource(KnotTextInPieces(text, 1000));
        EXPECT_EQ(Dump(back.get()), Dump(knot.get()));

        // One less, the write raises EKnotStepTooLong with the step's length and the bound.
        SetKnotStepBound(step - 1);
        try {
            written(*knot);
            ADD_FAILURE() << "written";
        } catch (const EKnotStepTooLong& E) {
            EXPECT_EQ(E.Length(), step);
            EXPECT_EQ(E.Bound(), step - 1);
        }
        // The text written at the larger bound is now refused by a reading in pieces.
        back->LoadFromSource(KnotTextInPieces(text, 1000));
        EXPECT_TRUE(back->State() & ksInvalidStructure);
        // A text given whole is not bounded, nor is a text made in memory.
        EXPECT_EQ(Dump(Parse(knot->AsText()).get()), Dump(knot.get()));
    }
}

// The reader makes each name of a document once, whatever it starts with:
// records whose attribute names share their first characters count what
// those of names that differ at once do, each name counted once.
TEST(Knot, ANameIsMadeOnceADocumentWhateverItStartsWith)
{
    // 50 records of 40 attributes each, all with the value Same.
    constexpr int Records = 50;
    constexpr int Fields = 40;
    const auto textOf = [](const QString& APrefix) {
        QString text = QStringLiteral("<T>");
        for (int r = 0; r < Records; ++r) {
            text += QStringLiteral("<R");
            for (int f = 0; f < Fields; ++f)
                text += QStringLiteral(" %1%2=\"Same\"").arg(APrefix).arg(f, 2, 10, QLatin1Char('0'));
            text += QStringLiteral("/>");
        }
        return text + QStringLiteral("</T>");
    };
    // Names of 10 code units: "PassportN" + 2 digits share their first 8;
    // the digits first, they differ at once.
    const auto countOf = [](const QString& AText) {
        // The allowance of 2^40 is far beyond what this text needs, so the count never stops the
        // reading.
        TKnotCostBound bound;
        bound.Allowance = int64_t(1) << 40;
        TOwnedPtr<TKnot> knot = New<TKnot>();
        knot->LoadFromSource(KnotTextInPieces(AText, AText.size()), &bound);
        EXPECT_FALSE(knot->State() & (ksInvalidStructure | ksTooCostly));
        return bound.HeldBytes;
    };
    // One element cost for the root and for each record, and one attribute cost for each of the
    // 2000 attributes. Then come the names T and R of one unit each, the 40 field names of 11
    // units each, and the text Same of 4 units once.
    const int64_t expected = KnotElementCost * (1 + Records) + KnotAttributeCost * Records * Fields
        + KnotNameCost(1) * 2 + KnotNameCost(11) * Fields + KnotTextCost(4);
    EXPECT_EQ(countOf(textOf(QStringLiteral("PassportN"))), expected);
    EXPECT_EQ(countOf(textOf(QStringLiteral("N"))),
        expected - KnotNameCost(11) * Fields + KnotNameCost(3) * Fields);
}

// The count of a document read whole or with a sink is that of its text,
// wherever the pieces of the source break (a name, a value or a tag cut at
// a piece's end counts once, whole; a value lent to the sink counts as
// made), and TKnot::CountReading counts it without the document, also where
// the bound stops the reading: what is held at the end and the most checked
// on the way.
TEST(Knot, TheCountOfATextIsTheSameInAnyPieces)
{
    // 300 records with several attributes, a bare attribute and an entity, and for every third
    // record a child with text.
    QString text = QStringLiteral("<Transaction DataBaseID=\"{0A1B}\" ID=\"x\">");
    for (int r = 0; r < 300; ++r) {
        text
            += QStringLiteral("<Clients.Add ID=\"{%1}\" Name=\"Guest %2\" PassportIssuedBy=\"Office of the "
                              "district %3\" PassportNumber=\"%4\" PrevLivingAddress=\"Street %5, house %6\" "
                              "Note=\"a &amp; b\" Flag>")
                   .arg(r, 8, 16, QLatin1Char('0'))
                   .arg(r, 6, 10, QLatin1Char('0'))
                   .arg(r % 7)
                   .arg(r * 7919)
                   .arg(r % 13)
                   .arg(r % 5);
        if (r % 3 == 0)
            text += QStringLiteral("<Part Kind=\"%1\">text %2</Part>").arg(r % 4).arg(r);
        text += QStringLiteral("</Clients.Add>");
    }
    text += QStringLiteral("</Transaction>");
    // Within the bound, and a bound that stops the reading on the way.
    const std::pair<int64_t, bool> bounds[] = { { 8, false }, { 1, true } };
    // Returns what the bound counted: held bytes, code units read, peak checked, and the two state
    // flags. The text is read into a document or only counted, with or without a sink.
    const auto count = [&text](qsizetype APiece, int64_t ABytesPerCodeUnit, bool ACountOnly, bool AWithSink) {
        TKnotCostBound bound;
        bound.BytesPerCodeUnit = ABytesPerCodeUnit;
        bound.Allowance = 20000;
        TKnotStates state;
        if (ACountOnly) {
            state = TKnot::CountReading(KnotTextInPieces(text, APiece), bound, AWithSink);
        } else {
            TOwnedPtr<TKnot> knot = New<TKnot>();
            TKnotChildSink sink;
            // The sink reads each value as a string (made from the window).
            sink.Child = [](TKnot& AChild) {
                for (TKnotParam* param = AChild.FirstParam(); param; param = param->Next())
                    (void)param->GetStringValue();
            };
            if (AWithSink)
                knot->LoadFromSource(KnotTextInPieces(text, APiece), sink, &bound);
            else
                knot->LoadFromSource(KnotTextInPieces(text, APiece), &bound);
            state = knot->State();
        }
        return std::tuple(bound.HeldBytes, bound.ReadCodeUnits, bound.PeakChecked, bool(state & ksTooCostly),
            bool(state & ksInvalidStructure));
    };
    for (const bool withSink : { false, true })
        for (const auto& [bytesPerCodeUnit, stops] : bounds) {
            const auto whole = count(text.size(), bytesPerCodeUnit, false, withSink);
            EXPECT_GT(std::get<0>(whole), 0);
            if (!std::get<3>(whole)) {
                // The peak checked is never below what is held at the end.
                EXPECT_GE(std::get<2>(whole), std::get<0>(whole));
            }
            // With a sink each record counts alone: the bound of 1 a
            // character stops no reading.
            EXPECT_EQ(std::get<3>(whole), stops && !withSink);
            // A reading that stops has read less than the whole text.
            EXPECT_EQ(std::get<1>(whole) < text.size(), stops && !withSink);
            for (const qsizetype piece : { qsizetype(1), qsizetype(7), qsizetype(61), qsizetype(4096) })
                for (const bool countOnly : { false, true }) {
                    SCOPED_TRACE(std::to_string(bytesPerCodeUnit) + ", pieces of " + std::to_string(piece)
                        + (countOnly ? ", counted only" : ", read") + (withSink ? ", with a sink" : ""));
                    // Every piece size, and counting without a document, must give the figures of
                    // the whole reading.
                    EXPECT_EQ(count(piece, bytesPerCodeUnit, countOnly, withSink), whole);
                }
        }
}
