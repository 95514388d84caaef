// The writers' shared parts that need no office.
#include "office/unOfficeWriter.h"
#include "office/unOOConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(OfficeWriter, ProgIDExistsOnlyForTheOfficeWhenItsProgramRuns)
{
    auto& connection = TOfficeConnection::Instance();
    const QString program = connection.ProgramPath();
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    // Creates an empty file that exists but is not a program, so ProgIDExists must tell "file
    // present" apart from "program runnable".
    QFile(plain).open(QIODevice::WriteOnly);
    // Each row is a program path, a ProgID and whether ProgIDExists must report it. Only the
    // office's own service manager under its real program counts; a missing path, a plain file or
    // a directory reports nothing.
    const struct
    {
        QString Program;
        const char* ProgID;
        bool Exists;
    } cases[] = {
        { program, "com.sun.star.ServiceManager", true },
        { program, "Excel.Application", false },
        { program, "Word.Application", false },
        { dir.filePath(QStringLiteral("missing")), "com.sun.star.ServiceManager", false },
        { plain, "com.sun.star.ServiceManager", false },
        { dir.path(), "com.sun.star.ServiceManager", false },
    };
    for (const auto& c : cases) {
        connection.SetProgramPath(c.Program);
        EXPECT_EQ(ProgIDExists(QLatin1String(c.ProgID)), c.Exists)
            << c.ProgID << " " << c.Program.toStdString();
    }
    connection.SetProgramPath(program);
}

#include "common/cuDateUtils.h"
#include "common/cuProgress.h"
#include "support/TestLog.h"

#include <stdexcept>

namespace {

// A writer over one line of text that records every document operation.
class TTextWriter : public TOfficeWriter
{
public:
    // The whole document: ContainsText and the Replace overrides work on this string with plain
    // QString search and replace, so a test's end Text is the document it would have produced.
    QString Text;
    // Each override appends one tagged line ("Contains ", "Picture ", "Rows ", "Text "), and
    // TThreeRows writes its rule brackets here too, so a test compares the exact order of document
    // operations.
    QStringList Calls;
    // Cancels the progress run when this text is looked for.
    QString CancelAt;
    // ReplaceMacroText throws when its search text equals this. The call is still recorded, but
    // Text keeps the placeholder.
    QString FailAt;

    // Records the query, then may request a cancel before answering, so the search that triggers
    // the cancel still completes and is counted.
    bool ContainsText(const QString& AText) override
    {
        Calls << QStringLiteral("Contains ") + AText;
        if (AText == CancelAt)
            TProgress::RequestCancel();
        return Text.contains(AText);
    }
    TMacrosTarget GetMacrosTarget() override { return mtWord; }
    // A picture shows as "[file]" in Text, so "see {M}" with "/p/a.png" becomes "see [/p/a.png]"
    // and the result shows which placeholders got a picture.
    void ReplaceMacroByPicture(const QString& AMacro, const QString& AFileName) override
    {
        Calls << QStringLiteral("Picture ") + AMacro + QLatin1Char(' ') + AFileName;
        Text.replace(AMacro, QStringLiteral("[") + AFileName + QStringLiteral("]"));
    }
    // Records only the macro's name and the field names it was given, leaving Text untouched. That
    // is why "{M.N}" survives in the third rows case.
    void ReplaceRowsMacro(TMacro* AMacro, TMacroRows* /*ARows*/, const QStringList& AFieldNames) override
    {
        Calls << QStringLiteral("Rows ") + AMacro->Name() + QLatin1Char(' ')
                + AFieldNames.join(QLatin1Char(','));
    }
    void ReplaceMacroText(const QString& AFind, const QString& AReplace) override
    {
        Calls << QStringLiteral("Text ") + AFind + QLatin1Char('=') + AReplace;
        if (AFind == FailAt)
            throw std::runtime_error("the document went away");
        Text.replace(AFind, AReplace);
    }
    // Always reports the macro as not found.
    bool GoToMacro(const QString& /*AMacro*/, POfficeWriterTextFormatting /*ATextFormatting*/) override
    {
        return false;
    }
    // The recorded calls that name one of AParts.
    QStringList CallsOf(const QStringList& AParts) const
    {
        QStringList result;
        for (const QString& call : Calls)
            for (const QString& part : AParts)
                if (call.contains(part)) {
                    result << call;
                    break;
                }
        return result;
    }
};

// Three rows with the sum of "N" (6) and a record of the rule brackets.
class TThreeRows : public TMacroRows
{
public:
    // AddRows sets this; every override below dereferences it without a check, so a TThreeRows
    // needs it set before use.
    QStringList* Log = nullptr;
    void BeforeGetSumm() override { *Log << QStringLiteral("BeforeGetSumm"); }
    void AfterGetSumm(TMacroCellRules& /*ARules*/) override { *Log << QStringLiteral("AfterGetSumm"); }
    bool CanSumm(const QString& AFieldName) override { return AFieldName == QLatin1String("N"); }
    // Eof once FIndex reaches 3 gives three rows, which is why "{COUNT(M)}" becomes "3".
    bool Eof() override { return FIndex >= 3; }
    // "N" comes first, then the base class appends its own names; the tests see the result as
    // "N,#,#+1".
    void GetFieldNames(QStringList& AFieldNames, QStringList* ACaptions) override
    {
        AFieldNames << QStringLiteral("N");
        TMacroRows::GetFieldNames(AFieldNames, ACaptions);
    }
    // Ignores the field name and always answers "6", the sum for the only summable field.
    QString GetSumm(const QString& /*AFieldName*/) override
    {
        *Log << QStringLiteral("GetSumm");
        return QStringLiteral("6");
    }
};

// The macro set takes ownership of the rows through AddObject; the returned macro is what
// ReplaceMacro is given.
TMacro* AddRows(TMacros* AMacros, const QString& AName, QStringList* ALog)
{
    auto rows = std::make_unique<TThreeRows>();
    rows->Log = ALog;
    return AMacros->AddObject(AName, std::move(rows));
}

} // namespace

TEST(OfficeWriter, ReplaceMacroCallsOnlyWhatThePlaceholdersNeed)
{
    // Calls is the exact expected sequence of recorded operations; Result is Text afterwards.
    const struct
    {
        const char* Kind; // "plain", "picture", "rows"
        const char* Value;
        const char* Text;
        QStringList Calls;
        const char* Result;
    } cases[] = {
        { "plain", "x", "no placeholder", { "Contains {M}" }, "no placeholder" },
        { "plain", "x", "a {M} b {M}", { "Contains {M}", "Text {M}=x" }, "a x b x" },
        { "picture", "/p/a.png", "see {M}", { "Contains {M}", "Picture {M} /p/a.png" }, "see [/p/a.png]" },
        { "picture", "", "see {M}", { "Contains {M}", "Text {M}=" }, "see " },
        { "picture", "/p/a.png", "none", { "Contains {M}" }, "none" },
        { "rows", "", "none", { "Contains {M.", "Contains {COUNT(M)}", "Contains {SUMM(M." }, "none" },
        // Only a count: the rows are still asked for (no template row).
        { "rows", "", "n={COUNT(M)}",
            { "Contains {M.", "Contains {COUNT(M)}", "Rows M N,#,#+1", "Text {COUNT(M)}=3",
                "Contains {SUMM(M.N)}" },
            "n=3" },
        // The first hit decides: "{M." is found, the others are not asked.
        { "rows", "", "{M.N} s={SUMM(M.N)}",
            { "Contains {M.", "Rows M N,#,#+1", "Text {COUNT(M)}=3", "Contains {SUMM(M.N)}", "BeforeGetSumm",
                "GetSumm", "Text {SUMM(M.N)}=6", "AfterGetSumm" },
            "{M.N} s=6" },
    };
    // A fresh writer for each case, so neither Calls nor the macro set carries over between cases.
    for (const auto& c : cases) {
        TTextWriter writer;
        writer.Text = QString::fromUtf8(c.Text);
        const QString kind = QLatin1String(c.Kind);
        TMacro* macro = nullptr;
        if (kind == QLatin1String("plain"))
            macro = writer.Macros()->Add(QStringLiteral("M"), QString::fromUtf8(c.Value));
        else if (kind == QLatin1String("picture"))
            macro = static_cast<TOfficeWriterMacros*>(writer.Macros())
                        ->AddPicture(QStringLiteral("M"), QString::fromUtf8(c.Value));
        else
            macro = AddRows(writer.Macros(), QStringLiteral("M"), &writer.Calls);
        writer.ReplaceMacro(macro);
        QStringList expected;
        for (const QString& call : c.Calls)
            expected << call;
        EXPECT_EQ(writer.Calls, expected) << c.Kind << " " << c.Text;
        EXPECT_EQ(writer.Text, QString::fromUtf8(c.Result)) << c.Kind << " " << c.Text;
    }
}

TEST(OfficeWriter, ReplaceMacroLogsAFailureAndPassesItOn)
{
    // The log captures lines for its lifetime, so it is created before the writer.
    TTestLog log;
    TTextWriter writer;
    writer.Text = QStringLiteral("{M}");
    // The first text replacement of "{M}" throws, after ContainsText found the placeholder.
    writer.FailAt = QStringLiteral("{M}");
    TMacro* macro = writer.Macros()->Add(QStringLiteral("M"), QStringLiteral("x"));
    // The exception reaches the caller with its own type; ReplaceMacro does not swallow or convert
    // it.
    EXPECT_THROW(writer.ReplaceMacro(macro), std::runtime_error);
    EXPECT_TRUE(log.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("ReplaceMacro M")))
        << log.Lines().join(QLatin1Char('\n')).toStdString();
}

namespace {

// A clock whose ticks run 1 s per reading (the progress window may appear
// at once) and a window that records the bar.
class TRunningClock : public IClockProvider
{
public:
    TDateTime Now() override { return 46000; }
    // Pre-increment returns the new count, so readings go 1000, 2000, … and every elapsed-time
    // check sees another second pass.
    int64_t TickCount() override { return FTicks += 1000; }

private:
    int64_t FTicks = 0;
};

// Records "position/max" for every bar update into a list it does not own.
class TRecordingWindow : public IProgressWindow
{
public:
    // ABars must outlive the window; the factory passes its own Bars.
    explicit TRecordingWindow(QStringList* ABars)
        : FBars(ABars)
    {
    }
    void SetCaption(const QString& /*caption*/) override { }
    QString Text() const override { return FText; }
    void SetText(const QString& text) override { FText = text; }
    void SetProgressBarMode(bool /*visible*/) override { }
    int Max() const override { return FMax; }
    int Position() const override { return FPosition; }
    void SetBarPosition(int position, int max) override
    {
        FPosition = position;
        FMax = max;
        *FBars << QString::number(position) + QLatin1Char('/') + QString::number(max);
    }

private:
    QStringList* FBars;
    QString FText;
    int FMax = 1;
    int FPosition = 0;
};

// Every window it creates writes into the same Bars, so updates from all windows accumulate in one
// list.
class TRecordingFactory : public IProgressWindowFactory
{
public:
    QStringList Bars;
    std::unique_ptr<IProgressWindow> CreateProgressWindow(const TProgressData& /*data*/) override
    {
        return std::make_unique<TRecordingWindow>(&Bars);
    }
    void ProcessMessages() override { }
};

class OfficeWriterProgress : public ::testing::Test
{
protected:
    // The clock and window factory are installed globally for the test's duration.
    void SetUp() override
    {
        SetClockProvider(&FClock);
        SetProgressWindowFactory(&Factory);
    }
    void TearDown() override
    {
        // Reset to nullptr before the fixture's members are destroyed, so no later code reaches a
        // dead clock or factory.
        SetProgressWindowFactory(nullptr);
        SetClockProvider(nullptr);
    }

    TRecordingFactory Factory;

private:
    TRunningClock FClock;
};

// The placeholders of the macros in the order they were looked for.
QStringList Checked(const TTextWriter& AWriter)
{
    QStringList result;
    for (const QString& call : AWriter.Calls)
        if (call.startsWith(QLatin1String("Contains {")))
            result << call.mid(9);
    return result;
}

} // namespace

TEST_F(OfficeWriterProgress, ReplaceMacrosTakesObjectMacrosFirstAndShowsEveryFourth)
{
    TTextWriter writer;
    TMacros* macros = writer.Macros();
    // The macros a fresh writer already holds; the test adds three more on top.
    const int standard = macros->Count();
    macros->Add(QStringLiteral("A"), QStringLiteral("a"));
    static_cast<TOfficeWriterMacros*>(macros)->AddPicture(QStringLiteral("P"), QStringLiteral("/p.png"));
    AddRows(macros, QStringLiteral("T"), &writer.Calls);
    writer.Text = QStringLiteral("{A} {P} {COUNT(T)}");
    TTestLog log;
    {
        // The run is scoped so it ends before anything is checked.
        TProgressRun run(QString(), { poShowImmediately, poAllowCancel });
        // Per the expected bars below, 10 and 5 are the steps counted before and after the macros
        // in the bar's total.
        writer.ReplaceMacros(true, QStringLiteral("Filling"), 10, 5);
    }
    EXPECT_EQ(writer.Text, QStringLiteral("a [/p.png] 3"));
    const QStringList checked = Checked(writer);
    ASSERT_GE(checked.size(), standard + 3);
    // The picture and the rows macro are searched before the plain macro A, and A only once in
    // both passes.
    EXPECT_EQ(checked.mid(0, 2), (QStringList { QStringLiteral("{P}"), QStringLiteral("{T.") }));
    EXPECT_EQ(checked.filter(QStringLiteral("{A}")).size(), 1);
    // Every fourth macro of both passes, out of 10 + total + 5.
    const int total = standard + 3;
    QStringList bars;
    // Expected bars, one for every fourth macro. If standard were 4, total would be 7, giving only
    // counter 4, shown as "14/22".
    for (int counter = 4; counter <= total; counter += 4)
        bars << QString::number(10 + counter) + QLatin1Char('/') + QString::number(10 + total + 5);
    EXPECT_EQ(Factory.Bars, bars);
    // Joined and split again so log entries spanning several lines are taken one line at a time.
    const QStringList lines = log.Lines().join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    QStringList tags;
    for (const QString& line : lines)
        if (line.contains(QLatin1String("OfficeWriter.ReplaceMacros.")))
            tags << line.section(QLatin1Char('.'), -1);
    // Exactly three tagged lines, in this order.
    EXPECT_EQ(tags, (QStringList { QStringLiteral("Begin"), QStringLiteral("Ind"), QStringLiteral("End") }));
}

TEST_F(OfficeWriterProgress, ACancellationEndsEachPassAtItsNextFourth)
{
    // Six object macros O1..O6 first; cancelled while O2 is looked at:
    // pass 1 stops before O4 (counter 4), pass 2 takes counters 5-7 only.
    // Then with progress off, cancelled in pass 2: polling still happens.
    for (const bool useProgress : { true, false }) {
        TTextWriter writer;
        TMacros* macros = writer.Macros();
        // Names of the macros a fresh writer holds, taken before the six pictures are added.
        QStringList plain;
        for (int i = 0; i < macros->Count(); ++i)
            plain << macros->Items(i)->MacroName();
        // The pictures have empty file names; only their searches matter here.
        for (int i = 1; i <= 6; ++i)
            static_cast<TOfficeWriterMacros*>(macros)->AddPicture(QStringLiteral("O%1").arg(i), QString());
        writer.CancelAt = QStringLiteral("{O2}");
        {
            TProgressRun run(QString(), { poShowImmediately, poAllowCancel, poNoInformCancelled });
            writer.ReplaceMacros(useProgress, QString(), 0, 0);
        }
        EXPECT_EQ(Checked(writer),
            (QStringList { QStringLiteral("{O1}"), QStringLiteral("{O2}"), QStringLiteral("{O3}") }
                + plain.mid(0, 3)))
            << useProgress;
        // Bars are drawn only when progress is on; polling the cancel happens either way.
        EXPECT_EQ(Factory.Bars.isEmpty(), !useProgress);
        // The factory is shared by both loop passes, so its bars are cleared between them.
        Factory.Bars.clear();
    }
    TTextWriter writer;
    TMacros* macros = writer.Macros();
    // At least eight macros, so index 5 exists and counter 8 can be reached.
    ASSERT_GE(macros->Count(), 8);
    writer.CancelAt = macros->Items(5)->MacroName();
    {
        TProgressRun run(QString(), { poShowImmediately, poAllowCancel, poNoInformCancelled });
        writer.ReplaceMacros(false, QString(), 0, 0);
    }
    // Cancelled at the sixth search, the pass still runs to the seventh and stops before counter
    // 8.
    EXPECT_EQ(Checked(writer).size(), 7);
    EXPECT_TRUE(Factory.Bars.isEmpty());
}

TEST(OfficeWriter, MacroModeReplacesAtOnceOnlyInImmediateMode)
{
    TTextWriter writer;
    writer.Text = QStringLiteral("{A} {B} {C}");
    // Defaults: shown at finish, with macros replaced only by command.
    EXPECT_TRUE(writer.ShowAtFinish());
    EXPECT_EQ(writer.MacroMode(), owmmReplaceByCommand);
    // Setting the mode it already has makes no document call.
    writer.SetMacroMode(owmmReplaceByCommand);
    EXPECT_TRUE(writer.Calls.isEmpty());
    writer.Macros()->Add(QStringLiteral("A"), QStringLiteral("a"));
    EXPECT_EQ(writer.Text, QStringLiteral("{A} {B} {C}"));
    // Switching to immediate mode replaces the macros already in the set at once.
    writer.SetMacroMode(owmmReplaceImmediately);
    EXPECT_EQ(writer.Text, QStringLiteral("a {B} {C}"));
    writer.Calls.clear();
    // Setting immediate mode again does not repeat the replacement.
    writer.SetMacroMode(owmmReplaceImmediately);
    EXPECT_TRUE(writer.Calls.isEmpty());
    // In immediate mode each added macro is replaced as it is added.
    writer.Macros()->Add(QStringLiteral("B"), QStringLiteral("b"));
    EXPECT_EQ(writer.Text, QStringLiteral("a b {C}"));
    writer.SetMacroMode(owmmReplaceByCommand);
    writer.Macros()->Add(QStringLiteral("C"), QStringLiteral("c"));
    EXPECT_EQ(writer.Text, QStringLiteral("a b {C}"));

    // Immediate before the set exists: the set made on first read reacts.
    TTextWriter early;
    early.Text = QStringLiteral("{A}");
    early.SetMacroMode(owmmReplaceImmediately);
    early.Macros()->Add(QStringLiteral("A"), QStringLiteral("a"));
    EXPECT_EQ(early.Text, QStringLiteral("a"));
}
